// A mask outline as a figure: the layer's mask, read by the pipeline as plain vertices, laid out as a
// closed figure of cubic Bezier segments in supersampled device units.
#pragma once

#include <cstdint>

#include "geometry/shape_path.h"

namespace tessel {

// A mask vertex in layer pixels: the point and its two tangents, as absolute positions.
struct MaskVertex {
    double x, y;
    double in_x, in_y;   // incoming tangent
    double out_x, out_y; // outgoing tangent
};

// Points of the figure of an n-vertex mask (n >= 1): 3n + 1.
inline int64_t MaskFigurePoints(int32_t n) { return 3 * static_cast<int64_t>(n) + 1; }

// Writes the 3n + 1 points into `path` (which needs room for them): from each vertex through its
// outgoing tangent and the next vertex's incoming tangent to the next vertex, the last segment running
// back to vertex 0; every coordinate times s (supersampled pixels per layer pixel). False, with the path
// left empty, when the path lacks room or a scaled coordinate is not finite: such a mask cannot be drawn
// faithfully.
bool BuildMaskFigure(const MaskVertex* vertices, int32_t n, double s, ShapePath* path);

} // namespace tessel
