/*
 * Lays out a mask's vertices, scaled into supersampled units, as one closed run of cubic Bezier
 * points in a caller-owned ShapePath. BuildMaskFigure checks the room first, then writes four
 * points per vertex through SetPoint, one segment at a time.
 */
#include "geometry/mask_figure.h"

#include <cmath>

namespace tessel {

namespace {

MaskVertex Scaled(const MaskVertex& v, double s) {
    return MaskVertex{v.x * s, v.y * s, v.in_x * s, v.in_y * s, v.out_x * s, v.out_y * s};
}

bool Finite(const MaskVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.in_x) && std::isfinite(v.in_y) &&
           std::isfinite(v.out_x) && std::isfinite(v.out_y);
}

void SetPoint(ShapePath* path, int64_t i, uint8_t type, double x, double y) {
    path->x[i] = x;
    path->y[i] = y;
    path->type[i] = type;
}

} // namespace

bool BuildMaskFigure(const MaskVertex* vertices, int32_t n, double s, ShapePath* path) {
    path->count = 0;
    // Clearing the count before any check means every false return leaves the path empty.
    if (n < 1 || MaskFigurePoints(n) > path->capacity) return false;
    for (int32_t i = 0; i < n; ++i) {
        const MaskVertex a = Scaled(vertices[i], s);
        // The last vertex pairs with vertex 0, which closes the figure; with n = 1 the single
        // segment runs from the vertex back to itself.
        const MaskVertex b = Scaled(vertices[i + 1 < n ? i + 1 : 0], s);
        // Testing after scaling also rejects finite inputs that overflow once multiplied by s.
        if (!Finite(a) || !Finite(b)) return false;
        const int64_t base = 3 * static_cast<int64_t>(i);
        SetPoint(path, base, i == 0 ? PT_MOVETO : PT_BEZIERTO, a.x, a.y);
        SetPoint(path, base + 1, PT_BEZIERTO, a.out_x, a.out_y);
        SetPoint(path, base + 2, PT_BEZIERTO, b.in_x, b.in_y);
        // This end point lands at index 3(i + 1), which the next pass rewrites with the same
        // vertex; for n = 2 the writes fill indices 0 to 6.
        SetPoint(path, base + 3, PT_BEZIERTO, b.x, b.y);
    }
    path->count = static_cast<int32_t>(MaskFigurePoints(n));
    return true;
}

} // namespace tessel
