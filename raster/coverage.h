// Coverage maps over the drawn masks: separation of fill and outline, and the maps the compositor reads.
#pragma once

#include <cstdint>

#include "core/coverage_maps.h"
#include "raster/mask.h"

namespace tessel {

// Separation: under "Outline Under Fill" outline &= ~fill, otherwise fill &= ~outline.
void SeparateMasks(MaskSet* masks, bool outline_under_fill);

// What the maps need of the settings.
struct CoveragePlan {
    int32_t ss_per_px = 1;         // s: each output pixel is s x s mask pixels
    bool outline_in_use = false;   // every style group but the solid one
    bool extrusion_in_use = false; // the extrusion is enabled
};

// Builds the maps over the (separated) masks of a W x H frame.
CoverageMaps MakeCoverageMaps(const MaskSet& masks, const CoveragePlan& plan, const PopcountTable* table,
                              int32_t W, int32_t H);

// Coverage 0..64 of output pixel (x, y) in one plane; 0 <= x < W, 0 <= y < H.
int32_t CoverageAt(const CoverageMaps& maps, const uint8_t* plane, int32_t x, int32_t y);

} // namespace tessel
