// Reading the parameters of a render call into RenderSettings.
#pragma once

#include "core/settings.h"
#include "hostapi/pf_effect.h"

namespace tessel {

// A colour parameter in the render's depth with the given alpha (the stored alpha byte is ignored).
// 16-bit channels are (c * 32768 + 128) / 255 in integer arithmetic.
DepthPixel ColorToDepth(PF_Pixel color, int32_t alpha, bool deep);

// Reads the parameter array and the input record. Cannot fail.
RenderSettings ReadRenderSettings(const PF_ParamDef* const* params, const PF_InData& in_data, bool deep);

} // namespace tessel
