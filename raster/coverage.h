// Coverage maps over the drawn masks: separation of fill and outline, and the maps the compositor reads.
#pragma once

#include <cstdint>

#include "core/coverage_maps.h"
#include "raster/mask.h"

namespace tessel {

struct RenderSettings;

// Separation: under "Outline Under Fill" outline &= ~fill, otherwise fill &= ~outline.
void SeparateMasks(MaskSet* masks, const RenderSettings& rs);

// Builds the maps over the (separated) masks.
CoverageMaps MakeCoverageMaps(const MaskSet& masks, const RenderSettings& rs, const PopcountTable* table,
                              int32_t W, int32_t H);

// Coverage 0..64 of output pixel (x, y) in one plane; 0 <= x < W, 0 <= y < H.
int32_t CoverageAt(const CoverageMaps& maps, const uint8_t* plane, int32_t x, int32_t y);

} // namespace tessel
