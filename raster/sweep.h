// The extrusion sweep and the cover press.
#pragma once

#include "raster/mask.h"

namespace tessel {

struct RenderSettings;

// Called only when the extrusion is enabled: leaves ExtrusionMask holding the swept union, trims
// OutlineMask under "Outline Under Fill", and replaces FillMask by the pressed cover when the press acts.
void SweepExtrusion(MaskSet* masks, const RenderSettings& rs);

} // namespace tessel
