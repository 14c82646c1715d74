// The extrusion sweep and the cover press.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/errors.h"
#include "raster/mask.h"

namespace tessel {

// What the sweep needs of the settings.
struct SweepPlan {
    int64_t dx_ss = 0, dy_ss = 0;   // the extrusion's offset, supersampled pixels
    double press_fraction = 0;      // where the face lies along the sweep, 0..1; 0: no press
    bool sweep_fill = false;        // StyleGroup::kOutline: FillMask is the figure, else OutlineMask
    bool outline_under_fill = false; // "Outline Under Fill": only the outline's visible part is swept
};

// Called only when the extrusion is enabled: leaves ExtrusionMask holding the swept union, trims
// OutlineMask under "Outline Under Fill", and replaces FillMask by the pressed cover when the press acts
// (never when the fill itself is swept). Its planes come from the arena and go back to it when it ends;
// kErrOutOfMemory when they cannot be had (the masks are then unfinished). ExtrusionMask and CoverMask
// may owe their clears (OweClear): the sweep writes the one whole and clears of the other what it uses.
// The pressed fill may take the cover's buffer (both masks then point at the face).
Err SweepExtrusion(Arena* arena, MaskSet* masks, const SweepPlan& plan);

} // namespace tessel
