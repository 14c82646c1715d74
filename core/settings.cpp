/*
 * Turns read settings into render values: an alpha from a transparency percentage at either depth,
 * which layers need a texture given the style group and fill types, and, for the outline-only
 * style, the outline's fill copied into the solid fill.
 */
#include "core/settings.h"

#include <algorithm>
#include <bit>

#include "core/convert.h"
#include "core/enums.h"

namespace tessel {

namespace {

// Transparency 25 at 16 bits gives (100 - 25) * 327.68 = 24576.
constexpr double kOpacityFactor16 = 327.68; // 32768 / 100

} // namespace

double OpacityFactor8() { return std::bit_cast<double>(uint64_t{0x4004666666666667}); }

int32_t OpacityFromTransparency(double transparency, bool deep) {
    // Transparencies outside 0..100 (a host that does not clamp) give alphas clamped into 0..MAX.
    if (deep) return std::clamp(TruncToInt32((100.0 - transparency) * kOpacityFactor16), 0, kMaxChannel16);
    // Truncation comes before clamping, so transparency 150 gives a negative product and alpha 0.
    return std::clamp(TruncToInt32((100.0 - transparency) * OpacityFactor8()), 0, kMaxChannel8);
}

bool SolidTextureNeeded(const RenderSettings& rs) {
    return (rs.style_group == StyleGroup::kSolid || rs.style_group == StyleGroup::kOutlineWithFill) && rs.solid.type == kFillTexture;
}

bool OutlineTextureNeeded(const RenderSettings& rs) {
    return (rs.style_group == StyleGroup::kOutline || rs.style_group == StyleGroup::kOutlineWithFill) && rs.outline.type == kFillTexture;
}

bool ExtrusionTextureNeeded(const RenderSettings& rs) {
    return rs.extrusion_enabled && rs.extrusion.type == kFillTexture;
}

// Only the outline-only group is changed; a null pointer or any other group leaves the settings as
// they are.
void ApplyOutlineSubstitution(RenderSettings* rs) {
    if (!rs || rs->style_group != StyleGroup::kOutline) return;
    rs->solid.type = rs->outline.type;
    for (int i = 0; i < 4; ++i) rs->solid.color[i] = rs->outline.color[i];
    rs->solid.alpha = rs->outline.alpha;
    rs->solid.dir_sin = rs->outline.dir_sin;
    rs->solid.dir_cos = rs->outline.dir_cos;
    rs->solid.texture_index = rs->outline.texture_index;
}

} // namespace tessel
