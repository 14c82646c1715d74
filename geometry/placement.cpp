#include "geometry/placement.h"

#include "core/convert.h"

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

} // namespace tessel
