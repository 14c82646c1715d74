#include "raster/path.h"

namespace tessel {

// ---- building ------------------------------------------------------------------------------------

namespace {

// One verb and its points, or nothing when either array cannot grow.
Err Append(Path* path, PathVerb verb, const DevicePoint* points, size_t n) {
    if (path->verbs.size() == path->verbs.capacity && !path->verbs.reserve(path->verbs.capacity * 2 + 16))
        return kErrOutOfMemory;
    if (!path->points.append(points, n)) return kErrOutOfMemory;
    path->verbs[path->verbs.count++] = verb;
    return kErrNone;
}

} // namespace

void PathBegin(Path* path, Arena* arena) {
    if (path->verbs.arena != arena) path->verbs = ArenaArray<PathVerb>(arena);
    if (path->points.arena != arena) path->points = ArenaArray<DevicePoint>(arena);
    path->verbs.clear();
    path->points.clear();
}

Err PathMoveTo(Path* path, DevicePoint p) { return Append(path, PathVerb::kMove, &p, 1); }

Err PathLineTo(Path* path, DevicePoint p) { return Append(path, PathVerb::kLine, &p, 1); }

Err PathBezierTo(Path* path, DevicePoint c1, DevicePoint c2, DevicePoint end) {
    const DevicePoint p[3] = {c1, c2, end};
    return Append(path, PathVerb::kCubic, p, 3);
}

Err PathCloseFigure(Path* path) {
    if (path->verbs.empty() || path->verbs.back() == PathVerb::kClose) return kErrNone;
    return path->verbs.push_back(PathVerb::kClose) ? kErrNone : kErrOutOfMemory;
}

// ---- emission -------------------------------------------------------------------------------------

// The walk over the type bytes that stands in for the platform's PolyDraw: our drawing layer has no
// PolyDraw of its own, so this walk is the emission on every system.
Err PolyDrawCompat(Path* surface, const DevicePoint* points, const uint8_t* types, int32_t count,
                   bool closeBeforeMove) {
    if (surface == nullptr || count <= 0 || points == nullptr || types == nullptr) return kErrNone;

    DevicePoint start = points[0]; // figure start S, where a close flag draws back to
    int32_t i = 0;                 // the next point to consume
    while (i < count) {
        int32_t last = i; // the last point this step consumes; its type byte carries the close flag
        const uint8_t kind = static_cast<uint8_t>(types[i] & ~PT_CLOSEFIGURE);
        Err err = kErrNone;
        if (kind == PT_MOVETO) {
            if (closeBeforeMove) err = PathCloseFigure(surface);
            start = points[i];
            if (err == kErrNone) err = PathMoveTo(surface, points[i]);
        } else if (kind == PT_LINETO) {
            err = PathLineTo(surface, points[i]);
        } else if (kind == PT_BEZIERTO) {
            // A Bezier needs its two control points and its end; a truncated triple would read past
            // the list, so the walk stops there.
            if (count - i < 3) break;
            err = PathBezierTo(surface, points[i], points[i + 1], points[i + 2]);
            last = i + 2;
        }
        // Any other kind is written by no construction; its point is skipped so the walk advances.
        if (err == kErrNone && (types[last] & PT_CLOSEFIGURE)) {
            err = PathLineTo(surface, start);
            if (err == kErrNone) err = PathCloseFigure(surface);
            if (last + 1 < count) start = points[last + 1];
        }
        if (err != kErrNone) return err;
        i = last + 1;
    }
    return kErrNone;
}

} // namespace tessel
