// Our drawing layer's path: what PolyDrawCompat appends to and what the filler and stroker draw.
//
// Integer device points (supersampled pixels, pixel corners), sub-figures made of lines and cubic
// Beziers, each sub-figure open or closed. Built with the calls below, in the order a drawing surface's
// path is built: begin, move/line/bezier/close..., then drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "core/device_path.h"

namespace tessel {

enum class PathVerb : uint8_t { kMove, kLine, kCubic, kClose };

struct Path {
    std::vector<PathVerb> verbs;
    std::vector<DevicePoint> points; // kMove, kLine: 1 point; kCubic: 3 points; kClose: none
};

void PathBegin(Path* path);                   // empties the path
void PathMoveTo(Path* path, DevicePoint p);    // starts a sub-figure
void PathLineTo(Path* path, DevicePoint p);    // a line from the current point
void PathBezierTo(Path* path, DevicePoint c1, DevicePoint c2, DevicePoint end);
void PathCloseFigure(Path* path);              // closes the current sub-figure (no-op if none open)

// Appends the points to the surface's open path by walking the type bytes. Returns false for a null
// surface.
bool PolyDrawCompat(Path* surface, const DevicePoint* points, const uint8_t* types, int32_t count,
                    bool closeBeforeMove);

} // namespace tessel
