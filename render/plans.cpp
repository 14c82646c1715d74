/*
 * Turns the RenderSettings of one render call into the small records each stage takes: the
 * figure's geometry, the pens and style flags of the draw pass, the extrusion sweep, the coverage
 * scale, the composite flags and the blur input. Each builder only copies fields or derives a flag
 * from the style group. None keeps state, so they may run in any order on the same settings.
 * ComputeBlurRadii converts blur amounts from full-size layer pixels to output pixels through
 * ScaledRadius, and BlurInputOf bundles those radii with the shadow offset and the shadow and glow
 * colours.
 */
#include "render/plans.h"

#include "core/convert.h"

namespace tessel {

namespace {

// Radius in output pixels of a blur amount in full-size layer pixels: scaled by the host's downsampling
// (ss_per_full_px / s) and rounded up; never negative.
int64_t ScaledRadius(double amount_full_px, double ss_per_full_px, double ss_per_px) {
    // Example: 3 full-size pixels at half-size downsampling in high quality gives ss_per_full_px 8
    // * 0.5 = 4 and ss_per_px 8, so 3 * 4 / 8 = 1.5, rounded up to a radius of 2.
    const int32_t r = CeilToInt32(amount_full_px * ss_per_full_px / ss_per_px);
    return r > 0 ? r : 0;
}

} // namespace

FigureInput FigureInputOf(const RenderSettings& rs) {
    FigureInput in;
    in.figure = rs.standard_figure;
    in.center_x_ss = rs.center_x_ss;
    in.center_y_ss = rs.center_y_ss;
    in.width_ss = rs.width_ss;
    in.height_ss = rs.height_ss;
    in.rot_sin = rs.rot_sin;
    in.rot_cos = rs.rot_cos;
    in.anchor_x_ss = rs.anchor_x_ss;
    in.anchor_y_ss = rs.anchor_y_ss;
    in.box_round_ss = rs.box_round_ss;
    in.star_nodes = rs.star_nodes;
    in.star_internal_fraction = rs.star_internal_fraction;
    in.callout_width_ss = rs.callout_width_ss;
    return in;
}

DrawPlan DrawPlanOf(const RenderSettings& rs) {
    const bool round = rs.round_corners;
    DrawPlan p;
    p.group = rs.style_group;
    // With a hairline fill edge (the outline-over-fill and outline-under-fill styles), the pen at
    // the fill's edge gets width 0 instead of the outline width.
    p.fill_edge = Pen{rs.hairline_fill_edge ? 0 : rs.outline_width_ss, round, false};
    p.outline = Pen{rs.outline_width_ss, round, false};
    p.gap = Pen{rs.inner_gap_ss, round, true};
    p.inner_line = Pen{rs.inner_line_ss, round, false};
    // The outline is drawn for both outline groups, and for the solid group only when an extrusion
    // is on; the none group never draws it.
    p.outline_drawn = rs.style_group == StyleGroup::kOutline || rs.style_group == StyleGroup::kOutlineWithFill ||
                      (rs.style_group == StyleGroup::kSolid && rs.extrusion_enabled);
    p.cut_solid = rs.cut_solid;
    return p;
}

SweepPlan SweepPlanOf(const RenderSettings& rs) {
    SweepPlan p;
    p.dx_ss = rs.extrude_dx_ss;
    p.dy_ss = rs.extrude_dy_ss;
    p.press_fraction = rs.cover_press_fraction;
    // Only the plain outline style sweeps the fill along the extrusion.
    p.sweep_fill = rs.style_group == StyleGroup::kOutline;
    p.outline_under_fill = rs.outline_under_fill;
    return p;
}

CoveragePlan CoveragePlanOf(const RenderSettings& rs) {
    CoveragePlan p;
    p.ss_per_px = rs.ss_per_px;
    // Every group but solid counts as using the outline, the none group included.
    p.outline_in_use = rs.style_group != StyleGroup::kSolid;
    p.extrusion_in_use = rs.extrusion_enabled;
    return p;
}

CompositePlan CompositePlanOf(const RenderSettings& rs) {
    CompositePlan p;
    p.deep = rs.deep;
    p.evaluate_outline = rs.style_group == StyleGroup::kOutlineWithFill;
    return p;
}

BlurRadii ComputeBlurRadii(const RenderSettings& rs) {
    const double s = rs.ss_per_px;
    BlurRadii r;
    // The figure's own radii keep the values BlurRadii starts with unless Blurriness is above 0.
    // Shadow and glow radii are always computed, and come out 0 when the read-in left their
    // amounts at 0.
    if (rs.blurriness_full_px > 0) {
        r.blur_x_px = ScaledRadius(rs.blurriness_full_px, rs.ss_per_full_px_x, s);
        r.blur_y_px = ScaledRadius(rs.blurriness_full_px, rs.ss_per_full_px_y, s);
    }
    r.shadow_x_px = ScaledRadius(rs.shadow_blurriness_full_px, rs.ss_per_full_px_x, s);
    r.shadow_y_px = ScaledRadius(rs.shadow_blurriness_full_px, rs.ss_per_full_px_y, s);
    r.glow_x_px = ScaledRadius(rs.glow_radius_full_px, rs.ss_per_full_px_x, s);
    r.glow_y_px = ScaledRadius(rs.glow_radius_full_px, rs.ss_per_full_px_y, s);
    return r;
}

BlurInput BlurInputOf(const RenderSettings& rs) {
    BlurInput in;
    in.deep = rs.deep;
    // The radii are derived from the same settings, so this record and a direct ComputeBlurRadii
    // call always agree.
    in.radii = ComputeBlurRadii(rs);
    in.shadow_dx_px = rs.shadow_dx_px;
    in.shadow_dy_px = rs.shadow_dy_px;
    in.shadow_color = rs.shadow_color;
    in.glow_color = rs.glow_color;
    return in;
}

} // namespace tessel
