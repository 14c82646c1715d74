// Rows of 16-bit pixels between the host's worlds and the 16-bit RGBA of PNG files and raw frames.
//
// A world's deep row is ARGB, 16-bit channels of 0..32768 in the machine's byte order; PNG files and
// raw frames hold RGBA with channels of 0..65535 (host/png_io.h: ToPngChannel16, ToHostChannel16),
// two bytes each: most significant first in PNG files, least significant first in raw frames
// (rgba64le), the machine's order in a PngImage. A frame of video passes through one of these on its
// way in and out, so they move several pixels a step; each has a reference beside it that converts
// one channel at a time with the formulas themselves, and gives the same bytes for every input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tessel::scene {

// `width` pixels of a deep row as RGBA channels ToPngChannel16 of the host's, two bytes each in
// `order` (std::endian::big or std::endian::little), into `out` (width * 8 bytes).
void DeepRowToRgba16(const uint8_t* row, uint8_t* out, size_t width, std::endian order);
// `width` pixels of RGBA channels, two bytes each in `order`, as a deep row: each channel
// ToHostChannel16 of its value.
void Rgba16RowToDeep(const uint8_t* in, uint8_t* row, size_t width, std::endian order);

// The same, a channel at a time: the reference the tests hold the rows above to.
void DeepRowToRgba16Reference(const uint8_t* row, uint8_t* out, size_t width, std::endian order);
void Rgba16RowToDeepReference(const uint8_t* in, uint8_t* row, size_t width, std::endian order);

} // namespace tessel::scene
