/*
 * Clears the overlap between the fill and outline masks and packs the masks into the CoverageMaps
 * record the compositor reads. That record holds the bit pointers, the row stride, the
 * supersampling factor, the in-use flags and a reach box in output pixels. MakeCoverageMaps reads
 * only the masks' dirty boxes, never their bits.
 */
#include "raster/coverage.h"

#include <algorithm>

#include "raster/bit_lanes.h"
#include "raster/bits.h"

namespace tessel {

void SeparateMasks(MaskSet* masks, bool outline_under_fill) {
    MaskSurface& fill = masks->fill;
    MaskSurface& outline = masks->outline;
    // A missing or empty plane leaves nothing to remove, so it returns before touching any row.
    if (fill.bits == nullptr || outline.bits == nullptr || DirtyEmpty(fill) || DirtyEmpty(outline)) return;
    // Outside either dirty box one of the two planes is zero, and an AND-NOT changes nothing there.
    int32_t top = std::max(fill.dirty_top, outline.dirty_top);
    int32_t bottom = std::min(fill.dirty_bottom, outline.dirty_bottom);
    int32_t left = std::max(fill.dirty_left, outline.dirty_left);
    int32_t right = std::min(fill.dirty_right, outline.dirty_right);
    if (top >= bottom || left >= right) return;
    int64_t b0 = left >> 3;
    // Whole bytes: left 13, right 30 gives bytes [1, 4). Bits of byte b0 left of `left` lie
    // outside one plane's dirty box, where that plane is zero, so the AND-NOT leaves them
    // unchanged.
    int64_t b1 = std::min<int64_t>((static_cast<int64_t>(right) + 7) >> 3, fill.row_bytes);
    if (b0 >= b1) return;
    // The wide lanes are used only for rows of at least 64 bytes, and only when WideLanes allows
    // them.
    const bool wide = b1 - b0 >= 64 && WideLanes();
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* f = MaskRow(fill, y);
        uint8_t* o = MaskRow(outline, y);
        // outline_under_fill makes outline the destination and fill the source; otherwise fill
        // loses the outline's pixels.
        uint8_t* d = outline_under_fill ? o : f;
        const uint8_t* s = outline_under_fill ? f : o;
        if (wide) AndNotBytesWide(d + b0, s + b0, b1 - b0);
        else AndNotBytesBase(d + b0, s + b0, b1 - b0);
    }
}

CoverageMaps MakeCoverageMaps(const MaskSet& masks, const CoveragePlan& plan, int32_t W, int32_t H) {
    CoverageMaps maps;
    maps.fill = masks.fill.bits;
    maps.outline = masks.outline.bits;
    maps.extrusion = masks.extrusion.bits;
    maps.row_bytes = masks.fill.row_bytes;
    maps.ss_per_px = plan.ss_per_px;
    maps.width_px = W;
    maps.height_px = H;
    maps.outline_in_use = plan.outline_in_use;
    maps.extrusion_in_use = plan.extrusion_in_use;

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
    // With no plane in use holding bits, the sentinels fail this test and the reach keeps
    // CoverageMaps' defaults.
    if (l < r && t < b && plan.ss_per_px > 0) {
        int64_t s = plan.ss_per_px;
        // Left and top round down, right and bottom round up, all clamped to the frame: s = 4 and
        // dirty x in [5, 14) give pixels [1, 4).
        maps.reach_left = static_cast<int32_t>(std::clamp<int64_t>(l / s, 0, W));
        maps.reach_top = static_cast<int32_t>(std::clamp<int64_t>(t / s, 0, H));
        maps.reach_right = static_cast<int32_t>(std::clamp<int64_t>((r + s - 1) / s, 0, W));
        maps.reach_bottom = static_cast<int32_t>(std::clamp<int64_t>((b + s - 1) / s, 0, H));
    }
    return maps;
}

} // namespace tessel
