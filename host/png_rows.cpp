// What the PNG writers share (png_io.cpp with libpng, png_codec_stb.cpp without it): the rows of an
// image in memory, and the checks made before a file is opened.
#include "host/png_io.h"

namespace tessel {

namespace {

// Builds every refusal as "PNG file '<path>': <what>", the same form png_io.cpp's Describe gives,
// so refusals from these checks and failures from encoding read alike.
[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    throw PngError("PNG file '" + path + "': " + what);
}

void CheckBitDepth(const std::string& path, int bit_depth) {
    if (bit_depth != 8 && bit_depth != 16) {
        Refuse(path, "cannot write " + std::to_string(bit_depth) + " bits per channel (8 or 16 expected)");
    }
}

} // namespace

void CheckWritable(const std::string& path, const PngImage& image) {
    CheckBitDepth(path, image.bit_depth);
    // Checked after the bit depth, and a size of zero or below is refused before the product is
    // formed. The product is taken in size_t, so a 2 x 3 image needs exactly 24 channel values.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        Refuse(path, "cannot write an image of " + std::to_string(image.width) + " x " +
                         std::to_string(image.height) + " pixels with " + std::to_string(image.rgba.size()) +
                         " channel values");
    }
}

void CheckWritable(const std::string& path, const PngRows& rows) {
    CheckBitDepth(path, rows.bit_depth);
    if (rows.width <= 0 || rows.height <= 0 || !rows.fill) {
        Refuse(path, "cannot write an image of " + std::to_string(rows.width) + " x " +
                         std::to_string(rows.height) + " pixels");
    }
}

PngRows RowsOf(const PngImage& image) {
    PngRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.bit_depth = image.bit_depth;
    // The lambda keeps only a reference to `image`. Each 16-bit value is split high byte first, so
    // 0x1234 becomes 0x12, 0x34. At 8 bits a value above 255 is clamped, so 300 becomes 255.
    rows.fill = [&image](int32_t y, uint8_t* out) {
        const size_t count = size_t(image.width) * 4;
        // Row y starts y * width * 4 values in; for a width of 10, row 3 begins at value 120.
        const uint16_t* v = image.rgba.data() + size_t(y) * count;
        if (image.bit_depth == 16) {
            for (size_t i = 0; i < count; ++i) {
                out[2 * i] = static_cast<uint8_t>(v[i] >> 8);
                out[2 * i + 1] = static_cast<uint8_t>(v[i] & 0xFF);
            }
        } else {
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(v[i] > 255 ? 255 : v[i]);
        }
    };
    return rows;
}

} // namespace tessel
