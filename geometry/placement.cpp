#include "geometry/placement.h"

#include "raster/path.h"
#include "render/convert.h"

namespace tessel {

// ---- placement ------------------------------------------------------------------------------------

void PlaceShapePath(const ShapePath& path, const ShapeFrame& frame, DevicePath* out) {
    // A path longer than the destination's room places only what fits: never write past the arrays.
    int32_t n = path.count > 0 ? path.count : 0;
    if (n > out->capacity) n = out->capacity;
    const double cx = frame.cx, cy = frame.cy;
    const double sinR = frame.sinR, cosR = frame.cosR;
    for (int32_t i = 0; i < n; ++i) {
        const double dx = path.x[i] - cx;
        const double dy = path.y[i] - cy;
        // Truncation toward zero; far-off points saturate to the 32-bit range instead of wrapping.
        out->points[i].x = TruncToInt32((dx * cosR - dy * sinR) + cx);
        out->points[i].y = TruncToInt32((dx * sinR + dy * cosR) + cy);
        out->type[i] = path.type[i];
    }
    out->count = n;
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
