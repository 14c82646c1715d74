// RenderSettings: every parameter of one render call converted to render units.
//
// Supersampled pixels for what the rasterizer draws, output pixels for what the compositor shifts and
// blurs, radians (as sine and cosine) for angles, and colours as pixels of the render's depth with the
// opacity folded into alpha. Built once at the start of a render call by ReadRenderSettings; every
// later stage reads this record and nothing else of the parameters (texture layers apart).
#pragma once

#include <cstdint>

namespace tessel {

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
    int32_t type = 1;            // fill popup item 1..10 (10: texture layer)
    DepthPixel color[4] = {};    // colours 1..4, alpha = the group's opacity
    int32_t alpha = 0;           // the group's opacity, 0..MAX
    double dir_sin = 0.0, dir_cos = 1.0;
    int32_t texture_index = 0;   // parameter index of the texture layer
};

struct RenderSettings {
    // Scale.
    bool deep = false;  // 16-bit pixels
    int32_t s = 1;      // supersampling factor, 8 at high quality
    double sx = 1, sy = 1, k = 1; // s times the downsample ratios; k = sqrt(sx * sy)
    int32_t max_channel = 255;    // 255 or 32768

    // Figure (supersampled device units; the anchor is not yet turned back here).
    uint32_t mask_path_id = 0;      // "Figure Path", 0: none
    int32_t standard_figure = 6;    // popup item 1..12
    double cx = 0, cy = 0;          // centre * s
    double w = 0, h = 0;            // sizes * sx, * sy
    double box_round = 0;           // "Box Round Size" * sx
    int32_t star_nodes = 5;
    double star_internal = 0.25;    // percent * 0.005
    double anchor_x = 0, anchor_y = 0; // "Callout Anchor" * s (unturned)
    double callout_width = 0;       // * sx
    double rot_sin = 0, rot_cos = 1;

    // Drawing style.
    bool base_layer = false;
    int32_t style = 3;              // raw popup item
    int32_t style_group = 3;        // min(style, 3); 0 when style < 1 (draws nothing)
    bool outline_under_fill = false;
    bool hairline_fill_edge = false; // style 4 or 5
    bool round_corners = true;
    bool cut_solid = false;
    int32_t outline_width = 0;      // Wo, supersampled pixels
    int32_t inner_gap = 0;          // G
    int32_t inner_line = 0;         // L
    double blurriness = 0;          // output pixels, unscaled
    bool blur_enabled = false;

    // Fills: solid, outline, extrusion.
    FillSettings solid, outline, extrusion;

    // Extrusion.
    int32_t extrude_dx = 0, extrude_dy = 0; // supersampled pixels
    bool extrusion_enabled = false;
    double cover_press = 0;                 // fraction 0..1; 0 for style group 2

    // Shadow.
    DepthPixel shadow_color = {};
    int32_t shadow_dx = 0, shadow_dy = 0;   // output pixels
    double shadow_blurriness = 0;
    bool shadow_enabled = false;

    // Glow.
    DepthPixel glow_color = {};
    double glow_radius = 0;
    bool glow_enabled = false;
};

// Texture conditions: whether the pipeline checks out each texture layer.
bool SolidTextureNeeded(const RenderSettings& rs);
bool OutlineTextureNeeded(const RenderSettings& rs);
bool ExtrusionTextureNeeded(const RenderSettings& rs);

// Under Style "Outline": the solid fill takes the outline fill's type, colours, direction and texture.
void ApplyOutlineSubstitution(RenderSettings* rs);

} // namespace tessel
