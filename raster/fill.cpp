#include "raster/fill.h"

#include <algorithm>
#include <cmath>

#include "raster/bits.h"

namespace tessel {

namespace {

// First row whose centre lies at or below y: ceil(y - 0.5), clamped to [0, limit] before conversion
// so that coordinates near the 32-bit limits stay exact and safe.
int32_t FirstRowAtOrBelow(double y, int32_t limit) {
    double r = std::ceil(y - 0.5);
    if (!(r > 0)) return 0;
    if (r > limit) return limit;
    return static_cast<int32_t>(r);
}

struct Crossing {
    double x;
    int32_t dir;
};

} // namespace

double EdgeXAt(const FillEdge& e, double y) {
    if (e.kind == EdgeKind::kLine && e.on_line) return e.px + (e.k - e.ny * (y - e.py)) / e.nx;
    if (e.kind == EdgeKind::kLine)
        return e.x_top + (y - e.y_top) * (e.x_bottom - e.x_top) / (e.y_bottom - e.y_top);
    double dy = y - e.cy;
    double h = e.r * e.r - dy * dy;
    return e.cx + e.side * std::sqrt(h > 0 ? h : 0.0);
}

void AddLineEdge(EdgeList* list, Vec2 a, Vec2 b, int32_t dir_scale) {
    if (a.y == b.y) return;
    FillEdge e{};
    e.kind = EdgeKind::kLine;
    if (a.y < b.y) {
        e.y_top = a.y, e.x_top = a.x, e.y_bottom = b.y, e.x_bottom = b.x, e.dir = 1;
    } else {
        e.y_top = b.y, e.x_top = b.x, e.y_bottom = a.y, e.x_bottom = a.x, e.dir = -1;
    }
    e.dir *= dir_scale;
    if (!list->edges.push_back(e)) list->refused = true;
}

void AddLineEdgeOn(EdgeList* list, Vec2 a, Vec2 b, const EdgeLine& line, int32_t dir_scale) {
    const size_t before = list->edges.size();
    AddLineEdge(list, a, b, dir_scale);
    // An edge the list could not store is not there to carry the line.
    // A line with no x term would be horizontal, and a horizontal edge adds nothing.
    if (list->edges.size() == before || line.normal.x == 0) return;
    FillEdge& e = list->edges.back();
    e.on_line = true;
    e.px = line.point.x, e.py = line.point.y;
    e.nx = line.normal.x, e.ny = line.normal.y;
    e.k = line.k;
}

void AddPolygon(EdgeList* list, const Vec2* points, int32_t count, bool positive, const EdgeLine* const* lines) {
    if (count < 2) return;
    int32_t scale = 1;
    if (positive) {
        // Twice the signed area; the inside of a boundary that runs downward on its left side has
        // negative area in these y-down coordinates and winds +1.
        double area = 0;
        for (int32_t i = 0; i < count; ++i) {
            const Vec2& p = points[i];
            const Vec2& q = points[(i + 1) % count];
            area += p.x * q.y - q.x * p.y;
        }
        if (area == 0) return;
        scale = area < 0 ? 1 : -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (lines && lines[i])
            AddLineEdgeOn(list, points[i], points[(i + 1) % count], *lines[i], scale);
        else
            AddLineEdge(list, points[i], points[(i + 1) % count], scale);
    }
}

void AddDisc(EdgeList* list, Vec2 centre, double r) {
    if (!(r > 0)) return;
    FillEdge e{};
    e.kind = EdgeKind::kArc;
    e.y_top = centre.y - r;
    e.y_bottom = centre.y + r;
    e.cx = centre.x;
    e.cy = centre.y;
    e.r = r;
    e.side = -1;
    e.dir = 1;
    if (!list->edges.push_back(e)) list->refused = true;
    e.side = 1;
    e.dir = -1;
    if (!list->edges.push_back(e)) list->refused = true;
}

Err FillEdges(MaskSurface* mask, const EdgeList& list, bool set) {
    if (list.refused) return kErrOutOfMemory;
    if (!Drawable(*mask) || list.edges.empty()) return kErrNone;
    const int32_t width = mask->width, height = mask->height;

    struct Active {
        int32_t first, end; // rows [first, end)
        const FillEdge* edge;
    };
    // The working lists hold at most one entry per edge; reserved at once, they never grow.
    const ArenaScope scope(list.edges.arena);
    const size_t n = list.edges.size();
    ArenaArray<Active> pending(list.edges.arena), active(list.edges.arena);
    ArenaArray<Crossing> crossings(list.edges.arena);
    if (!pending.reserve(n) || !active.reserve(n) || !crossings.reserve(n)) return kErrOutOfMemory;
    for (const FillEdge& e : list.edges) {
        int32_t first = FirstRowAtOrBelow(e.y_top, height);
        int32_t end = FirstRowAtOrBelow(e.y_bottom, height);
        if (first < end) pending[pending.count++] = Active{first, end, &e};
    }
    if (pending.empty()) return kErrNone;
    std::sort(pending.begin(), pending.end(), [](const Active& a, const Active& b) { return a.first < b.first; });

    size_t next = 0;
    int32_t y = pending[0].first;
    int32_t min_x = width, max_x = 0, min_y = height, max_y = 0;
    const double limit_hi = static_cast<double>(width);
    while (y < height) {
        // Retire finished edges, take on new ones; jump over rows that no edge crosses.
        active.truncate(static_cast<size_t>(
            std::remove_if(active.begin(), active.end(), [y](const Active& a) { return a.end <= y; }) - active.begin()));
        if (active.empty()) {
            if (next >= pending.size()) break;
            if (pending[next].first > y) y = pending[next].first;
        }
        while (next < pending.size() && pending[next].first <= y) active[active.count++] = pending[next++];

        const double yc = y + 0.5;
        crossings.clear();
        for (const Active& a : active) crossings[crossings.count++] = Crossing{EdgeXAt(*a.edge, yc), a.edge->dir};
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });

        uint8_t* row = MaskRow(*mask, y);
        int32_t winding = 0;
        double start = 0;
        bool wrote = false;
        for (const Crossing& c : crossings) {
            int32_t before = winding;
            winding += c.dir;
            if (before == 0 && winding != 0) {
                start = c.x;
            } else if (before != 0 && winding == 0) {
                // Pixels whose centre lies in [start, c.x): clamp before converting, so far-away
                // coordinates can neither overflow nor change which pixels inside are covered.
                double a = std::ceil(std::clamp(start, -1.0, limit_hi + 1.0) - 0.5);
                double b = std::ceil(std::clamp(c.x, -1.0, limit_hi + 1.0) - 0.5);
                int32_t x0 = static_cast<int32_t>(std::max(a, 0.0));
                int32_t x1 = static_cast<int32_t>(std::min(b, limit_hi));
                if (x0 < x1) {
                    WriteSpan(row, x0, x1, set);
                    min_x = std::min(min_x, x0);
                    max_x = std::max(max_x, x1);
                    wrote = true;
                }
            }
        }
        if (wrote) {
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y + 1);
        }
        ++y;
    }
    if (set && min_x < max_x && min_y < max_y) MarkDirty(mask, min_x, min_y, max_x, max_y);
    return kErrNone;
}

} // namespace tessel
