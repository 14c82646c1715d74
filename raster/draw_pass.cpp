#include "raster/draw_pass.h"

#include <algorithm>
#include <vector>

#include "core/settings.h"
#include "raster/flatten.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace tessel {

namespace {

struct StylePens {
    Pen fill_edge, outline, gap, inner_line;
};

StylePens MakePens(const RenderSettings& rs) {
    const bool round = rs.round_corners;
    StylePens p;
    p.fill_edge = Pen{rs.hairline_fill_edge ? 0 : rs.outline_width, round, false};
    p.outline = Pen{rs.outline_width, round, false};
    p.gap = Pen{rs.inner_gap, round, true};
    p.inner_line = Pen{rs.inner_line, round, false};
    return p;
}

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
double CullMargin(const RenderSettings& rs) {
    double w = std::max({rs.outline_width, rs.inner_gap, rs.inner_line, 0});
    return (kMiterLimit * 0.5 + 1.0) * w + 4.0;
}

} // namespace

void SetUpSurfaces(MaskSet* masks, const RenderSettings& rs) {
    const StylePens pens = MakePens(rs);
    masks->fill.interior_sets = rs.style_group != 2;
    masks->outline.interior_sets = false;
    masks->fill.pen = pens.fill_edge;
    masks->outline.pen = pens.outline;
}

void DrawMasks(MaskSet* masks, const DevicePath& dp, const RenderSettings& rs) {
    ClearMask(&masks->fill);
    ClearMask(&masks->outline);
    ClearMask(&masks->extrusion);
    if (rs.style_group <= 0 || dp.count <= 0 || dp.points == nullptr || dp.type == nullptr) return;
    const int32_t group = std::min(rs.style_group, 3);

    Path path;
    PathBegin(&path);
    PolyDrawCompat(&path, dp.points, dp.type, dp.count, false);
    PathCloseFigure(&path);
    FlattenClip clip;
    clip.width = masks->fill.width;
    clip.height = masks->fill.height;
    clip.margin = CullMargin(rs);
    std::vector<FlatSubpath> subpaths;
    FlattenPath(path, clip, &subpaths);
    if (subpaths.empty()) return;

    const StylePens pens = MakePens(rs);
    const bool outline_drawn = group == 2 || group == 3 || (group == 1 && rs.extrusion_enabled);
    for (int32_t k = 0; k < 3; ++k) {
        masks->fill.pen = pens.fill_edge;
        masks->outline.pen = pens.outline;
        if (k == 1) {
            if (rs.inner_gap <= 0) continue;
            masks->fill.pen = masks->outline.pen = pens.gap;
        } else if (k == 2) {
            if (rs.inner_line <= 0) continue;
            masks->fill.pen = masks->outline.pen = pens.inner_line;
        }
        if (group == 1) {
            if (k == 0) StrokeAndFill(&masks->fill, subpaths);
        } else if (group == 2) {
            Stroke(&masks->fill, subpaths);
        } else {
            if (k == 0) StrokeAndFill(&masks->fill, subpaths);
            else if (rs.cut_solid) Stroke(&masks->fill, subpaths);
        }
        // No outline surface under style group 2: drawing there has no effect.
        if (outline_drawn) Stroke(&masks->outline, subpaths);
    }
}

} // namespace tessel
