// Layer compositing: one pass's coverage and fills merged into its destination.
#pragma once

#include <cstdint>

#include "composite/fill_evaluator.h"
#include "composite/scratch_box.h"
#include "hostapi/pf_effect.h"

namespace tessel {

struct CoverageMaps;

// What the compositing needs of the settings.
struct CompositePlan {
    bool deep = false;             // 16-bit pixels
    bool evaluate_outline = false; // outline with fill: the outline's own fill is evaluated (else colour 1)
    // Only the opacities of the destination are made exact (its colours are left unspecified), for a
    // destination whose colours nobody reads: the shadow's and the glow's scratch world.
    bool opacity_only = false;
};

// The one merge: alphas add up to MAX, colours are the alpha-weighted mean.
void AccumulatePixel8(PF_Pixel* dst, PF_Pixel src);
void AccumulatePixel16(PF_Pixel16* dst, PF_Pixel16 src);
inline void AccumulatePixel(PF_Pixel* dst, PF_Pixel src) { AccumulatePixel8(dst, src); }
inline void AccumulatePixel(PF_Pixel16* dst, PF_Pixel16 src) { AccumulatePixel16(dst, src); }

// Clears a scratch world to transparent black over W x H, or over the part of it inside `box` when one
// is given (host fill for 8-bit, checked; written directly when the host's fill fails and for 16-bit).
void ClearScratch(const PF_InData& in_data, PF_EffectWorld* world, int32_t W, int32_t H, bool deep,
                  const ScratchBox* box = nullptr);

// fills: solid, outline, extrusion. Writes are clipped to the destination world's own size.
void CompositePass(const PF_InData& in_data, const CoverageMaps& maps, const CompositePlan& plan,
                   FillDescription fills[3], PF_EffectWorld* dest);

} // namespace tessel
