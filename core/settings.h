// RenderSettings: every parameter of one render call converted to render units.
//
// Supersampled pixels for what the rasterizer draws, output pixels for what the compositor shifts and
// blurs, radians (as sine and cosine) for angles, and colours as pixels of the render's depth with the
// opacity folded into alpha. Built once at the start of a render call by ReadRenderSettings; the
// pipeline hands each stage a small record of its own inputs made from it (render/plans.h), and no
// stage reads this record.
#pragma once

#include <cstdint>

#include "core/enums.h"

namespace tessel {

// The largest channel value of each depth (the host's PF_MAX_CHAN8 and PF_MAX_CHAN16; the compositor
// checks that they agree).
inline constexpr int32_t kMaxChannel8 = 255;
inline constexpr int32_t kMaxChannel16 = 32768;

// A colour in the render's depth: channels 0..255 for 8-bit renders, 0..32768 for 16-bit renders.
// Order alpha, red, green, blue, as in the host's pixels.
struct DepthPixel {
    int32_t alpha, red, green, blue;
};

// Exact constants of the conversions.
inline constexpr double kFixedToRadians = 2.663161090079238e-07; // nearest double to pi/180/65536
// 8-bit opacity factor: the double just above 2.55 (bit pattern 0x4004666666666667), so that
// transparency 0 gives 255 and not 254.
double OpacityFactor8();

// Alpha 0..MAX from a transparency in percent: min(MAX, truncate((100 - t) * factor)), with factor
// OpacityFactor8() for 8-bit and 327.68 for 16-bit renders. A transparency outside 0..100 gives an alpha
// clamped into 0..MAX.
int32_t OpacityFromTransparency(double transparency, bool deep);

struct FillSettings {
    FillType type = kFillOneColor; // fill popup item (kFillTexture: texture layer)
    DepthPixel color[4] = {};      // colours 1..4, alpha = the group's opacity
    int32_t alpha = 0;             // the group's opacity, 0..MAX
    double dir_sin = 0.0, dir_cos = 1.0;
    int32_t texture_index = 0;     // parameter index of the texture layer
};

// Units in the names: _ss supersampled pixels (what the masks are drawn in), _px output pixels (the
// frame being rendered), _full_px pixels of the full-size layer (user values before the host's
// downsampling), _fraction a fraction 0..1.
struct RenderSettings {
    // Scale.
    bool deep = false;          // 16-bit pixels
    int32_t ss_per_px = 1;      // supersampling factor s: 8 at high quality, else 1
    // Supersampled pixels per full-size layer pixel: s times the downsample ratios, and their geometric
    // mean (for widths, which have no direction).
    double ss_per_full_px_x = 1, ss_per_full_px_y = 1, ss_per_full_px = 1;
    int32_t max_channel = kMaxChannel8; // kMaxChannel8 or kMaxChannel16

    // Figure (the anchor is not yet turned back here).
    uint32_t mask_path_id = 0;                // "Figure Path", 0: none
    StandardFigure standard_figure = kFigureWowStar;
    double center_x_ss = 0, center_y_ss = 0;  // "Center" * s
    double width_ss = 0, height_ss = 0;       // sizes * ss_per_full_px_x, * ss_per_full_px_y
    double box_round_ss = 0;                  // "Box Round Size" * ss_per_full_px_x
    int32_t star_nodes = 5;
    double star_internal_fraction = 0.25;     // "Star Internal Size" percent * 0.005
    double anchor_x_ss = 0, anchor_y_ss = 0;  // "Callout Anchor" * s (unturned)
    double callout_width_ss = 0;              // "Callout Width" * ss_per_full_px_x
    double rot_sin = 0, rot_cos = 1;

    // Drawing style.
    bool base_layer = false;
    Style style = kStyleOutlineOverWideFill;  // raw popup item
    StyleGroup style_group = StyleGroup::kOutlineWithFill;
    bool outline_under_fill = false;          // kStyleOutlineUnderFill
    bool hairline_fill_edge = false;          // kStyleOutlineOverFill or kStyleOutlineUnderFill
    bool round_corners = true;
    bool cut_solid = false;
    int32_t outline_width_ss = 0;             // Wo
    int32_t inner_gap_ss = 0;                 // G
    int32_t inner_line_ss = 0;                // L
    double blurriness_full_px = 0;
    bool blur_enabled = false;

    // Fills: solid, outline, extrusion.
    FillSettings solid, outline, extrusion;

    // Extrusion.
    int32_t extrude_dx_ss = 0, extrude_dy_ss = 0;
    bool extrusion_enabled = false;
    double cover_press_fraction = 0;          // 0 for StyleGroup::kOutline

    // Shadow.
    DepthPixel shadow_color = {};
    int32_t shadow_dx_px = 0, shadow_dy_px = 0;
    double shadow_blurriness_full_px = 0;
    bool shadow_enabled = false;

    // Glow.
    DepthPixel glow_color = {};
    double glow_radius_full_px = 0;
    bool glow_enabled = false;
};

// Texture conditions: whether the pipeline checks out each texture layer.
bool SolidTextureNeeded(const RenderSettings& rs);
bool OutlineTextureNeeded(const RenderSettings& rs);
bool ExtrusionTextureNeeded(const RenderSettings& rs);

// Under Style "Outline": the solid fill takes the outline fill's type, colours, direction and texture.
void ApplyOutlineSubstitution(RenderSettings* rs);

} // namespace tessel
