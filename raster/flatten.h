// Flattening: the Path's sub-figures as polylines of double points, cubic Beziers cut into straight
// pieces by midpoint subdivision.
#pragma once

#include <cstdint>
#include "core/arena.h"
#include "core/errors.h"
#include "raster/path.h"

namespace tessel {

struct Vec2 {
    double x, y;
};

struct FlatSubpath {
    ArenaArray<Vec2> points;  // first point = the sub-figure's start
    bool closed = false;      // closed by a close-figure verb
};

// A flattened path: its sub-figures in order.
using FlatSubpaths = ArenaArray<FlatSubpath>;

// Geometry whose bounding box lies entirely more than `margin` pixels outside the mask
// [0, width] x [0, height] on one side touches no pixel of it, through fill winding or stroke band
// alike, so every piece of a Bezier's subdivision whose control points lie so is replaced by its chord
// (same ends, so every row's winding inside the mask is unchanged). The cost of a curve then follows
// the part of it near the mask, not its whole length.
struct FlattenClip {
    double width = 0, height = 0;
    double margin = 0;
};

// Number of midpoint subdivision levels for a cubic: the smallest k with
// 0.75 * max(|P0 - 2P1 + P2|, |P1 - 2P2 + P3|) / 4^k <= 0.25. Symmetric in the curve's direction.
int32_t CubicSubdivisionLevels(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);

// Appends the 2^k pieces' end points (not p0) of the cubic, cut at midpoints recursively, so that a
// curve and its reverse give the same points.
Err FlattenCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int32_t levels, ArenaArray<Vec2>* out);

// Sub-figures that contain at least one line or Bezier; a lone move-to draws nothing. A line or Bezier
// with no move-to before it starts a sub-figure at the current point ((0, 0) at first, the start of the
// sub-figure after a close). `out` and the sub-figures' points take their storage from out's arena.
Err FlattenPath(const Path& path, const FlattenClip& clip, FlatSubpaths* out);

} // namespace tessel
