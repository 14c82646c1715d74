#include "raster/coverage.h"

#include <algorithm>

#include "raster/bits.h"

namespace tessel {

void BuildPopcountTable(PopcountTable* table) {
    for (int32_t i = 0; i < 256; ++i) {
        int32_t n = 0;
        for (int32_t b = i; b != 0; b >>= 1) n += b & 1;
        table->count[i] = n;
    }
}

void SeparateMasks(MaskSet* masks, bool outline_under_fill) {
    MaskSurface& fill = masks->fill;
    MaskSurface& outline = masks->outline;
    if (fill.bits == nullptr || outline.bits == nullptr || DirtyEmpty(fill) || DirtyEmpty(outline)) return;
    // Outside either dirty box one of the two planes is zero, and an AND-NOT changes nothing there.
    int32_t top = std::max(fill.dirty_top, outline.dirty_top);
    int32_t bottom = std::min(fill.dirty_bottom, outline.dirty_bottom);
    int32_t left = std::max(fill.dirty_left, outline.dirty_left);
    int32_t right = std::min(fill.dirty_right, outline.dirty_right);
    if (top >= bottom || left >= right) return;
    int64_t b0 = left >> 3;
    int64_t b1 = std::min<int64_t>((static_cast<int64_t>(right) + 7) >> 3, fill.row_bytes);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* f = MaskRow(fill, y);
        uint8_t* o = MaskRow(outline, y);
        if (outline_under_fill) {
            for (int64_t k = b0; k < b1; ++k) o[k] = static_cast<uint8_t>(o[k] & ~f[k]);
        } else {
            for (int64_t k = b0; k < b1; ++k) f[k] = static_cast<uint8_t>(f[k] & ~o[k]);
        }
    }
}

CoverageMaps MakeCoverageMaps(const MaskSet& masks, const CoveragePlan& plan, const PopcountTable* table,
                              int32_t W, int32_t H) {
    CoverageMaps maps;
    maps.fill = masks.fill.bits;
    maps.outline = masks.outline.bits;
    maps.extrusion = masks.extrusion.bits;
    maps.row_bytes = masks.fill.row_bytes;
    maps.s = plan.ss_per_px;
    maps.W = W;
    maps.H = H;
    maps.outline_in_use = plan.outline_in_use;
    maps.extrusion_in_use = plan.extrusion_in_use;
    maps.popcount = table;

    // Reach: the union of the dirty boxes of the planes in use, in output pixels.
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    auto add = [&](const MaskSurface& m, bool used) {
        if (!used || m.bits == nullptr || DirtyEmpty(m)) return;
        l = std::min<int64_t>(l, m.dirty_left);
        t = std::min<int64_t>(t, m.dirty_top);
        r = std::max<int64_t>(r, m.dirty_right);
        b = std::max<int64_t>(b, m.dirty_bottom);
    };
    add(masks.fill, true);
    add(masks.outline, maps.outline_in_use);
    add(masks.extrusion, maps.extrusion_in_use);
    if (l < r && t < b && plan.ss_per_px > 0) {
        int64_t s = plan.ss_per_px;
        maps.reach_left = static_cast<int32_t>(std::clamp<int64_t>(l / s, 0, W));
        maps.reach_top = static_cast<int32_t>(std::clamp<int64_t>(t / s, 0, H));
        maps.reach_right = static_cast<int32_t>(std::clamp<int64_t>((r + s - 1) / s, 0, W));
        maps.reach_bottom = static_cast<int32_t>(std::clamp<int64_t>((b + s - 1) / s, 0, H));
    }
    return maps;
}

int32_t CoverageAt(const CoverageMaps& maps, const uint8_t* plane, int32_t x, int32_t y) {
    if (plane == nullptr) return 0;
    if (plane == maps.outline && !maps.outline_in_use) return 0;
    if (plane == maps.extrusion && !maps.extrusion_in_use) return 0;
    const int64_t R = maps.row_bytes;
    if (maps.s == 8) {
        const int32_t* T = maps.popcount->count;
        const uint8_t* p = plane + static_cast<int64_t>(8) * y * R + x;
        return T[p[0]] + T[p[R]] + T[p[2 * R]] + T[p[3 * R]] + T[p[4 * R]] + T[p[5 * R]] + T[p[6 * R]] +
               T[p[7 * R]];
    }
    if (maps.s == 1) {
        uint8_t byte = plane[static_cast<int64_t>(y) * R + (x >> 3)];
        return (byte >> (7 - (x & 7))) & 1 ? 64 : 0;
    }
    // Any other factor: the covered fraction of the s x s block, scaled to 0..64.
    int64_t s = maps.s, n = 0;
    for (int64_t j = 0; j < s; ++j) {
        const uint8_t* row = plane + (s * y + j) * R;
        for (int64_t i = 0; i < s; ++i) {
            int64_t px = s * x + i;
            n += (row[px >> 3] >> (7 - (px & 7))) & 1;
        }
    }
    return static_cast<int32_t>(n * 64 / (s * s));
}

} // namespace tessel
