// Coverage maps over the drawn masks: separation of fill and outline, and the maps the compositor reads.
#pragma once

#include <cstdint>

#include "core/coverage_maps.h"
#include "raster/mask.h"

namespace tessel {

// Separation: under "Outline Under Fill" outline &= ~fill, otherwise fill &= ~outline. The render leaves
// it to the counting (CoverageMaps::minus_role), which gives the counts of the planes separated here; this
// pass over the planes is its plain statement, kept for the tests.
void SeparateMasks(MaskSet* masks, bool outline_under_fill);

// What the maps need of the settings.
struct CoveragePlan {
    int32_t ss_per_px = 1;         // s: each output pixel is s x s mask pixels
    bool outline_in_use = false;   // every style group but the solid one
    bool extrusion_in_use = false; // the extrusion is enabled
};

// Builds the maps over the (separated) masks of a W x H frame.
CoverageMaps MakeCoverageMaps(const MaskSet& masks, const CoveragePlan& plan, int32_t W, int32_t H);

} // namespace tessel
