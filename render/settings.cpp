#include "render/settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/convert.h"
#include "core/param_indices.h"
#include "core/trig.h"

namespace tessel {

// ---- constants ----------------------------------------------------------------------------------

namespace {

constexpr double kStarInternalScale = 0.005; // percent to the star's internal radius fraction
constexpr double kPercent = 0.01;
constexpr double kBlurThreshold = 0.01;      // "Blurriness" from which the figure itself is blurred
constexpr int32_t kSupersampleHigh = 8;

// ---- parameter access ---------------------------------------------------------------------------
// A missing record leaves the field at its zero value: the pipeline refuses such arrays before it
// gets here, but the read-in itself must never dereference null.

const PF_ParamDef* Param(const PF_ParamDef* const* params, int index) {
    return params ? params[index] : nullptr;
}

double FixedParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p ? p->u.fd.value / kFixedOne : 0.0;
}

// Angle in radians from the fixed-point degrees.
double AngleParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p ? p->u.ad.value * kFixedToRadians : 0.0;
}

int32_t PopupParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p ? p->u.pd.value : 0;
}

int32_t SliderParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p ? p->u.sd.value : 0;
}

bool CheckboxParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p && p->u.bd.value != 0;
}

PF_Pixel ColorParam(const PF_ParamDef* const* params, int index) {
    const PF_ParamDef* p = Param(params, index);
    return p ? p->u.cd.value : PF_Pixel{};
}

void PointParam(const PF_ParamDef* const* params, int index, double* x, double* y) {
    const PF_ParamDef* p = Param(params, index);
    *x = p ? p->u.td.x_value / kFixedOne : 0.0;
    *y = p ? p->u.td.y_value / kFixedOne : 0.0;
}

// A downsample factor as a ratio; a zero denominator, a numerator of 0 or less, or a numerator above the
// denominator (an upsampling factor, which a host never hands out) means full size. Sizes would
// otherwise grow with the factor without limit.
double DownsampleRatio(PF_RationalScale f) {
    if (f.den == 0 || f.num <= 0 || static_cast<uint32_t>(f.num) > f.den) return 1.0;
    return static_cast<double>(f.num) / static_cast<double>(f.den);
}

// Outline, gap and line widths: pixels times k, rounded, in supersampled pixels; below 0 counts as 0.
int32_t WidthParam(const PF_ParamDef* const* params, int index, double k) {
    return std::max(0, RoundToInt32(FixedParam(params, index) * k));
}

// Pixel distances read as doubles; a negative one counts as 0 so no radius turns negative.
double DistanceParam(const PF_ParamDef* const* params, int index) {
    return std::max(0.0, FixedParam(params, index));
}

void ReadFillColors(const PF_ParamDef* const* params, int first_color, int32_t alpha, bool deep,
                    FillSettings* fill) {
    fill->alpha = alpha;
    for (int i = 0; i < 4; ++i) fill->color[i] = ColorToDepth(ColorParam(params, first_color + i), alpha, deep);
}

} // namespace

// ---- conversions --------------------------------------------------------------------------------

DepthPixel ColorToDepth(PF_Pixel c, int32_t alpha, bool deep) {
    if (!deep) return DepthPixel{alpha, c.red, c.green, c.blue};
    auto to16 = [](int32_t v) { return (v * kMaxChannel16 + 128) / kMaxChannel8; };
    return DepthPixel{alpha, to16(c.red), to16(c.green), to16(c.blue)};
}

// ---- read-in ------------------------------------------------------------------------------------

RenderSettings ReadRenderSettings(const PF_ParamDef* const* params, const PF_InData& in_data, bool deep) {
    RenderSettings rs;
    const auto* P = params;

    // 1. Scale.
    rs.deep = deep;
    rs.max_channel = deep ? kMaxChannel16 : kMaxChannel8;
    rs.ss_per_px = in_data.quality == PF_Quality_HI ? kSupersampleHigh : 1;
    const double s = rs.ss_per_px;
    rs.ss_per_full_px_x = s * DownsampleRatio(in_data.downsample_x);
    rs.ss_per_full_px_y = s * DownsampleRatio(in_data.downsample_y);
    rs.ss_per_full_px = std::sqrt(rs.ss_per_full_px_x * rs.ss_per_full_px_y);

    // 2. Style. A style below 1 belongs to no group and draws nothing; above 5 it counts as the
    // outline-with-fill group, never as an index into a table.
    rs.style = static_cast<Style>(PopupParam(P, kParamStyle));
    rs.style_group = rs.style < kStyleSolid      ? StyleGroup::kNone
                     : rs.style == kStyleSolid   ? StyleGroup::kSolid
                     : rs.style == kStyleOutline ? StyleGroup::kOutline
                                                 : StyleGroup::kOutlineWithFill;
    rs.outline_under_fill = rs.style == kStyleOutlineUnderFill;
    rs.hairline_fill_edge = rs.style == kStyleOutlineOverFill || rs.style == kStyleOutlineUnderFill;

    // 3. Extrusion: offset, enabled flag, fill direction, cover press, fill type.
    {
        const double d = FixedParam(P, kParamExtrudeDistance);
        const double a = AngleParam(P, kParamExtrudeDirection);
        if (d > 0) {
            rs.extrude_dx_ss = TruncToInt32(Sin(a) * d * rs.ss_per_full_px_x);
            // -truncate(v) == truncate(-v); negating the double keeps the saturated value in range.
            rs.extrude_dy_ss = TruncToInt32(-(Cos(a) * d * rs.ss_per_full_px_y));
            const double r = AngleParam(P, kParamExtrudeFillRotation);
            const double dir = std::numbers::pi / 2 - a - r;
            rs.extrusion.dir_sin = Sin(dir);
            rs.extrusion.dir_cos = Cos(dir);
        } else {
            rs.extrusion.dir_sin = 1.0;
            rs.extrusion.dir_cos = 0.0;
        }
        rs.extrusion_enabled = d > 0 && (rs.extrude_dx_ss != 0 || rs.extrude_dy_ss != 0);
        // The press is a fraction of the sweep; kept within 0..1 so a value beyond the slider's range
        // cannot place the face past the end of the extrusion.
        rs.cover_press_fraction =
            rs.style_group == StyleGroup::kOutline
                ? 0.0
                : std::clamp(FixedParam(P, kParamExtrudeCoverPress) * kPercent, 0.0, 1.0);
        rs.extrusion.type = static_cast<FillType>(PopupParam(P, kParamExtrudeFill));
        rs.extrusion.texture_index = kParamExtrudeTextureLayer;
    }

    // 4. Shadow.
    {
        const int32_t alpha = OpacityFromTransparency(FixedParam(P, kParamShadowTransparency), deep);
        rs.shadow_color = ColorToDepth(ColorParam(P, kParamShadowColor), alpha, deep);
        if (alpha > 0) {
            const double d = FixedParam(P, kParamShadowDistance);
            const double a = AngleParam(P, kParamShadowDirection);
            rs.shadow_dx_px = TruncToInt32(Sin(a) * d * rs.ss_per_full_px_x / s);
            rs.shadow_dy_px = TruncToInt32(-(Cos(a) * d * rs.ss_per_full_px_y / s));
            rs.shadow_blurriness_full_px = DistanceParam(P, kParamShadowBlurriness);
        }
        rs.shadow_enabled = alpha > 0 && (rs.shadow_dx_px != 0 || rs.shadow_dy_px != 0);
    }

    // 5. Glow.
    {
        const int32_t alpha = OpacityFromTransparency(FixedParam(P, kParamGlowTransparency), deep);
        rs.glow_color = ColorToDepth(ColorParam(P, kParamGlowColor), alpha, deep);
        rs.glow_radius_full_px = alpha > 0 ? DistanceParam(P, kParamGlowRadius) : 0.0;
        rs.glow_enabled = alpha > 0 && rs.glow_radius_full_px > 0;
    }

    // 6. The twelve fill colours, alpha from each group's transparency.
    ReadFillColors(P, kParamOutlineColor1,
                   OpacityFromTransparency(FixedParam(P, kParamOutlineFillTransparency), deep), deep, &rs.outline);
    ReadFillColors(P, kParamSolidColor1,
                   OpacityFromTransparency(FixedParam(P, kParamSolidFillTransparency), deep), deep, &rs.solid);
    ReadFillColors(P, kParamExtrudeColor1,
                   OpacityFromTransparency(FixedParam(P, kParamExtrudeFillTransparency), deep), deep,
                   &rs.extrusion);

    // 7. Solid and outline fill types and directions.
    {
        rs.solid.type = static_cast<FillType>(PopupParam(P, kParamSolidFill));
        const double a = AngleParam(P, kParamSolidFillDirection);
        rs.solid.dir_sin = Sin(a);
        rs.solid.dir_cos = Cos(a);
        rs.solid.texture_index = kParamSolidTextureLayer;
    }
    {
        rs.outline.type = static_cast<FillType>(PopupParam(P, kParamOutlineFill));
        const double a = AngleParam(P, kParamOutlineFillDirection);
        rs.outline.dir_sin = Sin(a);
        rs.outline.dir_cos = Cos(a);
        rs.outline.texture_index = kParamOutlineTextureLayer;
    }

    // 8. Outline widths, none for the solid style (or no style); the gap stays inside the outline and
    // the inner line inside the gap.
    if (rs.style_group == StyleGroup::kOutline || rs.style_group == StyleGroup::kOutlineWithFill) {
        rs.outline_width_ss = WidthParam(P, kParamOutlineWidth, rs.ss_per_full_px);
        rs.inner_gap_ss = WidthParam(P, kParamOutlineInnerGap, rs.ss_per_full_px);
        rs.inner_line_ss = WidthParam(P, kParamOutlineInnerLine, rs.ss_per_full_px);
        if (rs.inner_gap_ss >= rs.outline_width_ss && rs.outline_width_ss > 0) rs.inner_gap_ss = rs.outline_width_ss - 1;
        if (rs.inner_line_ss >= rs.inner_gap_ss && rs.inner_gap_ss > 0) rs.inner_line_ss = rs.inner_gap_ss - 1;
    }

    // 9. Blurriness and the mask path.
    rs.blurriness_full_px = DistanceParam(P, kParamBlurriness);
    rs.blur_enabled = rs.blurriness_full_px >= kBlurThreshold;
    {
        const PF_ParamDef* p = Param(P, kParamFigurePath);
        rs.mask_path_id = p ? p->u.path_d.path_id : 0;
    }

    // 10. Figure and rasterizer fields. Points are pixels of the frame being rendered (times s alone);
    // sizes are full-resolution pixels (times sx or sy).
    rs.base_layer = CheckboxParam(P, kParamBaseLayer);
    rs.standard_figure = static_cast<StandardFigure>(PopupParam(P, kParamStandardFigure));
    PointParam(P, kParamCenter, &rs.center_x_ss, &rs.center_y_ss);
    rs.center_x_ss *= s;
    rs.center_y_ss *= s;
    rs.width_ss = FixedParam(P, kParamHorizontalSize) * rs.ss_per_full_px_x;
    rs.height_ss = FixedParam(P, kParamVerticalSize) * rs.ss_per_full_px_y;
    rs.box_round_ss = FixedParam(P, kParamBoxRoundSize) * rs.ss_per_full_px_x;
    rs.star_nodes = SliderParam(P, kParamStarNodeCount);
    rs.star_internal_fraction = FixedParam(P, kParamStarInternalSize) * kStarInternalScale;
    PointParam(P, kParamCalloutAnchor, &rs.anchor_x_ss, &rs.anchor_y_ss);
    rs.anchor_x_ss *= s;
    rs.anchor_y_ss *= s;
    rs.callout_width_ss = FixedParam(P, kParamCalloutWidth) * rs.ss_per_full_px_x;
    {
        const double r = AngleParam(P, kParamRotation);
        rs.rot_sin = Sin(r);
        rs.rot_cos = Cos(r);
    }
    rs.round_corners = CheckboxParam(P, kParamRasterization);
    rs.cut_solid = CheckboxParam(P, kParamOutlineGap);
    return rs;
}

} // namespace tessel
