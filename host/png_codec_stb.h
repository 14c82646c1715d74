// PNG encoding and decoding in memory with the stb libraries (stb_image, stb_image_write's deflate),
// for targets without libpng: the emulated host on Windows reads and writes its PNG files through it.
// It gives the same images as the libpng reader and writer of png_io.cpp (tests/host compare them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/png_io.h"

namespace tessel::stb_png {

// Decodes a PNG held in memory as ReadPng does: RGBA, 16-bit images as 16 bits, everything else as 8,
// a missing alpha channel opaque. `name` is the file named in errors. Throws PngError.
PngImage Decode(const std::string& name, const unsigned char* bytes, size_t size);

// Encodes an RGBA image of 8 or 16 bits per channel as a PNG file's bytes, compressed as WritePng's
// `compression` says (kFast: the Sub filter on every row and a short search; kSmall: the best of the
// five filters per row and a long search). Throws PngError.
std::vector<unsigned char> Encode(const std::string& name, const PngImage& image,
                                  PngCompression compression = PngCompression::kFast);
// The same for a picture given row by row.
std::vector<unsigned char> Encode(const std::string& name, const PngRows& rows,
                                  PngCompression compression = PngCompression::kFast);

} // namespace tessel::stb_png
