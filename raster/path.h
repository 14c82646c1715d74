// Our drawing layer's path: what PolyDrawCompat appends to and what the filler and stroker draw.
//
// Integer device points (supersampled pixels, pixel corners), sub-figures made of lines and cubic
// Beziers, each sub-figure open or closed. Built with the calls below, in the order a drawing surface's
// path is built: begin, move/line/bezier/close..., then drawn. Its storage comes from the render's
// arena; a builder that cannot get more answers kErrOutOfMemory and leaves the path as it was.
#pragma once

#include <cstdint>
#include "core/arena.h"
#include "core/device_path.h"
#include "core/errors.h"

namespace tessel {

enum class PathVerb : uint8_t { kMove, kLine, kCubic, kClose };

struct Path {
    ArenaArray<PathVerb> verbs;
    ArenaArray<DevicePoint> points; // kMove, kLine: 1 point; kCubic: 3 points; kClose: none
};

void PathBegin(Path* path, Arena* arena);     // empties the path; its storage comes from the arena
Err PathMoveTo(Path* path, DevicePoint p);     // starts a sub-figure
Err PathLineTo(Path* path, DevicePoint p);     // a line from the current point
Err PathBezierTo(Path* path, DevicePoint c1, DevicePoint c2, DevicePoint end);
Err PathCloseFigure(Path* path);               // closes the current sub-figure (no-op if none open)

// Appends the points to the surface's open path by walking the type bytes. Returns kErrOutOfMemory when
// the path cannot grow (the walk stops there).
Err PolyDrawCompat(Path* surface, const DevicePoint* points, const uint8_t* types, int32_t count,
                   bool closeBeforeMove);

} // namespace tessel
