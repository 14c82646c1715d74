// Shadow, glow and blur: TentBlur of the first scratch world through the second into the output frame.
#pragma once

#include <cstdint>

#include "hostapi/pf_effect.h"

namespace tessel {

struct RenderSettings;

enum RenderPass : int32_t { kShadowPass = 1, kGlowPass = 2, kShapePass = 3 };

int32_t OpacityCurve8(int32_t a);
int32_t OpacityCurve16(int32_t a);

// Blurs scratch1 (the pass's composite, W x H) through scratch2 and merges into output with
// AccumulatePixel: recoloured for the shadow and glow passes, as it is for the shape pass.
void BlurAndMerge(int32_t pass, const RenderSettings& rs, PF_EffectWorld* scratch1, PF_EffectWorld* scratch2,
                  PF_EffectWorld* output, int32_t W, int32_t H);

} // namespace tessel
