// Layer compositing: one pass's coverage and fills merged into its destination.
#pragma once

#include <cstdint>

#include "composite/fill_evaluator.h"
#include "composite/scratch_box.h"
#include "core/image.h"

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
void AccumulatePixel8(Pixel8* dst, Pixel8 src);
void AccumulatePixel16(Pixel16* dst, Pixel16 src);
inline void AccumulatePixel(Pixel8* dst, Pixel8 src) { AccumulatePixel8(dst, src); }
inline void AccumulatePixel(Pixel16* dst, Pixel16 src) { AccumulatePixel16(dst, src); }

// fills: solid, outline, extrusion. The destination lies at `origin` in the frame (a scratch image that
// covers part of it; the output frame at (0, 0)); writes are clipped to its own size.
void CompositePass(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3],
                   ImageView* dest, ScratchOrigin origin = {});

} // namespace tessel
