// Small helpers for the rasterizer tests: masks over owned zero-filled buffers, pixel access, and
// pictures of a mask region as strings ('#' set, '.' clear) for readable golden comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/bits.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "support/heap_arena.h"

namespace tessel::testing {

struct OwnedMask {
    std::vector<uint8_t> bits;
    MaskSurface m;

    OwnedMask(int32_t width, int32_t height, bool has_surface = true) {
        const int64_t row_bytes = ((static_cast<int64_t>(width) + 15) / 16) * 2;
        bits.assign(static_cast<size_t>(row_bytes * height), 0);
        InitMaskSurface(&m, bits.data(), row_bytes, width, height, has_surface);
    }
    bool Get(int32_t x, int32_t y) const {
        return (bits[static_cast<size_t>(y * m.row_bytes + (x >> 3))] >> (7 - (x & 7))) & 1;
    }
    void Set(int32_t x, int32_t y) {
        bits[static_cast<size_t>(y * m.row_bytes + (x >> 3))] |= static_cast<uint8_t>(0x80 >> (x & 7));
        MarkDirty(&m, x, y, x + 1, y + 1);
    }
    int64_t Count() const {
        int64_t n = 0;
        for (int32_t y = 0; y < m.height; ++y)
            for (int32_t x = 0; x < m.width; ++x) n += Get(x, y);
        return n;
    }
    // Columns [x0, x1) of row y.
    std::string Row(int32_t y, int32_t x0, int32_t x1) const {
        std::string s;
        for (int32_t x = x0; x < x1; ++x) s += Get(x, y) ? '#' : '.';
        return s;
    }
    std::vector<std::string> Picture(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        std::vector<std::string> rows;
        for (int32_t y = y0; y < y1; ++y) rows.push_back(Row(y, x0, x1));
        return rows;
    }
    // Bits beyond the mask's width in each row must stay clear.
    bool PaddingClear() const {
        for (int32_t y = 0; y < m.height; ++y)
            for (int64_t x = m.width; x < m.row_bytes * 8; ++x)
                if ((bits[static_cast<size_t>(y * m.row_bytes + (x >> 3))] >> (7 - (x & 7))) & 1) return false;
        return true;
    }
    // Every set bit lies in the dirty box.
    bool DirtyBoxHolds() const {
        for (int32_t y = 0; y < m.height; ++y)
            for (int32_t x = 0; x < m.width; ++x)
                if (Get(x, y) && (x < m.dirty_left || x >= m.dirty_right || y < m.dirty_top || y >= m.dirty_bottom))
                    return false;
        return true;
    }
};

inline Path PolygonPath(const std::vector<DevicePoint>& pts, bool close = true) {
    Path p;
    PathBegin(&p, testing::TestArena());
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0) PathMoveTo(&p, pts[i]);
        else PathLineTo(&p, pts[i]);
    }
    if (close) PathCloseFigure(&p);
    return p;
}

} // namespace tessel::testing
