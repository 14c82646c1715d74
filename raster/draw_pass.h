// The draw pass: clears FillMask, OutlineMask and ExtrusionMask and runs the three stroke passes of
// the drawing style with the fill edge, outline, gap and inner line pens.
#pragma once

#include "core/device_path.h"
#include "raster/mask.h"

namespace tessel {

struct RenderSettings;

// Selects pens, fill rules and interior paints on the surfaces once per render call.
void SetUpSurfaces(MaskSet* masks, const RenderSettings& rs);

// One pass's drawing of the DevicePath into the masks.
void DrawMasks(MaskSet* masks, const DevicePath& path, const RenderSettings& rs);

} // namespace tessel
