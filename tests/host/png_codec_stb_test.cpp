// The stb PNG codec, which the Windows host reads and writes PNG files with, against libpng's reader
// and writer of the Linux host: the same images from files of every colour type, bit depth, palette
// transparency and interlacing, and files it writes read back by libpng unchanged.
#ifdef TESSEL_HAVE_STB_PNG_CODEC

#include "host/png_codec_stb.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/png_io.h"

namespace fs = std::filesystem;

namespace {

// Checks the stb PNG codec against libpng on the same pictures. WriteWithLibpng writes a small
// seeded random picture for each Format case. stb_png::Decode of the file's bytes must then give
// the same width, height, bit depth and rgba samples as ReadPng on that path. Random images
// encoded by stb at both compressions must read back through ReadPng unchanged, and input that is
// no PNG, is cut short, or is too large, or an image of an unsupported depth, must throw PngError.
// FileBytes supplies the raw bytes that Decode takes, and ExpectSameImage does every comparison.
std::vector<unsigned char> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The samples are compared with == inside EXPECT_TRUE, so a failure names only the case in what
// and prints none of the samples.
void ExpectSameImage(const tessel::PngImage& a, const tessel::PngImage& b, const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.bit_depth, b.bit_depth) << what;
    EXPECT_TRUE(a.rgba == b.rgba) << what;
}

// One case for WriteWithLibpng: a libpng colour type, bit depth and interlace method; trns adds a
// tRNS chunk, a palette alpha table for palette files and a colour key for the others.
struct Format {
    const char* name;
    int color_type, bit_depth, interlace;
    bool trns;
};

// Writes a 13 x 7 picture of seeded random samples in the format with libpng.
void WriteWithLibpng(const fs::path& path, const Format& f, uint32_t seed) {
    const int width = 13, height = 7;
    // Samples per pixel: 3 for RGB, 4 for RGBA, 2 for gray-alpha and 1 for gray and palette, where
    // the one sample is a palette index.
    const int channels = f.color_type == PNG_COLOR_TYPE_RGB ? 3 : f.color_type == PNG_COLOR_TYPE_RGBA ? 4
                         : f.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // The largest sample value at this depth, for example 15 at depth 4. For palette files it is
    // also the largest index, and it stays inside the 1 << bit_depth entries handed to
    // png_set_PLTE.
    const int max = (1 << f.bit_depth) - 1;
    std::mt19937 rng(seed);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, f.bit_depth, f.color_type, f.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The vector always holds 16 colours, the most that any tested palette depth (4) can use; only
    // the first 1 << bit_depth of them reach libpng.
    std::vector<png_color> palette(16);
    if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
        for (png_color& c : palette) c = {png_byte(rng()), png_byte(rng()), png_byte(rng())};
        png_set_PLTE(png, info, palette.data(), 1 << f.bit_depth);
    }
    png_byte alphas[16];
    png_color_16 key{};
    if (f.trns) {
        if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
            for (png_byte& a : alphas) a = png_byte(rng());
            png_set_tRNS(png, info, alphas, 1 << f.bit_depth, nullptr);
        } else {
            // 1 % (max + 1) is 1 at every tested depth, even depth 1 where max is 1, so the key is
            // always a value the depth can hold; an RGB key is (1, 0, 0).
            key.gray = key.red = png_uint_16(1 % (max + 1));
            key.green = key.blue = 0;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    // Rows start zeroed because samples below 8 bits are ORed into their byte.
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes, 0));
    for (auto& row : rows) {
        for (int i = 0; i < width * channels; ++i) {
            const int v = int(rng() % uint32_t(max + 1));
            if (f.bit_depth == 16) {
                row[2 * i] = png_byte(v >> 8);
                row[2 * i + 1] = png_byte(v & 0xFF);
            } else if (f.bit_depth == 8) {
                row[i] = png_byte(v);
            } else {
                // Packs the most significant sample first. At depth 2, per_byte is 4, and sample i
                // = 5 goes to byte 1 with shift 8 - 2 * (1 + 1) = 4.
                const int per_byte = 8 / f.bit_depth, shift = 8 - f.bit_depth * (1 + i % per_byte);
                row[i / per_byte] = png_byte(row[i / per_byte] | (v << shift));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    // png_write_image takes whole rows and, for Adam7 cases, writes the interlace passes from them
    // itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(StbPngCodec, DecodesEveryFormatAsLibpngReadsIt) {
    const Format formats[] = {
        {"gray1", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
        {"gray2", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, false},
        {"gray4-trns", PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, true},
        {"gray8-interlaced", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7, false},
        {"gray16-trns", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, true},
        {"gray-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
        {"gray-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_ADAM7, false},
        {"rgb8-trns", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false},
        {"rgba8-interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, false},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, PNG_INTERLACE_NONE, false},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE, false},
        {"palette4-trns", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7, true},
    };
    const fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "stb_png";
    fs::create_directories(dir);
    uint32_t seed = 1;
    // Each format gets the next seed, so no two cases share the same samples.
    for (const Format& f : formats) {
        const fs::path path = dir / (std::string(f.name) + ".png");
        WriteWithLibpng(path, f, seed++);
        const std::vector<unsigned char> bytes = FileBytes(path);
        ExpectSameImage(tessel::stb_png::Decode(path.string(), bytes.data(), bytes.size()), tessel::ReadPng(path.string()),
                        f.name);
    }
    // Pictures kept in the source tree are decoded too, alongside the generated ones.
    for (const char* file : {"examples/texture.png", "tests/cli/golden/callout16.png", "tests/cli/golden/callout8.png"}) {
        const fs::path path = fs::path(TESSEL_SOURCE_DIR) / file;
        const std::vector<unsigned char> bytes = FileBytes(path);
        ExpectSameImage(tessel::stb_png::Decode(path.string(), bytes.data(), bytes.size()), tessel::ReadPng(path.string()),
                        file);
    }
}

TEST(StbPngCodec, EncodedFilesReadBackThroughLibpng) {
    const fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "stb_png";
    fs::create_directories(dir);
    std::mt19937 rng(5);
    for (int depth : {8, 16}) {
        tessel::PngImage image;
        image.width = 37;
        image.height = 11;
        image.bit_depth = depth;
        // Four samples per pixel, random over the whole range of the depth: 0..255 at 8 bits,
        // 0..65535 at 16.
        for (int i = 0; i < image.width * image.height * 4; ++i) image.rgba.push_back(uint16_t(rng() % (depth == 8 ? 256 : 65536)));
        for (const auto compression : {tessel::PngCompression::kFast, tessel::PngCompression::kSmall}) {
            // Each compression setting must give a file that ReadPng reads back to exactly these
            // samples.
            const std::vector<unsigned char> bytes = tessel::stb_png::Encode("encoded", image, compression);
            const fs::path path = dir / ("encoded" + std::to_string(depth) +
                                         (compression == tessel::PngCompression::kFast ? "-fast" : "-small") + ".png");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ExpectSameImage(tessel::ReadPng(path.string()), image, path.string());
        }
    }
}

TEST(StbPngCodec, RefusesWhatIsNoPng) {
    const unsigned char not_png[] = "GIF89a not a png";
    EXPECT_THROW(tessel::stb_png::Decode("x.png", not_png, sizeof not_png), tessel::PngError);
    const unsigned char truncated[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};
    EXPECT_THROW(tessel::stb_png::Decode("x.png", truncated, sizeof truncated), tessel::PngError);
    // A header claiming more pixels than a picture may have is refused before any memory is taken.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    // try/catch instead of EXPECT_THROW lets the test check the message text; if nothing is
    // thrown, ADD_FAILURE records it and the test goes on.
    try {
        tessel::stb_png::Decode("huge.png", huge, sizeof huge);
        ADD_FAILURE() << "no error for a 100000 x 100000 header";
    } catch (const tessel::PngError& e) {
        EXPECT_NE(std::string(e.what()).find("100000 x 100000 pixels is larger than the 268435456 pixels"),
                  std::string::npos) << e.what();
    }
    tessel::PngImage wrong;
    wrong.width = 2;
    wrong.height = 2;
    // 12 is neither of the depths, 8 and 16, that the encoding test writes, and Encode must refuse
    // it.
    wrong.bit_depth = 12;
    wrong.rgba.assign(16, 0);
    EXPECT_THROW(tessel::stb_png::Encode("x.png", wrong), tessel::PngError);
}

} // namespace

#endif // TESSEL_HAVE_STB_PNG_CODEC
