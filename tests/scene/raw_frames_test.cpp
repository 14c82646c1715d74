// Raw frames and the host's pixels: every byte lands in its channel, for frame widths that exercise
// the four-pixel steps and the pixels left over, with rows padded in the world. PNG files written
// straight from a world's rows hold the same pixels and bytes as those written from its image.
#include <gtest/gtest.h>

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
        host::World world = WorldFromRaw(raw.data(), width, height, false);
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
