// The zero-width line: pixels one wide along the path, 8-connected, never empty.
//
// Each point is rounded to the nearest pixel corner (x, y), which names pixel (x, y). A piece from A to
// B steps along its major axis (x when |dx| >= |dy|) and at step t takes the pixel under the minor
// coordinate A + t * d / n rounded half up, t = 0 .. n, both end pixels included.
// A mask that owes its clear (OweClear) has its owed rows settled down to each pixel's row before the
// pixel is written (SettleBeforeWriting).
#pragma once

#include <cstdint>

#include "raster/flatten.h"
#include "raster/mask.h"

namespace tessel {

// One piece between integer pixel positions (64-bit so that 32-bit end points never overflow).
void DrawHairlineSegment(MaskSurface* mask, int64_t ax, int64_t ay, int64_t bx, int64_t by, bool set);

// Every sub-figure as a chain of pieces, closed ones (or all, with close_all) back to their start.
void DrawHairline(MaskSurface* mask, const FlatSubpaths& subpaths, bool close_all, bool set);

} // namespace tessel
