// The stroker: a path and a pen of width w > 0 become polygons and discs (segment quads, joins, caps),
// all winding +1, which the filler fills as one nonzero shape, so overlaps form a union.
#pragma once

#include <vector>

#include "raster/fill.h"
#include "raster/flatten.h"
#include "raster/mask.h"

namespace tessel {

// The miter limit: a join whose miter length exceeds this many pen widths is bevelled.
inline constexpr double kMiterLimit = 10.0;

// Adds the band of all points within pen.width / 2 of the sub-figures: round joins and caps for a round
// pen, mitred joins (bevelled beyond the limit) and square caps otherwise. With close_all every
// sub-figure counts as closed. Zero-length pieces are dropped first; a sub-figure whose points all
// coincide becomes a disc (round) or an axis-aligned w x w square.
void AddStrokeBand(EdgeList* list, const std::vector<FlatSubpath>& subpaths, const Pen& pen, bool close_all);

// Strokes with the pen (w > 0: the band; w = 0: the one-pixel line), setting or clearing as the pen does.
void StrokeSubpaths(MaskSurface* mask, const std::vector<FlatSubpath>& subpaths, const Pen& pen,
                    bool close_all);

// The nonzero-winding inside of the sub-figures, each closed, painted set or clear.
void FillSubpaths(MaskSurface* mask, const std::vector<FlatSubpath>& subpaths, bool set);

} // namespace tessel
