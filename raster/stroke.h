// The stroker: a path and a pen of width w > 0 become polygons and discs (segment quads, joins, caps),
// all winding +1, which the filler fills as one nonzero shape, so overlaps form a union.
#pragma once

#include "core/arena.h"
#include "core/errors.h"
#include "raster/fill.h"
#include "raster/flatten.h"
#include "raster/mask.h"

namespace tessel {

// The miter limit: a join whose miter length exceeds this many pen widths is bevelled.
inline constexpr double kMiterLimit = 10.0;

// How far a band of width w reaches from its path, with room to spare: a mitred join reaches at most
// kMiterLimit / 2 widths from its vertex, caps and discs less; one more width and a few pixels keep
// clear of every rounding.
inline double StrokeReach(double width) { return (kMiterLimit * 0.5 + 1.0) * width + 4.0; }

// Adds the band of all points within pen.width / 2 of the sub-figures: round joins and caps for a round
// pen, mitred joins (bevelled beyond the limit) and square caps otherwise. With close_all every
// sub-figure counts as closed. Zero-length pieces are dropped first; a sub-figure whose points all
// coincide becomes a disc (round) or an axis-aligned w x w square. Each piece is a closed shape winding
// +1, so a piece lying wholly beyond the clip's margin on one side adds nothing inside the clip and is
// left out (a quad whose two ends, a join, cap or disc whose vertex lies there): far geometry costs no
// edges. Its scratch comes from the list's arena (a refusal marks the list refused).
void AddStrokeBand(EdgeList* list, const FlatSubpaths& subpaths, const Pen& pen, bool close_all,
                   const FlattenClip& clip);

// Strokes with the pen (w > 0: the band; w = 0: the one-pixel line), setting or clearing as the pen does.
// The band's edges live in the arena until the stroke is drawn. kErrOutOfMemory when they cannot be
// had (the mask is then not drawn).
Err StrokeSubpaths(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths, const Pen& pen, bool close_all);

// The same stroke on two masks of one width and height (a band's edges built and filled once); a pen of
// width 0 draws its line on each.
Err StrokeSubpathsOnBoth(Arena* arena, MaskSurface* a, MaskSurface* b, const FlatSubpaths& subpaths, const Pen& pen,
                         bool close_all);

// The nonzero-winding inside of the sub-figures, each closed, painted set or clear.
Err FillSubpaths(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths, bool set);

} // namespace tessel
