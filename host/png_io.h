// PNG files in and out of the emulated host: the input and texture layers of a scene, the rendered
// frame, golden images of the tests.
//
// In memory an image is RGBA with straight (not premultiplied) alpha, 8 or 16 bits per channel. The
// host's own pixels are ARGB with 16-bit channels of 0..32768; the conversions between the two scales
// are here too, so every reader and writer of frames agrees on them.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel {

struct PngImage {
    int32_t width = 0, height = 0;
    int bit_depth = 8;          // 8 or 16 bits per channel
    std::vector<uint16_t> rgba; // width * height * 4 values R, G, B, A, row after row;
                                // 0..255 at 8 bits, 0..65535 at 16 bits
};

// Every failure of reading or writing; the message names the file and what went wrong.
struct PngError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest picture ReadPng accepts, in pixels (16384 x 16384). A file a few bytes long can claim
// any size in its header; a claim beyond this is refused before any memory is taken for it.
constexpr int64_t kLargestPngPixels = int64_t{1} << 28;

// Reads any PNG libpng decodes (grey, palette, RGB, with or without alpha, 1 to 16 bits, interlaced)
// as RGBA. Images of 16 bits per channel stay 16 bits; everything else becomes 8 bits. A missing
// alpha channel reads as opaque. Throws PngError, also for a picture larger than kLargestPngPixels
// and when memory for the pixels cannot be had.
PngImage ReadPng(const std::string& path);

// How hard the writer compresses; both are lossless. kFast: zlib level 1 over rows with the Sub filter
// (about five times faster than libpng's defaults, files two to three times larger); kSmall: zlib
// level 9 with libpng's adaptive choice among all filters.
enum class PngCompression { kFast, kSmall };

// Writes an RGBA PNG of image.bit_depth bits per channel to `path` as host/output_file.h says: "-"
// is standard output, special files are written through, and a regular file appears complete or not
// at all (a temporary file renamed over the target). Throws PngError (and leaves no file behind).
void WritePng(const std::string& path, const PngImage& image,
              PngCompression compression = PngCompression::kFast);

// A picture handed to the writer a row at a time, so that no copy of the whole picture is made on
// its way to the file: fill(y, out) writes row y (0 <= y < height) as the file stores it, width * 4
// channels R, G, B, A, each one byte at 8 bits and two bytes, most significant first, at 16 bits.
// fill must not throw. Rows are asked for once each, top to bottom.
struct PngRows {
    int32_t width = 0, height = 0;
    int bit_depth = 8; // 8 or 16 bits per channel
    std::function<void(int32_t y, uint8_t* out)> fill;
};

// The rows of an image (its channels above 255 at 8 bits written as 255). `image` must outlive them.
PngRows RowsOf(const PngImage& image);

// The checks every PNG writer makes before it opens the file: throws PngError naming the file and
// what is wrong (a bit depth other than 8 or 16, an empty size, channel values that do not match the
// size, rows without a fill).
void CheckWritable(const std::string& path, const PngImage& image);
void CheckWritable(const std::string& path, const PngRows& rows);

// Writes the rows as the PngImage overload writes an image, with the same bytes for the same pixels.
void WritePng(const std::string& path, const PngRows& rows, PngCompression compression = PngCompression::kFast);

// A host channel v of 0..32768 as a 16-bit PNG channel: round(v * 65535 / 32768). The map is one to
// one, so ToHostChannel16 gives every v back.
inline uint16_t ToPngChannel16(uint16_t v) {
    return static_cast<uint16_t>((uint32_t{v} * 65535u + 16384u) / 32768u);
}
// A 16-bit PNG channel as a host channel of 0..32768: round(p * 32768 / 65535).
inline uint16_t ToHostChannel16(uint16_t p) {
    return static_cast<uint16_t>((uint32_t{p} * 32768u + 32767u) / 65535u);
}
// An 8-bit channel as a host channel of 0..32768: round(c * 32768 / 255).
inline uint16_t Widen8To16(uint8_t c) {
    return static_cast<uint16_t>((uint32_t{c} * 32768u + 127u) / 255u);
}
// A host channel of 0..32768 as an 8-bit channel: round(v * 255 / 32768).
inline uint8_t Narrow16To8(uint16_t v) {
    return static_cast<uint8_t>((uint32_t{v} * 255u + 16384u) / 32768u);
}
// A 16-bit PNG channel as an 8-bit channel: round(p * 255 / 65535).
inline uint8_t Narrow16PngTo8(uint16_t p) {
    return static_cast<uint8_t>((uint32_t{p} * 255u + 32767u) / 65535u);
}

} // namespace tessel
