// Raw frames and the host's pixels: every byte lands in its channel, for frame widths that exercise
// the four-pixel steps and the pixels left over, with rows padded in the world; rows of zeros are told
// apart from the rest. PNG files written
// straight from a world's rows hold the same pixels and bytes as those written from its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "scene/layers.h"
#include "support/test_files.h"

namespace tessel::scene {
namespace {

TEST(SceneRawFrames, ChannelsKeepTheirPlaceBothWays) {
    for (const int32_t width : {1, 3, 4, 5, 8, 13}) {
        const int32_t height = 3;
        std::vector<uint8_t> raw(RawFrameBytes(width, height, false));
        for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 7 + 1); // every byte distinct
        host::World world;
        RawIntoWorld(raw.data(), width, height, false, world);
        host::World filled(width, height, false);
        Raw8IntoWorld(raw.data(), filled);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* rgba = raw.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                for (const host::World* w : {&world, &filled}) {
                    const PF_Pixel8 p = w->Get8(x, y);
                    EXPECT_EQ((std::array<int, 4>{p.red, p.green, p.blue, p.alpha}),
                              (std::array<int, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}))
                        << "width " << width << " at " << x << "," << y;
                }
            }
        }
        RawFrame back;
        RawFromWorld(world, back);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), raw) << "width " << width;
        std::vector<uint8_t> back8(raw.size());
        Raw8FromWorld(filled, back8.data());
        EXPECT_EQ(back8, raw) << "width " << width;
        EXPECT_TRUE(world.PaddingIntact()) << "width " << width;
        EXPECT_TRUE(filled.PaddingIntact()) << "width " << width;
    }
}

// A frame converted a few rows at a time, as a worker writes it out in pieces, is byte for byte the
// frame converted whole, at both depths, for pieces that do and do not divide the height.
TEST(SceneRawFrames, RowRangesJoinIntoTheWholeFrame) {
    struct Case {
        int32_t width, height, rows;
        bool deep;
    };
    for (const Case c : {Case{13, 7, 1, false}, Case{13, 7, 3, false}, Case{16, 5, 5, false}, Case{5, 7, 2, true},
                         Case{9, 4, 4, true}}) {
        host::World world(c.width, c.height, c.deep);
        uint32_t noise = 777;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                if (c.deep) {
                    const auto v = [&](int shift) { return uint16_t(((noise >> shift) & 0xFFFF) % 32769u); };
                    world.Set16(x, y, PF_Pixel16{v(0), v(5), v(11), v(16)});
                } else {
                    world.Set8(x, y, PF_Pixel8{uint8_t(noise >> 24), uint8_t(noise >> 16), uint8_t(noise >> 8),
                                               uint8_t(noise)});
                }
            }
        }
        RawFrame whole;
        RawFromWorld(world, whole);
        std::vector<uint8_t> joined;
        for (int32_t y = 0; y < c.height; y += c.rows) {
            const int32_t n = std::min(c.rows, c.height - y);
            std::vector<uint8_t> piece(RawFrameBytes(c.width, n, c.deep) + 1, 0xEE); // one byte past the rows
            RawRowsFromWorld(world, y, n, piece.data());
            EXPECT_EQ(piece.back(), 0xEE) << c.width << "x" << c.height << " rows " << c.rows << " at " << y;
            joined.insert(joined.end(), piece.begin(), piece.end() - 1);
        }
        EXPECT_EQ(joined, std::vector<uint8_t>(whole.begin(), whole.end()))
            << c.width << "x" << c.height << " rows " << c.rows << (c.deep ? " deep" : "");
    }
}

// A row is left out as zero exactly when every byte of its pixels is zero: one byte set anywhere
// (in the blocks checked together or in the bytes after them) makes the row converted as the whole
// frame converts it; a zero row leaves the output alone. Both depths, widths about the block size.
TEST(SceneRawFrames, OnlyRowsOfZerosAreLeftOut) {
    for (const bool deep : {false, true}) {
        for (const int32_t width : {1, 15, 16, 17, 37}) {
            const size_t row_bytes = RawFrameBytes(width, 1, deep);
            // Row 0 stays zero; row 1 has one byte set, at every place in turn.
            for (size_t set = 0; set < row_bytes; ++set) {
                host::World world(width, 2, deep);
                uint8_t* row = static_cast<uint8_t*>(world.pf.data) + size_t(world.pf.rowbytes);
                row[set] = uint8_t(set % 2 == 0 ? 0x01 : 0x80);
                RawFrame whole;
                RawFromWorld(world, whole);
                std::vector<uint8_t> out(row_bytes, 0xEE);
                EXPECT_FALSE(RawRowUnlessZero(world, 0, out.data(), false));
                EXPECT_EQ(out, std::vector<uint8_t>(row_bytes, 0xEE));
                for (const bool streamed : {false, true}) {
                    ASSERT_TRUE(RawRowUnlessZero(world, 1, out.data(), streamed))
                        << (deep ? "deep" : "8-bit") << " width " << width << " byte " << set;
                    FinishStreamedRows();
                    EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + std::ptrdiff_t(row_bytes)))
                        << (deep ? "deep" : "8-bit") << " width " << width << " byte " << set;
                }
                EXPECT_TRUE(std::all_of(whole.begin(), whole.begin() + std::ptrdiff_t(row_bytes),
                                        [](uint8_t b) { return b == 0; }));
            }
        }
    }
}

TEST(SceneRawFrames, PngFromWorldRowsDecodesToTheWorldsPixels) {
    const std::filesystem::path dir = testing::TestFolder("raw_frames", "png_rows");
    // A small odd-width frame, and one whose noisy file is larger than the writer's output block.
    for (const std::array<int32_t, 2> size : {std::array<int32_t, 2>{13, 3}, std::array<int32_t, 2>{300, 200}}) {
        for (const bool deep : {false, true}) {
            host::World world(size[0], size[1], deep);
            uint32_t noise = 12345;
            for (int32_t y = 0; y < world.height(); ++y) {
                for (int32_t x = 0; x < world.width(); ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    if (deep) {
                        const auto c = [&](int shift) { return uint16_t(((noise >> shift) & 0xFFFF) % 32769u); };
                        world.Set16(x, y, PF_Pixel16{c(0), c(5), c(11), c(16)});
                    } else {
                        world.Set8(x, y, PF_Pixel8{uint8_t(noise >> 24), uint8_t(noise >> 16), uint8_t(noise >> 8),
                                                   uint8_t(noise)});
                    }
                }
            }
            const std::string name = std::to_string(size[0]) + (deep ? "_16" : "_8");
            const std::filesystem::path rows_file = dir / (name + "_rows.png"), image_file = dir / (name + "_image.png");
            const PngImage expected = PngFromWorld(world);
            for (const PngCompression compression : {PngCompression::kFast, PngCompression::kSmall}) {
                WritePng(rows_file.string(), PngRowsOf(world), compression);
                WritePng(image_file.string(), expected, compression);
                const PngImage back = ReadPng(rows_file.string());
                EXPECT_EQ(back.bit_depth, expected.bit_depth) << name;
                EXPECT_EQ(back.width, expected.width) << name;
                EXPECT_TRUE(back.rgba == expected.rgba) << name;
                EXPECT_EQ(testing::ReadFileBytes(rows_file), testing::ReadFileBytes(image_file)) << name;
            }
        }
    }
}

} // namespace
} // namespace tessel::scene
