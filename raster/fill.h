// The one filler: nonzero-winding scan conversion of straight edges and half-circle edges into a mask.
//
// Sampling: pixel (i, j) is inside when its centre (i + 0.5, j + 0.5) is; an edge crosses row j when
// y_top <= j + 0.5 < y_bottom, and a span of nonzero winding from x_left to x_right covers the pixels
// with x_left <= i + 0.5 < x_right. Integer path points are therefore pixel corners.
#pragma once

#include <cstdint>
#include <vector>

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
    int32_t dir;             // +1 the boundary runs downward, -1 upward
    EdgeKind kind;
};

struct EdgeList {
    std::vector<FillEdge> edges;
};

// x of the edge on the horizontal line y (y_top <= y <= y_bottom).
double EdgeXAt(const FillEdge& e, double y);

// The edge a -> b (horizontal edges add nothing); `dir_scale` -1 reverses its direction.
void AddLineEdge(EdgeList* list, Vec2 a, Vec2 b, int32_t dir_scale);

// A closed polygon through the points, the closing edge included. With `positive`, its direction is
// turned so that its inside winds +1, which makes a set of such polygons fill their union.
void AddPolygon(EdgeList* list, const Vec2* points, int32_t count, bool positive);

// A disc of radius r, winding +1 inside.
void AddDisc(EdgeList* list, Vec2 centre, double r);

// Fills the nonzero-winding inside of the edges, setting (or clearing) its pixels.
void FillEdges(MaskSurface* mask, const EdgeList& list, bool set);

} // namespace tessel
