#include "raster/flatten.h"

#include <algorithm>
#include <cmath>

namespace tessel {

namespace {

// Tolerance of the subdivision rule: the pieces stay within a quarter pixel of the curve.
constexpr double kFlattenTolerance = 0.25;
// The rule's factor for a cubic's second differences.
constexpr double kCubicDeviationFactor = 0.75;
// 2^30 pieces would exhaust memory long before; the rule needs at most 18 levels for 32-bit points.
constexpr int32_t kMaxLevels = 24;

Vec2 Mid(Vec2 a, Vec2 b) { return Vec2{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

bool OutsideClip(const Vec2* p, int32_t n, const FlattenClip& clip);

// Cuts the cubic at midpoints `levels` deep. With a clip, a piece whose control points all lie beyond
// the clip's margin on one side is replaced at once by its chord: its curve stays inside the hull of
// its control points, so it touches no pixel, and the chord has the same ends. The pieces that are kept
// are cut exactly as without the clip, so they keep their points bit for bit.
Err Subdivide(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int32_t levels, const FlattenClip* clip, ArenaArray<Vec2>* out) {
    if (levels == 0) return out->push_back(p3) ? kErrNone : kErrOutOfMemory;
    if (clip != nullptr) {
        const Vec2 hull[4] = {p0, p1, p2, p3};
        if (OutsideClip(hull, 4, *clip)) return out->push_back(p3) ? kErrNone : kErrOutOfMemory;
    }
    // Each midpoint is the mean of two values, and (a + b) == (b + a) in floating point, so the reversed
    // curve meets exactly the same numbers.
    Vec2 m01 = Mid(p0, p1), m12 = Mid(p1, p2), m23 = Mid(p2, p3);
    Vec2 m012 = Mid(m01, m12), m123 = Mid(m12, m23);
    Vec2 mid = Mid(m012, m123);
    if (const Err err = Subdivide(p0, m01, m012, mid, levels - 1, clip, out); err != kErrNone) return err;
    return Subdivide(mid, m123, m23, p3, levels - 1, clip, out);
}

bool OutsideClip(const Vec2* p, int32_t n, const FlattenClip& clip) {
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int32_t i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
    return x1 < -clip.margin || y1 < -clip.margin || x0 > clip.width + clip.margin ||
           y0 > clip.height + clip.margin;
}

Vec2 ToVec(DevicePoint p) { return Vec2{static_cast<double>(p.x), static_cast<double>(p.y)}; }

} // namespace

int32_t CubicSubdivisionLevels(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    double ax = p0.x - 2.0 * p1.x + p2.x, ay = p0.y - 2.0 * p1.y + p2.y;
    double bx = p1.x - 2.0 * p2.x + p3.x, by = p1.y - 2.0 * p2.y + p3.y;
    double dd = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
    int32_t k = 0;
    double scale = 1.0;
    while (k < kMaxLevels && kCubicDeviationFactor * dd / scale > kFlattenTolerance) {
        ++k;
        scale *= 4.0;
    }
    return k;
}

Err FlattenCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int32_t levels, ArenaArray<Vec2>* out) {
    return Subdivide(p0, p1, p2, p3, levels, nullptr, out);
}

Err FlattenPath(const Path& path, const FlattenClip& clip, FlatSubpaths* out) {
    out->clear();
    Vec2 current{0, 0};
    bool open = false; // a sub-figure is being built in out->back()
    bool has_segment = false;
    size_t pi = 0;
    auto finish = [&]() {
        if (open && !has_segment) out->pop_back();
        open = false;
        has_segment = false;
        return kErrNone;
    };
    auto ensure_open = [&]() {
        if (open) return true;
        FlatSubpath sp;
        sp.points = ArenaArray<Vec2>(out->arena);
        if (!sp.points.push_back(current) || !out->push_back(sp)) return false;
        open = true;
        has_segment = false;
        return true;
    };
    for (PathVerb verb : path.verbs) {
        switch (verb) {
        case PathVerb::kMove:
            if (pi + 1 > path.points.size()) return finish();
            finish();
            current = ToVec(path.points[pi++]);
            if (!ensure_open()) return kErrOutOfMemory;
            break;
        case PathVerb::kLine:
            if (pi + 1 > path.points.size()) return finish();
            if (!ensure_open()) return kErrOutOfMemory;
            current = ToVec(path.points[pi++]);
            if (!out->back().points.push_back(current)) return kErrOutOfMemory;
            has_segment = true;
            break;
        case PathVerb::kCubic: {
            if (pi + 3 > path.points.size()) return finish();
            if (!ensure_open()) return kErrOutOfMemory;
            Vec2 p[4] = {current, ToVec(path.points[pi]), ToVec(path.points[pi + 1]),
                         ToVec(path.points[pi + 2])};
            pi += 3;
            // The depth comes from the whole curve; the pieces beyond the clip are pruned on the way.
            if (const Err err = Subdivide(p[0], p[1], p[2], p[3], CubicSubdivisionLevels(p[0], p[1], p[2], p[3]),
                                          &clip, &out->back().points);
                err != kErrNone)
                return err;
            current = p[3];
            has_segment = true;
            break;
        }
        case PathVerb::kClose:
            if (open) {
                out->back().closed = true;
                current = out->back().points.front();
                finish();
            }
            break;
        }
    }
    return finish();
}

} // namespace tessel
