#include "raster/draw_pass.h"

#include <algorithm>

#include "raster/bits.h"
#include "raster/flatten.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace tessel {

namespace {

// Stroke alone: sub-figures stay as the path leaves them, open ones keep their line ends.
Err Stroke(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths) {
    return StrokeSubpaths(arena, mask, subpaths, mask->pen, false);
}

// Culling margin for far-away curves: a mitred join reaches at most kMiterLimit / 2 pen widths from its
// vertex, caps less; one more width and a few pixels keep clear of every rounding.
double CullMargin(const DrawPlan& plan) {
    const double w = std::max({plan.outline.width, plan.gap.width, plan.inner_line.width, 0});
    return (kMiterLimit * 0.5 + 1.0) * w + 4.0;
}

// Whether stroking FillMask (closing every sub-figure when close_fill) and OutlineMask (as the path
// leaves them) draws one band on two surfaces of one size: the same pen of some width, and no open
// sub-figure that only one of them would close.
bool SameBand(const MaskSurface& fill, const MaskSurface& outline, const FlatSubpaths& subpaths, bool close_fill) {
    const Pen& a = fill.pen;
    const Pen& b = outline.pen;
    if (a.width <= 0 || a.width != b.width || a.round != b.round || a.clears != b.clears) return false;
    if (!Drawable(fill) || !Drawable(outline) || fill.width != outline.width || fill.height != outline.height)
        return false;
    if (close_fill)
        for (const FlatSubpath& sp : subpaths)
            if (!sp.closed) return false;
    return true;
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
        // What this pass draws on FillMask: nothing, the band, or the inside and then the band.
        enum class OnFill { kNothing, kStroke, kStrokeAndFill } on_fill = OnFill::kNothing;
        switch (plan.group) {
        case StyleGroup::kSolid:
            if (k == 0) on_fill = OnFill::kStrokeAndFill;
            break;
        case StyleGroup::kOutline: on_fill = OnFill::kStroke; break;
        case StyleGroup::kOutlineWithFill:
            if (k == 0) on_fill = OnFill::kStrokeAndFill;
            else if (plan.cut_solid) on_fill = OnFill::kStroke;
            break;
        case StyleGroup::kNone: break;
        }
        Err err = kErrNone;
        if (on_fill == OnFill::kStrokeAndFill) err = FillSubpaths(arena, &masks->fill, subpaths, masks->fill.interior_sets);
        if (err != kErrNone) return err;
        // Stroke-and-fill closes every sub-figure, a stroke alone does not.
        const bool close_fill = on_fill == OnFill::kStrokeAndFill;
        if (on_fill != OnFill::kNothing && plan.outline_drawn &&
            SameBand(masks->fill, masks->outline, subpaths, close_fill)) {
            // The two masks take the very same band: its edges are built and filled once.
            err = StrokeSubpathsOnBoth(arena, &masks->fill, &masks->outline, subpaths, masks->fill.pen, close_fill);
        } else {
            if (on_fill != OnFill::kNothing)
                err = StrokeSubpaths(arena, &masks->fill, subpaths, masks->fill.pen, close_fill);
            // No outline surface under StyleGroup::kOutline: drawing there has no effect.
            if (err == kErrNone && plan.outline_drawn) err = Stroke(arena, &masks->outline, subpaths);
        }
        if (err != kErrNone) return err;
    }
    return kErrNone;
}

} // namespace tessel
