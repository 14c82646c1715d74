#include "raster/bit_plane.h"

#include <algorithm>
#include <cstring>

#include "raster/bits.h"

namespace tessel {

namespace {

uint64_t LoadBig64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

void StoreBig64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// 64 bits starting at bit `bit` (>= 0) of an MSB-first row; reads 9 bytes.
uint64_t BitsAt(const uint8_t* row, int64_t bit) {
    const uint8_t* p = row + (bit >> 3);
    const int r = static_cast<int>(bit & 7);
    uint64_t v = LoadBig64(p);
    if (r != 0) v = (v << r) | static_cast<uint64_t>(p[8] >> (8 - r));
    return v;
}

// dst bits [a, b) OP= src bits [a + off, b + off). Both rows padded so that the 64-bit chunks may run
// over the range by up to 7 bits before and 63 after.
void CombineRowBits(uint8_t* dst, const uint8_t* src, int64_t a, int64_t b, int64_t off, BitOp op) {
    for (int64_t c = a & ~int64_t{7}; c < b; c += 64) {
        uint64_t v = BitsAt(src, c + off);
        if (c < a) v &= ~uint64_t{0} >> (a - c);
        if (b < c + 64) v &= ~(~uint64_t{0} >> (b - c));
        uint8_t* p = dst + (c >> 3);
        uint64_t d = LoadBig64(p);
        StoreBig64(p, op == BitOp::kOr ? (d | v) : (d & ~v));
    }
}

} // namespace

BitPlane MakeBitPlane(int64_t x0, int64_t y0, int64_t width, int64_t height) {
    BitPlane p;
    if (width <= 0 || height <= 0) return p;
    p.x0 = x0;
    p.y0 = y0;
    p.width = width;
    p.height = height;
    p.stride = kPlanePadBytes + (width + 7) / 8 + kPlaneTailBytes;
    p.data.assign(static_cast<size_t>(p.stride * height), 0);
    return p;
}

void CombineShifted(BitPlane* dst, const BitPlane& src, int64_t du, int64_t dv, BitOp op) {
    if (PlaneEmpty(*dst) || PlaneEmpty(src)) return;
    const int64_t xa = std::max(dst->x0, src.x0 + du), xb = std::min(dst->x0 + dst->width, src.x0 + src.width + du);
    const int64_t ya = std::max(dst->y0, src.y0 + dv), yb = std::min(dst->y0 + dst->height, src.y0 + src.height + dv);
    if (xa >= xb || ya >= yb) return;
    const int64_t a = kPlanePadBits + (xa - dst->x0), b = kPlanePadBits + (xb - dst->x0);
    const int64_t off = dst->x0 - du - src.x0; // src bit = dst bit + off
    const bool same = dst == &src;
    std::vector<uint8_t> temp;
    if (same && dv == 0) temp.resize(static_cast<size_t>(src.stride));
    // Within one plane, rows are visited so that every row is read before it is written.
    const bool upward = same && dv > 0;
    for (int64_t k = 0; k < yb - ya; ++k) {
        const int64_t y = upward ? yb - 1 - k : ya + k;
        uint8_t* drow = dst->data.data() + (y - dst->y0) * dst->stride;
        const uint8_t* srow = src.data.data() + (y - dv - src.y0) * src.stride;
        if (same && dv == 0) {
            std::memcpy(temp.data(), srow, static_cast<size_t>(src.stride));
            srow = temp.data();
        }
        CombineRowBits(drow, srow, a, b, off, op);
    }
}

BitPlane DilateAlong(const BitPlane& src, int64_t du, int64_t dv, int64_t count) {
    if (PlaneEmpty(src) || count < 1) return BitPlane{};
    const int64_t ex = (count - 1) * du, ey = (count - 1) * dv;
    BitPlane out = MakeBitPlane(src.x0 + std::min<int64_t>(0, ex), src.y0 + std::min<int64_t>(0, ey),
                                src.width + (ex < 0 ? -ex : ex), src.height + (ey < 0 ? -ey : ey));
    CombineShifted(&out, src, 0, 0, BitOp::kOr);
    int64_t covered = 1; // out holds the copies k = 0 .. covered - 1
    while (covered * 2 <= count) {
        CombineShifted(&out, out, covered * du, covered * dv, BitOp::kOr);
        covered *= 2;
    }
    // [0, covered) and [count - covered, count) overlap, since count < 2 * covered.
    if (covered < count) CombineShifted(&out, out, (count - covered) * du, (count - covered) * dv, BitOp::kOr);
    return out;
}

BitPlane PlaneFromMask(const MaskSurface& mask) {
    if (mask.bits == nullptr || DirtyEmpty(mask)) return BitPlane{};
    const int32_t left = std::max(mask.dirty_left, 0), right = std::min(mask.dirty_right, mask.width);
    const int32_t top = std::max(mask.dirty_top, 0), bottom = std::min(mask.dirty_bottom, mask.height);
    if (left >= right || top >= bottom) return BitPlane{};
    BitPlane p = MakeBitPlane(left, top, right - left, bottom - top);
    // The mask's rows have no padding: copy the bytes covering the box into a padded row first.
    const int64_t b0 = left >> 3, b1 = std::min<int64_t>((static_cast<int64_t>(right) + 7) >> 3, mask.row_bytes);
    std::vector<uint8_t> row(static_cast<size_t>(kPlanePadBytes + (b1 - b0) + kPlaneTailBytes), 0);
    // Pixel x sits at bit kPlanePadBits + (x - left) of the plane row and at bit
    // kPlanePadBits + (x - 8 * b0) of the copied row.
    const int64_t off = left - 8 * b0;
    for (int32_t y = top; y < bottom; ++y) {
        std::memcpy(row.data() + kPlanePadBytes, MaskRow(mask, y) + b0, static_cast<size_t>(b1 - b0));
        CombineRowBits(p.data.data() + (y - top) * p.stride, row.data(), kPlanePadBits,
                       kPlanePadBits + (right - left), off, BitOp::kOr);
    }
    return p;
}

void CombineIntoMask(MaskSurface* mask, const BitPlane& plane, int64_t du, int64_t dv, BitOp op) {
    if (mask->bits == nullptr || PlaneEmpty(plane) || mask->width <= 0 || mask->height <= 0) return;
    const int64_t xa = std::max<int64_t>(0, plane.x0 + du), xb = std::min<int64_t>(mask->width, plane.x0 + plane.width + du);
    const int64_t ya = std::max<int64_t>(0, plane.y0 + dv), yb = std::min<int64_t>(mask->height, plane.y0 + plane.height + dv);
    if (xa >= xb || ya >= yb) return;
    const int64_t b0 = xa >> 3, b1 = (xb + 7) >> 3;
    std::vector<uint8_t> row(static_cast<size_t>(kPlanePadBytes + (b1 - b0) + kPlaneTailBytes), 0);
    // Pixel x sits at bit kPlanePadBits + (x - 8 * b0) of the staging row and at bit
    // kPlanePadBits + (x - du - plane.x0) of the plane row.
    const int64_t a = kPlanePadBits + (xa - 8 * b0), b = kPlanePadBits + (xb - 8 * b0);
    const int64_t off = 8 * b0 - du - plane.x0;
    for (int64_t y = ya; y < yb; ++y) {
        std::memset(row.data(), 0, row.size());
        CombineRowBits(row.data(), plane.data.data() + (y - dv - plane.y0) * plane.stride, a, b, off, BitOp::kOr);
        uint8_t* m = MaskRow(*mask, static_cast<int32_t>(y)) + b0;
        const uint8_t* s = row.data() + kPlanePadBytes;
        if (op == BitOp::kOr) {
            for (int64_t k = 0; k < b1 - b0; ++k) m[k] = static_cast<uint8_t>(m[k] | s[k]);
        } else {
            for (int64_t k = 0; k < b1 - b0; ++k) m[k] = static_cast<uint8_t>(m[k] & ~s[k]);
        }
    }
    if (op == BitOp::kOr)
        MarkDirty(mask, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb),
                  static_cast<int32_t>(yb));
}

} // namespace tessel
