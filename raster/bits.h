// Bit-row helpers shared by the drawing stages: spans of one mask row set or cleared a byte at a time
// in the middle and with masks at the two ends, most significant bit = leftmost pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster/mask.h"

namespace tessel {

// Bits of a byte at and right of pixel (i mod 8), and left of it.
inline uint8_t BitsFrom(int32_t i) { return static_cast<uint8_t>(0xFFu >> (i & 7)); }
inline uint8_t BitsBefore(int32_t i) { return static_cast<uint8_t>(~(0xFFu >> (i & 7))); }

// Sets (or clears) pixels [x0, x1) of one row; the caller has clipped 0 <= x0 < x1 <= width.
inline void WriteSpan(uint8_t* row, int32_t x0, int32_t x1, bool set) {
    int32_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    uint8_t first = BitsFrom(x0);
    uint8_t last = static_cast<uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
    if (b0 == b1) {
        uint8_t m = static_cast<uint8_t>(first & last);
        row[b0] = set ? static_cast<uint8_t>(row[b0] | m) : static_cast<uint8_t>(row[b0] & ~m);
        return;
    }
    if (set) {
        row[b0] |= first;
        if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, static_cast<size_t>(b1 - b0 - 1));
        row[b1] |= last;
    } else {
        row[b0] &= static_cast<uint8_t>(~first);
        if (b1 > b0 + 1) std::memset(row + b0 + 1, 0, static_cast<size_t>(b1 - b0 - 1));
        row[b1] &= static_cast<uint8_t>(~last);
    }
}

inline uint8_t* MaskRow(const MaskSurface& m, int32_t y) {
    return m.bits + static_cast<int64_t>(y) * m.row_bytes;
}

// Grows the dirty box by the rectangle [x0, x1) x [y0, y1) (already clipped, non-empty).
inline void MarkDirty(MaskSurface* m, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (m->dirty_top >= m->dirty_bottom || m->dirty_left >= m->dirty_right) {
        m->dirty_left = x0;
        m->dirty_top = y0;
        m->dirty_right = x1;
        m->dirty_bottom = y1;
        return;
    }
    if (x0 < m->dirty_left) m->dirty_left = x0;
    if (y0 < m->dirty_top) m->dirty_top = y0;
    if (x1 > m->dirty_right) m->dirty_right = x1;
    if (y1 > m->dirty_bottom) m->dirty_bottom = y1;
}

inline bool DirtyEmpty(const MaskSurface& m) {
    return m.dirty_top >= m.dirty_bottom || m.dirty_left >= m.dirty_right;
}

// A surface that can be drawn on: it exists and has a bitmap of positive size.
inline bool Drawable(const MaskSurface& m) {
    return m.has_surface && m.bits != nullptr && m.width > 0 && m.height > 0 &&
           m.row_bytes * 8 >= m.width;
}

} // namespace tessel
