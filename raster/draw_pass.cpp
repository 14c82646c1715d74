#include "raster/draw_pass.h"

#include <algorithm>
#include <vector>

#include "raster/flatten.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace tessel {

namespace {

// Stroke alone: sub-figures stay as the path leaves them, open ones keep their line ends.
void Stroke(MaskSurface* mask, const std::vector<FlatSubpath>& subpaths) {
    StrokeSubpaths(mask, subpaths, mask->pen, false);
}

// Stroke-and-fill: every sub-figure closed, the inside painted with the interior paint, then the band.
void StrokeAndFill(MaskSurface* mask, const std::vector<FlatSubpath>& subpaths) {
    FillSubpaths(mask, subpaths, mask->interior_sets);
    StrokeSubpaths(mask, subpaths, mask->pen, true);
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

void DrawMasks(MaskSet* masks, const DevicePath& dp, const DrawPlan& plan) {
    ClearMask(&masks->fill);
    ClearMask(&masks->outline);
    ClearMask(&masks->extrusion);
    if (plan.group == StyleGroup::kNone || dp.count <= 0 || dp.points == nullptr || dp.type == nullptr) return;

    Path path;
    PathBegin(&path);
    PolyDrawCompat(&path, dp.points, dp.type, dp.count, false);
    PathCloseFigure(&path);
    FlattenClip clip;
    clip.width = masks->fill.width;
    clip.height = masks->fill.height;
    clip.margin = CullMargin(plan);
    std::vector<FlatSubpath> subpaths;
    FlattenPath(path, clip, &subpaths);
    if (subpaths.empty()) return;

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
        switch (plan.group) {
        case StyleGroup::kSolid:
            if (k == 0) StrokeAndFill(&masks->fill, subpaths);
            break;
        case StyleGroup::kOutline: Stroke(&masks->fill, subpaths); break;
        case StyleGroup::kOutlineWithFill:
            if (k == 0) StrokeAndFill(&masks->fill, subpaths);
            else if (plan.cut_solid) Stroke(&masks->fill, subpaths);
            break;
        case StyleGroup::kNone: break;
        }
        // No outline surface under StyleGroup::kOutline: drawing there has no effect.
        if (plan.outline_drawn) Stroke(&masks->outline, subpaths);
    }
}

} // namespace tessel
