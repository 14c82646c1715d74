// BitPlane: a window of one-bit pixels over mask coordinates, with zero padding around every row, for
// the sweep's shifted block operations. Rows are MSB-first like the masks; pixel (x, y) of the window
// [x0, x0 + width) x [y0, y0 + height) is bit kPlanePadBits + (x - x0) of row y - y0. The padding lets
// 64-bit reads start a few bits before a row's first pixel or end past its last one.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/mask.h"

namespace tessel {

inline constexpr int64_t kPlanePadBytes = 8;                  // zero bytes left of each row
inline constexpr int64_t kPlanePadBits = kPlanePadBytes * 8;
inline constexpr int64_t kPlaneTailBytes = 16;                // zero bytes right of each row

struct BitPlane {
    int64_t x0 = 0, y0 = 0;
    int64_t width = 0, height = 0;
    int64_t stride = 0; // bytes per row, padding included
    std::vector<uint8_t> data;
};

enum class BitOp : uint8_t { kOr, kAndNot };

// A zeroed plane over the window (an empty window gives an empty plane).
BitPlane MakeBitPlane(int64_t x0, int64_t y0, int64_t width, int64_t height);

inline bool PlaneEmpty(const BitPlane& p) { return p.width <= 0 || p.height <= 0; }

// dst = dst OP (src moved by (du, dv)), over the part of dst's window the moved src covers. dst and src
// may be the same plane.
void CombineShifted(BitPlane* dst, const BitPlane& src, int64_t du, int64_t dv, BitOp op);

// The union of src moved by k * (du, dv) for k = 0 .. count - 1 (count >= 1), by repeated doubling:
// about log2(count) shifted ORs whatever the count.
BitPlane DilateAlong(const BitPlane& src, int64_t du, int64_t dv, int64_t count);

// The mask's dirty box as a plane (an empty plane when the mask is empty).
BitPlane PlaneFromMask(const MaskSurface& mask);

// mask = mask OP (plane moved by (du, dv)), clipped to the mask; an OR grows the dirty box.
void CombineIntoMask(MaskSurface* mask, const BitPlane& plane, int64_t du, int64_t dv, BitOp op);

} // namespace tessel
