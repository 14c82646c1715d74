// The one filler: nonzero-winding scan conversion of straight edges and half-circle edges into a mask.
//
// Sampling: pixel (i, j) is inside when its centre (i + 0.5, j + 0.5) is; an edge crosses row j when
// y_top <= j + 0.5 < y_bottom, and a span of nonzero winding from x_left to x_right covers the pixels
// with x_left <= i + 0.5 < x_right. Integer path points are therefore pixel corners.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/errors.h"
#include "raster/flatten.h"
#include "raster/mask.h"

namespace tessel {

enum class EdgeKind : uint8_t { kLine, kArc };

// One y-monotone piece of a shape's boundary, top end first whatever its direction.
struct FillEdge {
    double y_top, y_bottom;
    double x_top, x_bottom;  // kLine: x at y_top and at y_bottom
    double cx, cy, r;        // kArc: the circle
    double side;             // kArc: -1 left half, +1 right half
    // kLine with on_line: the crossings lie on the exact line nx * (x - px) + ny * (y - py) = k rather
    // than between the (rounded) end points, which only bound the rows the edge crosses.
    double px, py, nx, ny, k;
    int32_t dir;             // +1 the boundary runs downward, -1 upward
    EdgeKind kind;
    bool on_line;
};

// The exact carrier of a polygon edge whose end points had to be rounded: the points x with
// nx * (x - point.x) + ny * (y - point.y) = k. With point, normal and k exact, a pixel centre lying on
// the line is found on it exactly, and the sampling rule alone decides whether it is inside.
struct EdgeLine {
    Vec2 point;
    Vec2 normal;
    double k;
};

// The edges of one shape, in the render's arena. An edge that cannot be stored marks the list refused;
// filling a refused list draws nothing and answers kErrOutOfMemory, so the builders need not check.
struct EdgeList {
    ArenaArray<FillEdge> edges;
    bool refused = false;
    explicit EdgeList(Arena* arena) : edges(arena) {}
};

// x of the edge on the horizontal line y (y_top <= y <= y_bottom).
double EdgeXAt(const FillEdge& e, double y);

// The edge a -> b (horizontal edges add nothing); `dir_scale` -1 reverses its direction.
void AddLineEdge(EdgeList* list, Vec2 a, Vec2 b, int32_t dir_scale);

// The edge a -> b whose crossings are taken on `line` (which must pass through a and b up to rounding).
void AddLineEdgeOn(EdgeList* list, Vec2 a, Vec2 b, const EdgeLine& line, int32_t dir_scale);

// A closed polygon through the points, the closing edge included. With `positive`, its direction is
// turned so that its inside winds +1, which makes a set of such polygons fill their union. `lines`, if
// given, holds per edge (points[i] -> points[i + 1]) an exact carrier or nullptr.
void AddPolygon(EdgeList* list, const Vec2* points, int32_t count, bool positive,
                const EdgeLine* const* lines = nullptr);

// A disc of radius r, winding +1 inside.
void AddDisc(EdgeList* list, Vec2 centre, double r);

// Fills the nonzero-winding inside of the edges, setting (or clearing) its pixels; its working lists
// come from the edge list's arena and go back to it. kErrOutOfMemory (nothing drawn) for a refused
// list or when the working lists cannot be had. A mask that owes its clear (OweClear) has its owed rows
// settled down to each row it crosses just before that row's spans (SettleBeforeWriting).
Err FillEdges(MaskSurface* mask, const EdgeList& list, bool set);

// The same fill into several masks of one width and height at once (the rows' spans found once and
// written to each); a mask that cannot be drawn on is left alone.
Err FillEdgesOnMasks(MaskSurface* const* masks, int32_t count, const EdgeList& list, bool set);

// The plain statement of the same fill, which FillEdges matches bit for bit (dirty box included): every
// row's crossings computed and sorted afresh. Kept for the tests that hold the fast filler to it.
Err FillEdgesReference(MaskSurface* mask, const EdgeList& list, bool set);

} // namespace tessel
