#include "raster/draw_pass.h"

#include <algorithm>

#include "raster/flatten.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace tessel {

namespace {

// Stroke alone: sub-figures stay as the path leaves them, open ones keep their line ends.
Err Stroke(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths) {
    return StrokeSubpaths(arena, mask, subpaths, mask->pen, false);
}

// Stroke-and-fill: every sub-figure closed, the inside painted with the interior paint, then the band.
Err StrokeAndFill(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths) {
    if (const Err err = FillSubpaths(arena, mask, subpaths, mask->interior_sets); err != kErrNone) return err;
    return StrokeSubpaths(arena, mask, subpaths, mask->pen, true);
}

// Culling margin for far-away curves: a mitred join reaches at most kMiterLimit / 2 pen widths from its
// vertex, caps less; one more width and a few pixels keep clear of every rounding.
double CullMargin(const DrawPlan& plan) {
    const double w = std::max({plan.outline.width, plan.gap.width, plan.inner_line.width, 0});
    return (kMiterLimit * 0.5 + 1.0) * w + 4.0;
}

} // namespace

void SetUpSurfaces(MaskSet* masks, const DrawPlan& plan) {
    masks->fill.interior_sets = plan.group != StyleGroup::kOutline;
    masks->outline.interior_sets = false;
    masks->fill.pen = plan.fill_edge;
    masks->outline.pen = plan.outline;
}

Err DrawMasks(Arena* arena, MaskSet* masks, const DevicePath& dp, const DrawPlan& plan) {
    ClearMask(&masks->fill);
    ClearMask(&masks->outline);
    ClearMask(&masks->extrusion);
    if (plan.group == StyleGroup::kNone || dp.count <= 0 || dp.points == nullptr || dp.type == nullptr)
        return kErrNone;

    const ArenaScope scope(arena);
    Path path;
    PathBegin(&path, arena);
    // Room for a verb and a point per DevicePath point and the closing verb; close flags add more.
    const size_t n = static_cast<size_t>(dp.count) + 2;
    if (!path.verbs.reserve(n) || !path.points.reserve(n)) return kErrOutOfMemory;
    if (const Err err = PolyDrawCompat(&path, dp.points, dp.type, dp.count, false); err != kErrNone) return err;
    if (const Err err = PathCloseFigure(&path); err != kErrNone) return err;
    FlattenClip clip;
    clip.width = masks->fill.width;
    clip.height = masks->fill.height;
    clip.margin = CullMargin(plan);
    FlatSubpaths subpaths(arena);
    if (const Err err = FlattenPath(path, clip, &subpaths); err != kErrNone) return err;
    if (subpaths.empty()) return kErrNone;

    for (int32_t k = 0; k < 3; ++k) {
        masks->fill.pen = plan.fill_edge;
        masks->outline.pen = plan.outline;
        if (k == 1) {
            if (plan.gap.width <= 0) continue;
            masks->fill.pen = masks->outline.pen = plan.gap;
        } else if (k == 2) {
            if (plan.inner_line.width <= 0) continue;
            masks->fill.pen = masks->outline.pen = plan.inner_line;
        }
        Err err = kErrNone;
        switch (plan.group) {
        case StyleGroup::kSolid:
            if (k == 0) err = StrokeAndFill(arena, &masks->fill, subpaths);
            break;
        case StyleGroup::kOutline: err = Stroke(arena, &masks->fill, subpaths); break;
        case StyleGroup::kOutlineWithFill:
            if (k == 0) err = StrokeAndFill(arena, &masks->fill, subpaths);
            else if (plan.cut_solid) err = Stroke(arena, &masks->fill, subpaths);
            break;
        case StyleGroup::kNone: break;
        }
        // No outline surface under StyleGroup::kOutline: drawing there has no effect.
        if (err == kErrNone && plan.outline_drawn) err = Stroke(arena, &masks->outline, subpaths);
        if (err != kErrNone) return err;
    }
    return kErrNone;
}

} // namespace tessel
