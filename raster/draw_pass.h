// The draw pass: clears FillMask, OutlineMask and ExtrusionMask and runs the three stroke passes of
// the drawing style with the fill edge, outline, gap and inner line pens.
#pragma once

#include "core/arena.h"
#include "core/device_path.h"
#include "core/enums.h"
#include "core/errors.h"
#include "raster/mask.h"

namespace tessel {

// What the draw pass needs of the settings: the style's group and rules, and its pens (widths in
// supersampled pixels).
struct DrawPlan {
    StyleGroup group = StyleGroup::kNone; // kNone draws nothing
    Pen fill_edge;          // FillMask's stroke: the outline width, or 0 (a hairline) for styles 4 and 5
    Pen outline;            // OutlineMask's stroke
    Pen gap;                // second stroke pass, clearing; skipped when its width is 0
    Pen inner_line;         // third stroke pass; skipped when its width is 0
    bool outline_drawn = false; // OutlineMask is drawn: outline groups, or a solid figure's extrusion
    bool cut_solid = false;     // outline with fill: the gap and inner line also stroke FillMask
};

// Selects pens and interior paints on the surfaces once per render call.
void SetUpSurfaces(MaskSet* masks, const DrawPlan& plan);

// One pass's drawing of the DevicePath into the masks. The path, its flattening and the edges come from
// the arena and go back to it; kErrOutOfMemory when they cannot be had (the masks are then unfinished).
// FillMask and OutlineMask may owe their clears (OweClear): each owed row is cleared when the drawing
// first reaches it, and the rows below the last one drawn stay owed (see SettleMaskThrough).
Err DrawMasks(Arena* arena, MaskSet* masks, const DevicePath& path, const DrawPlan& plan);

} // namespace tessel
