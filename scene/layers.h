// Layers of a scene as host worlds: PNG pictures in and out, layers of one colour, and the area
// averaging by which a host shrinks a layer for a downsampled render.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host.h"
#include "host/png_io.h"

namespace tessel::scene {

// A PNG picture as a world of the given depth (8-bit channels widened or 16-bit channels narrowed
// as needed; see host/png_io.h for the scales).
host::World WorldFromPng(const PngImage& image, bool deep);
// A world as an RGBA PNG picture: 8 bits per channel from an 8-bit world, 16 from a deep one.
PngImage PngFromWorld(const host::World& world);
// The same into `image`, whose pixel storage is reused when it is large enough (a worker writing
// frame after frame takes no fresh memory for them).
void PngFromWorld(const host::World& world, PngImage& image);
// The world's rows as the PNG writer takes them (see PngRows), converted one row at a time as the
// encoder asks for it: the frame goes to the file with no copy of it in between. `world` must outlive
// the rows.
PngRows PngRowsOf(const host::World& world);
// Raw video frames: RGBA with straight alpha, row after row, no header and no padding. At depth 8
// four bytes a pixel (ffmpeg's rgba); at depth 16 four 16-bit little-endian channels with the values
// of 16-bit PNG files (ffmpeg's rgba64le).
size_t RawFrameBytes(int32_t width, int32_t height, bool deep);
// A raw frame's bytes, in the host's pixel memory (large pages where the system has them: a frame
// passing through takes few page faults), not cleared when it grows.
using RawFrame = std::vector<uint8_t, host::PixelAllocator<uint8_t>>;
// The world's pixels as a raw frame of its own depth, into `out` (resized to RawFrameBytes).
void RawFromWorld(const host::World& world, RawFrame& out);
// Rows first_row .. first_row + rows - 1 of the world as the same raw bytes, into `out`
// (RawFrameBytes(width, rows, deep) bytes), with ordinary stores: for a frame written out a few rows
// at a time from a small buffer that stays in the cache.
void RawRowsFromWorld(const host::World& world, int32_t first_row, int32_t rows, uint8_t* out);
// Row y of the world as the same raw bytes into `out` (RawFrameBytes(width, 1, deep) bytes), unless
// the row's pixels are all zero bytes (transparent black, whose raw bytes are all zero at either
// depth): then false, and `out` is left alone. `streamed`: 8-bit rows with stores that bypass the
// cache, for a frame-sized buffer not read again soon; call FinishStreamedRows before another thread
// reads it.
bool RawRowUnlessZero(const host::World& world, int32_t y, uint8_t* out, bool streamed);
void FinishStreamedRows();
// A raw frame of RawFrameBytes(width, height, deep) bytes into `world` at that depth, reshaped in the
// storage it holds when that is large enough (not cleared first: every pixel is written): a caller
// converting frame after frame keeps one world.
void RawIntoWorld(const uint8_t* bytes, int32_t width, int32_t height, bool deep, host::World& world);

// A world of one straight RGBA colour given in 8-bit channels.
host::World SolidWorld(int32_t width, int32_t height, std::array<uint8_t, 4> rgba, bool deep);

// The frame size of a downsampled render: ceil(size * num / den).
int32_t DownsampledSize(int32_t size, int32_t num, int32_t den);

// The world shrunk by num/den on each axis to DownsampledSize pixels by area averaging. Output
// pixel i covers source [i * den / num, (i + 1) * den / num), clipped to the source; every source
// pixel counts with the area it shares with it. Alpha is the area-weighted mean; colour channels
// are weighted by area times alpha (straight colour), 0 where the area holds no alpha. Exact
// integer sums, every division rounded half up. With num == den the world comes back unchanged.
host::World ShrinkByArea(host::World world, int32_t num_x, int32_t den_x, int32_t num_y, int32_t den_y);

// An 8-bit raw frame (RGBA, as above) into an 8-bit world of its size, and back, rows converted in
// place: for frames that pass through on every render (the frei0r filter's), with no frame-sized
// allocation.
void Raw8IntoWorld(const uint8_t* bytes, host::World& world);
void Raw8FromWorld(const host::World& world, uint8_t* out);

} // namespace tessel::scene
