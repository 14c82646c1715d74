// The rows of an image in memory, for the PNG writers (png_io.cpp with libpng, png_codec_stb.cpp
// without it).
#include "host/png_io.h"

namespace tessel {

PngRows RowsOf(const PngImage& image) {
    PngRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.bit_depth = image.bit_depth;
    rows.fill = [&image](int32_t y, uint8_t* out) {
        const size_t count = size_t(image.width) * 4;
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
