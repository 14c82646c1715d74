#include "raster/path.h"

namespace tessel {

// ---- building ------------------------------------------------------------------------------------

void PathBegin(Path* path) {
    path->verbs.clear();
    path->points.clear();
}

void PathMoveTo(Path* path, DevicePoint p) {
    path->verbs.push_back(PathVerb::kMove);
    path->points.push_back(p);
}

void PathLineTo(Path* path, DevicePoint p) {
    path->verbs.push_back(PathVerb::kLine);
    path->points.push_back(p);
}

void PathBezierTo(Path* path, DevicePoint c1, DevicePoint c2, DevicePoint end) {
    path->verbs.push_back(PathVerb::kCubic);
    path->points.push_back(c1);
    path->points.push_back(c2);
    path->points.push_back(end);
}

void PathCloseFigure(Path* path) {
    if (path->verbs.empty() || path->verbs.back() == PathVerb::kClose) return;
    path->verbs.push_back(PathVerb::kClose);
}

// ---- emission -------------------------------------------------------------------------------------

// The walk over the type bytes that stands in for the platform's PolyDraw: our drawing layer has no
// PolyDraw of its own, so this walk is the emission on every system.
bool PolyDrawCompat(Path* surface, const DevicePoint* points, const uint8_t* types, int32_t count,
                    bool closeBeforeMove) {
    if (surface == nullptr) return false;
    if (count <= 0 || points == nullptr || types == nullptr) return true;

    DevicePoint start = points[0]; // figure start S, where a close flag draws back to
    int32_t i = 0;                 // the next point to consume
    while (i < count) {
        int32_t last = i; // the last point this step consumes; its type byte carries the close flag
        const uint8_t kind = static_cast<uint8_t>(types[i] & ~PT_CLOSEFIGURE);
        if (kind == PT_MOVETO) {
            if (closeBeforeMove) PathCloseFigure(surface);
            start = points[i];
            PathMoveTo(surface, points[i]);
        } else if (kind == PT_LINETO) {
            PathLineTo(surface, points[i]);
        } else if (kind == PT_BEZIERTO) {
            // A Bezier needs its two control points and its end; a truncated triple would read past
            // the list, so the walk stops there.
            if (count - i < 3) break;
            PathBezierTo(surface, points[i], points[i + 1], points[i + 2]);
            last = i + 2;
        }
        // Any other kind is written by no construction; its point is skipped so the walk advances.
        if (types[last] & PT_CLOSEFIGURE) {
            PathLineTo(surface, start);
            PathCloseFigure(surface);
            if (last + 1 < count) start = points[last + 1];
        }
        i = last + 1;
    }
    return true;
}

} // namespace tessel
