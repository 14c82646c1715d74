// PNG reading and writing: exact round trips, the colour types libpng decodes, the channel scales,
// clear errors naming the file, and the atomic write.
#include "host/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A fresh empty folder per test.
fs::path TempFolder(const std::string& name) { return tessel::testing::TestFolder("png_io", name); }
// The whole file as bytes, used to compare files byte for byte and to cut a valid file in half.
std::string ReadBytes(const fs::path& path) { return tessel::testing::ReadFileBytes(path); }

// Writes a PNG of any colour type with libpng's simplified writer: the file fixtures for reading.
void WriteRaw(const fs::path& path, png_uint_32 format, int width, int height, const std::vector<uint8_t>& data,
              const std::vector<uint8_t>& colormap = {}, int colormap_entries = 0) {
    // The simplified libpng API needs the png_image zero-initialised, with opaque null, before a
    // write.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // The colormap entry count is read only for colormapped formats, and stays 0 for the others.
    image.colormap_entries = static_cast<png_uint_32>(colormap_entries);
    // The third argument, 0, leaves the data as given rather than converting it to 8 bits, and a
    // row stride of 0 means packed rows. An ASSERT here returns only from this helper, so the
    // caller carries on and its later read reports the missing file.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()))
        << image.message;
}

// Each of the two depths is written at both compression settings, making four files, and every
// file must read back with the same size, depth and samples. The 16-bit case holds values above
// 32768, up to 65535, so at that depth the file samples are stored and read back unchanged.
TEST(CliPngIo, RoundTripsExactlyAtBothDepths) {
    const fs::path dir = TempFolder("roundtrip");
    struct Case {
        int bit_depth;
        // Six pixels of four channels each, 24 values in row order, with the extremes 0 and full
        // scale in the first two pixels.
        std::vector<uint16_t> rgba; // 3 x 2 pixels
    };
    const Case cases[] = {
        {8, {0, 0, 0, 0, 255, 255, 255, 255, 1, 2, 3, 4, 254, 128, 127, 0, 17, 0, 255, 9, 99, 100, 101, 102}},
        {16, {0, 0, 0, 0, 65535, 65535, 65535, 65535, 1, 256, 257, 32768, 65534, 32767, 2, 0, 4660, 22136,
              39612, 65280, 1, 65535, 0, 300}},
    };
    for (const Case& c : cases) {
        tessel::PngImage image;
        image.width = 3;
        image.height = 2;
        image.bit_depth = c.bit_depth;
        image.rgba = c.rgba;
        // Compression must not change the decoded samples.
        for (const tessel::PngCompression compression : {tessel::PngCompression::kFast, tessel::PngCompression::kSmall}) {
            const bool fast = compression == tessel::PngCompression::kFast;
            // The name carries the depth and the compression, so none of the four files overwrites
            // another.
            const fs::path file = dir / ("image" + std::to_string(c.bit_depth) + (fast ? "fast" : "small") + ".png");
            tessel::WritePng(file.string(), image, compression);
            const tessel::PngImage back = tessel::ReadPng(file.string());
            EXPECT_EQ(back.width, 3);
            EXPECT_EQ(back.height, 2);
            EXPECT_EQ(back.bit_depth, c.bit_depth);
            EXPECT_EQ(back.rgba, c.rgba) << "depth " << c.bit_depth << (fast ? " fast" : " small");
        }
    }
}

// Files of each colour type must come back from ReadPng as 8-bit RGBA. Grey is copied into all
// three colour channels, and alpha is 255 where the file has no alpha.
TEST(CliPngIo, ReadsEveryColourTypeAsRgba) {
    const fs::path dir = TempFolder("colour_types");
    // Two pixels per image; expected RGBA written out.
    WriteRaw(dir / "gray.png", PNG_FORMAT_GRAY, 2, 1, {10, 200});
    WriteRaw(dir / "gray_alpha.png", PNG_FORMAT_GA, 2, 1, {10, 20, 200, 255});
    WriteRaw(dir / "rgb.png", PNG_FORMAT_RGB, 2, 1, {1, 2, 3, 4, 5, 6});
    // The data is in blue, green, red order, so the expected RGBA reverses the first three bytes:
    // 3, 2, 1, 40 becomes 1, 2, 3, 40.
    WriteRaw(dir / "bgra.png", PNG_FORMAT_BGRA, 2, 1, {3, 2, 1, 40, 6, 5, 4, 50});
    // A palette with transparency: entry 0 half transparent red, entry 1 opaque blue.
    WriteRaw(dir / "palette.png", PNG_FORMAT_RGBA_COLORMAP, 2, 1, {1, 0}, {255, 0, 0, 128, 0, 0, 255, 255}, 2);

    struct Case {
        const char* file;
        std::vector<uint16_t> rgba;
    };
    // The palette image's indices are {1, 0}, so its first pixel is entry 1, opaque blue
    // 0,0,255,255, and its second is entry 0, 255,0,0,128.
    const Case cases[] = {
        {"gray.png", {10, 10, 10, 255, 200, 200, 200, 255}},
        {"gray_alpha.png", {10, 10, 10, 20, 200, 200, 200, 255}},
        {"rgb.png", {1, 2, 3, 255, 4, 5, 6, 255}},
        {"bgra.png", {1, 2, 3, 40, 4, 5, 6, 50}},
        {"palette.png", {0, 0, 255, 255, 255, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        const tessel::PngImage image = tessel::ReadPng((dir / c.file).string());
        // Every fixture was written with 8-bit samples, so each must report depth 8.
        EXPECT_EQ(image.bit_depth, 8) << c.file;
        EXPECT_EQ(image.width, 2) << c.file;
        EXPECT_EQ(image.height, 1) << c.file;
        EXPECT_EQ(image.rgba, c.rgba) << c.file;
    }
}

// Host channels run from 0 to 32768. The test checks the 16-bit PNG scale in both directions,
// fixed rounding cases, and the 8-bit round trip.
TEST(CliPngIo, ChannelScalesRecoverEveryHostValue) {
    // All 32769 host values are checked. ASSERT stops at the first mismatch instead of reporting
    // thousands of them.
    for (uint32_t v = 0; v <= 32768; ++v) {
        const uint16_t png = tessel::ToPngChannel16(static_cast<uint16_t>(v));
        ASSERT_EQ(tessel::ToHostChannel16(png), v) << "host value " << v;
    }
    struct Case {
        uint16_t host, png16;
        uint8_t c8;
    };
    // round(v * 65535 / 32768) and round(v * 255 / 32768), halves upward.
    const Case cases[] = {
        {0, 0, 0}, {1, 2, 0}, {64, 128, 0}, {65, 130, 1}, {16384, 32768, 128}, {32767, 65533, 255},
        {32768, 65535, 255}, {192, 384, 1}, {128, 256, 1}, {127, 254, 1},
    };
    // For example, host 65 gives 65*65535/32768 = 129.998, which rounds to 130, and 65*255/32768 =
    // 0.506, which rounds to 1. Host 64 gives 0.498, which rounds to 0.
    for (const Case& c : cases) {
        EXPECT_EQ(tessel::ToPngChannel16(c.host), c.png16) << c.host;
        EXPECT_EQ(tessel::Narrow16To8(c.host), c.c8) << c.host;
    }
    // Widening and then narrowing must return every 8-bit value unchanged.
    for (int c = 0; c <= 255; ++c) {
        ASSERT_EQ(tessel::Narrow16To8(tessel::Widen8To16(static_cast<uint8_t>(c))), c);
    }
    // 8-bit full scale maps to host full scale.
    EXPECT_EQ(tessel::Widen8To16(255), 32768);
    EXPECT_EQ(tessel::Widen8To16(1), 129); // 128.5 rounds up
    // Narrow16PngTo8 works on the file's own 0 to 65535 scale, not the host scale, so 65535 gives
    // 255.
    EXPECT_EQ(tessel::Narrow16PngTo8(65535), 255);
    EXPECT_EQ(tessel::Narrow16PngTo8(32767), 127); // 127.498
    EXPECT_EQ(tessel::Narrow16PngTo8(32896), 128); // 128.0
}

// A file claiming width x height RGBA pixels that holds only the first row of them.
void WriteFirstRowOnly(const fs::path& path, png_uint_32 width, png_uint_32 height) {
    // The header is valid, but the image data is written as a raw chunk, bypassing libpng's row
    // writer, so the file claims more rows than it holds.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Raises the writer's width and height limits so these header dimensions are not refused.
    png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The first row (its filter byte, then the pixels) as the only image data.
    const std::vector<Bytef> row(1 + size_t{width} * 4, 0);
    // compressBound is the worst-case size, and compress shrinks idat_size to the real length,
    // which is what goes into the chunk.
    std::vector<Bytef> idat(compressBound(row.size()));
    uLongf idat_size = idat.size();
    // The row is a filter byte of 0 followed by 4 zero bytes per pixel, so width 16384 gives 65537
    // bytes.
    ASSERT_EQ(compress(idat.data(), &idat_size, row.data(), row.size()), Z_OK);
    // png_write_chunk adds the chunk's length and CRC. No IEND follows because png_write_end is
    // never called.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat.data(), idat_size);
    png_destroy_write_struct(&png, &info);
    // The FILE is closed only after libpng's structures are freed, since libpng uses it without
    // owning it.
    std::fclose(file);
}

// Every bad file must throw PngError whose message holds the path in single quotes and a phrase
// naming the fault.
TEST(CliPngIo, ErrorsNameTheFileAndTheFault) {
    const fs::path dir = TempFolder("errors");
    {
        // The temporary stream is flushed and closed at the end of the statement, before any read.
        std::ofstream(dir / "text.png") << "this is not a picture";
    }
    // A valid file cut short inside its image data.
    tessel::PngImage image;
    image.width = 64;
    image.height = 64;
    // The pixel values vary, so the compressed data is not trivially small, and cutting the file
    // in half lands inside the image data.
    image.rgba.assign(64 * 64 * 4, 0);
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        image.rgba[i] = static_cast<uint16_t>((i * 7919) % 251);
    }
    tessel::WritePng((dir / "whole.png").string(), image);
    const std::string whole = ReadBytes(dir / "whole.png");
    {
        // The first half keeps the signature and header but truncates the compressed rows.
        std::ofstream(dir / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    }

    // A header claiming more pixels than a picture may have (found by fuzzing: a file of 57 bytes
    // asked for 40 GB), and one within the limit whose rows are missing.
    WriteFirstRowOnly(dir / "huge.png", 100000, 100000);
    // 16384 x 16384 is exactly 268435456 pixels, the limit in the expected message, so this file
    // passes the size check and fails on its missing rows. 100000 x 100000 is 10^10 and is refused
    // at once.
    WriteFirstRowOnly(dir / "no-data.png", 16384, 16384);

    struct Case {
        std::string file;
        std::string expected_part;
    };
    // missing.png is never created, so opening it fails with the system's error text.
    const Case cases[] = {
        {(dir / "huge.png").string(), "100000 x 100000 pixels is larger than the 268435456 pixels a picture may have"},
        {(dir / "no-data.png").string(), "malformed"},
        {(dir / "missing.png").string(), "cannot open: No such file or directory"},
        {(dir / "text.png").string(), "not a PNG file"},
        {(dir / "cut.png").string(), "malformed"},
    };
    for (const Case& c : cases) {
        try {
            tessel::ReadPng(c.file);
            // A read that throws nothing is a failure. Any other exception type escapes the catch
            // and fails the test too.
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const tessel::PngError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("'" + c.file + "'"), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected_part), std::string::npos) << message;
        }
    }
}

// Every failing write must throw PngError and leave the existing target byte for byte. Afterwards
// the folder must hold only out.png.
TEST(CliPngIo, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const fs::path dir = TempFolder("atomic");
    const fs::path target = dir / "out.png";
    {
        std::ofstream(target) << "previous contents";
    }
    tessel::PngImage good;
    good.width = 1;
    good.height = 1;
    good.rgba = {1, 2, 3, 4};
    tessel::PngImage short_data = good;
    // Three channel values remain for a 1x1 image, which needs four.
    short_data.rgba.pop_back();
    tessel::PngImage odd_depth = good;
    // Depth 12 is neither of the two depths the round-trip test writes.
    odd_depth.bit_depth = 12;

    struct Case {
        const char* what;
        fs::path path;
        tessel::PngImage image;
    };
    // "target is a folder" points the write at the test folder itself. "folder missing" names a
    // path whose parent folders were never created.
    const Case cases[] = {
        {"too few channel values", target, short_data},
        {"12 bits", target, odd_depth},
        {"folder missing", dir / "no" / "such" / "folder" / "out.png", good},
        {"target is a folder", dir, good},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(tessel::WritePng(c.path.string(), c.image), tessel::PngError) << c.what;
        // The target is checked after every case, including the cases aimed at other paths.
        EXPECT_EQ(ReadBytes(target), "previous contents") << c.what;
    }
    // Only the untouched target is left: no temporary file survived a failure.
    std::vector<std::string> names;
    // directory_iterator order is unspecified, but with one expected name the order cannot matter.
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.png"});

    // A successful write replaces the target whole.
    tessel::WritePng(target.string(), good);
    // The text contents are replaced by a PNG that reads back the pixels written.
    EXPECT_EQ(tessel::ReadPng(target.string()).rgba, good.rgba);
}

} // namespace
