#include "raster/fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

inline double XAt(const FillEdge& e, double y) {
    if (e.kind == EdgeKind::kLine && e.on_line) return e.px + (e.k - e.ny * (y - e.py)) / e.nx;
    if (e.kind == EdgeKind::kLine)
        return e.x_top + (y - e.y_top) * (e.x_bottom - e.x_top) / (e.y_bottom - e.y_top);
    double dy = y - e.cy;
    double h = e.r * e.r - dy * dy;
    return e.cx + e.side * std::sqrt(h > 0 ? h : 0.0);
}

// How many rows ahead the filler asks for the bytes its spans will touch.
constexpr int32_t kFillAheadRows = 4;

struct Crossing {
    double x;
    int32_t dir;
};

} // namespace

double EdgeXAt(const FillEdge& e, double y) { return XAt(e, y); }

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

namespace {

// An edge on the rows it crosses: its crossing on the current row, its last row + 1 and direction, and
// what its crossings are computed from. A line's crossing on row centre y is p + (k + (y - q) * m) / d,
// the operations of XAt in its order: for a carried line (p, k, q, m, d) = (px, k, py, -ny, nx), since
// k - ny * t and k + t * (-ny) round alike; for a plain one (x_top, 0, y_top, x_bottom - x_top,
// y_bottom - y_top), where adding k = 0 changes at most the sign of a zero, which no comparison and no
// rounding to a pixel sees. A half circle (arc set) takes XAt itself.
struct Live {
    double x;
    double p, k, q, m, d;
    int32_t end;
    int32_t dir;
    const FillEdge* arc;
};

inline Live LiveEdge(const FillEdge& e, int32_t end) {
    Live l{};
    l.end = end;
    l.dir = e.dir;
    if (e.kind != EdgeKind::kLine) {
        l.arc = &e;
    } else if (e.on_line) {
        l.p = e.px, l.k = e.k, l.q = e.py, l.m = -e.ny, l.d = e.nx;
    } else {
        l.p = e.x_top, l.k = 0, l.q = e.y_top, l.m = e.x_bottom - e.x_top, l.d = e.y_bottom - e.y_top;
    }
    return l;
}

inline double LiveX(const Live& l, double y) {
    if (l.arc != nullptr) return XAt(*l.arc, y);
    return l.p + (l.k + (y - l.q) * l.m) / l.d;
}

// Sorts by x a list that was sorted on the row above: the crossings move little from row to row, so
// an insertion sort takes a few moves per row. Where edges cross in numbers it gives up after a bounded
// number of moves and sorts the rest outright. Equal crossings may end in any order: the pixels a
// row's crossings cover depend only on the sum of the directions at or left of each pixel centre.
void SortByX(Live* a, size_t n) {
    size_t budget = 4 * n + 32;
    for (size_t i = 1; i < n; ++i) {
        if (!(a[i].x < a[i - 1].x)) continue;
        const Live v = a[i];
        size_t j = i;
        while (j > 0 && v.x < a[j - 1].x) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
        const size_t moved = i - j;
        if (moved > budget) {
            std::sort(a, a + n, [](const Live& p, const Live& q) { return p.x < q.x; });
            return;
        }
        budget -= moved;
    }
}

// Pixels [x0, x1) of a row set or cleared, the whole bytes between the ends eight at a time.
inline void FillSpan(uint8_t* row, int32_t x0, int32_t x1, bool set) {
    const int32_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    if (b1 - b0 < 18) {
        const uint8_t first = BitsFrom(x0);
        const uint8_t last = static_cast<uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
        if (b0 == b1) {
            const uint8_t m = static_cast<uint8_t>(first & last);
            row[b0] = set ? static_cast<uint8_t>(row[b0] | m) : static_cast<uint8_t>(row[b0] & ~m);
            return;
        }
        // The 0 to 16 whole bytes between the ends by two stores that may overlap (they write the same).
        const uint64_t fill = set ? ~uint64_t{0} : 0;
        uint8_t* const p = row + b0 + 1;
        const int32_t mid = b1 - b0 - 1;
        if (mid >= 8) {
            std::memcpy(p, &fill, 8);
            std::memcpy(p + mid - 8, &fill, 8);
        } else if (mid >= 4) {
            std::memcpy(p, &fill, 4);
            std::memcpy(p + mid - 4, &fill, 4);
        } else if (mid >= 2) {
            std::memcpy(p, &fill, 2);
            std::memcpy(p + mid - 2, &fill, 2);
        } else if (mid == 1) {
            *p = static_cast<uint8_t>(fill);
        }
        if (set) {
            row[b0] |= first;
            row[b1] |= last;
        } else {
            row[b0] &= static_cast<uint8_t>(~first);
            row[b1] &= static_cast<uint8_t>(~last);
        }
        return;
    }
    WriteSpan(row, x0, x1, set);
}

} // namespace

// The edges are put in order of their first row by a counting sort, and the edges crossing the current
// row are kept in a list sorted by their crossing: each row recomputes the crossings (with EdgeXAt's
// arithmetic, so they are bit for bit the reference's), retires finished edges, takes on new ones and
// restores the order with a few moves. The spans and the dirty box are the reference's.
Err FillEdges(MaskSurface* mask, const EdgeList& list, bool set) { return FillEdgesOnMasks(&mask, 1, list, set); }

Err FillEdgesOnMasks(MaskSurface* const* masks, int32_t count_in, const EdgeList& list, bool set) {
    if (list.refused) return kErrOutOfMemory;
    // The masks drawn on, at most two kept inline (more go one by one).
    MaskSurface* targets[2];
    int32_t drawn = 0;
    for (int32_t k = 0; k < count_in; ++k) {
        if (!Drawable(*masks[k])) continue;
        if (drawn == 2) {
            if (const Err err = FillEdgesOnMasks(&masks[k], 1, list, set); err != kErrNone) return err;
            continue;
        }
        targets[drawn++] = masks[k];
    }
    if (drawn == 2 && (targets[1]->width != targets[0]->width || targets[1]->height != targets[0]->height)) {
        if (const Err err = FillEdgesOnMasks(&targets[1], 1, list, set); err != kErrNone) return err;
        drawn = 1;
    }
    if (drawn == 0 || list.edges.empty()) return kErrNone;
    const int32_t width = targets[0]->width, height = targets[0]->height;

    const ArenaScope scope(list.edges.arena);
    Arena* arena = list.edges.arena;
    const size_t n = list.edges.size();
    // Each edge's rows [first, end), and the edges in order of their first row.
    struct Rows {
        int32_t first, end;
    };
    ArenaArray<Rows> rows(arena);
    ArenaArray<uint32_t> order(arena);
    if (!rows.reserve(n) || !order.reserve(n)) return kErrOutOfMemory;
    int32_t lo = height, hi = -1;
    for (size_t i = 0; i < n; ++i) {
        const FillEdge& e = list.edges[i];
        const int32_t first = FirstRowAtOrBelow(e.y_top, height);
        const int32_t end = FirstRowAtOrBelow(e.y_bottom, height);
        rows[i] = Rows{first, end};
        if (first < end) {
            lo = std::min(lo, first);
            hi = std::max(hi, end);
        }
    }
    rows.count = n;
    if (hi < 0) return kErrNone;
    // The working lists are sized to what the edges need at most: the edges crossing one row, and those
    // starting on one row. A tally over the rows gives both, and then the order of the edges by their
    // first row (a counting sort).
    size_t most_live = 0, most_starting = 0;
    {
        ArenaArray<int32_t> tally(arena);
        const size_t span = static_cast<size_t>(hi - lo) + 1;
        if (!tally.reserve(span)) return kErrOutOfMemory;
        tally.count = span;
        std::fill(tally.begin(), tally.end(), 0);
        for (const Rows& r : rows)
            if (r.first < r.end) ++tally[static_cast<size_t>(r.first - lo)], --tally[static_cast<size_t>(r.end - lo)];
        int64_t live_now = 0;
        for (const int32_t t : tally) {
            live_now += t;
            most_live = std::max(most_live, static_cast<size_t>(live_now));
        }
        std::fill(tally.begin(), tally.end(), 0);
        for (const Rows& r : rows)
            if (r.first < r.end) ++tally[static_cast<size_t>(r.first - lo)];
        int32_t at = 0;
        for (int32_t& t : tally) {
            most_starting = std::max(most_starting, static_cast<size_t>(t));
            const int32_t c = t;
            t = at;
            at += c;
        }
        for (size_t i = 0; i < n; ++i)
            if (rows[i].first < rows[i].end) order[static_cast<size_t>(tally[static_cast<size_t>(rows[i].first - lo)]++)] = static_cast<uint32_t>(i);
        order.count = static_cast<size_t>(at);
    }
    ArenaArray<Live> live(arena), starting(arena);
    if (!live.reserve(most_live) || !starting.reserve(most_starting)) return kErrOutOfMemory;

    size_t next = 0;
    int32_t y = lo;
    int32_t min_x = width, max_x = 0, min_y = height, max_y = 0;
    const double limit_hi = static_cast<double>(width);
    const int64_t ahead_bytes = kFillAheadRows * targets[0]->row_bytes;
    Live* const a = live.data();
    Live* const b = starting.data();
    size_t count = 0;
    while (y < height) {
        // Retire finished edges, keeping the order; jump over rows that no edge crosses.
        size_t kept = 0;
        while (kept < count && a[kept].end > y) ++kept;
        for (size_t i = kept; i < count; ++i)
            if (a[i].end > y) a[kept++] = a[i];
        count = kept;
        if (count == 0) {
            if (next >= order.size()) break;
            const int32_t first = rows[order[next]].first;
            if (first > y) y = first;
        }
        const double yc = y + 0.5;
        for (size_t i = 0; i < count; ++i) a[i].x = LiveX(a[i], yc);
        SortByX(a, count);
        // The edges starting on this row, sorted on their own and merged in from the back.
        size_t added = 0;
        while (next < order.size() && rows[order[next]].first <= y) {
            const uint32_t i = order[next++];
            Live l = LiveEdge(list.edges[i], rows[i].end);
            l.x = LiveX(l, yc);
            b[added++] = l;
        }
        if (added > 0) {
            SortByX(b, added);
            size_t i = count, j = added, k = count + added;
            while (j > 0) {
                if (i > 0 && b[j - 1].x < a[i - 1].x) a[--k] = a[--i];
                else a[--k] = b[--j];
            }
            count += added;
        }

        // A row that owes its clear is cleared just before its spans are written.
        SettleBeforeWriting(targets[0], y);
        if (drawn == 2) SettleBeforeWriting(targets[1], y);
        // A row a few rows down that still owes its clear will be cleared whole: all of its owed bytes
        // are asked for now, so that the clear and the spans after it do not wait on cold memory.
        bool ends_ahead[2] = {false, false};
        if (y + kFillAheadRows < height) {
            for (int32_t k = 0; k < drawn; ++k) {
                const MaskSurface& t = *targets[k];
                const int32_t ya = y + kFillAheadRows;
                if (ya >= t.owed_top && ya < t.owed_bottom) {
                    const uint8_t* p = MaskRow(t, ya);
                    for (int64_t b = t.owed_b0; b < t.owed_b1; b += 64) __builtin_prefetch(p + b, 1);
                } else {
                    ends_ahead[k] = true;
                }
            }
        }
        uint8_t* row = MaskRow(*targets[0], y);
        uint8_t* row2 = drawn == 2 ? MaskRow(*targets[1], y) : nullptr;
        int32_t winding = 0;
        double start = 0;
        bool wrote = false;
        for (size_t i = 0; i < count; ++i) {
            const int32_t before = winding;
            winding += a[i].dir;
            if (before == 0 && winding != 0) {
                start = a[i].x;
            } else if (before != 0 && winding == 0) {
                // Pixels whose centre lies in [start, x): clamped before converting, as the reference.
                const double l = std::ceil(std::clamp(start, -1.0, limit_hi + 1.0) - 0.5);
                const double r = std::ceil(std::clamp(a[i].x, -1.0, limit_hi + 1.0) - 0.5);
                const int32_t x0 = static_cast<int32_t>(std::max(l, 0.0));
                const int32_t x1 = static_cast<int32_t>(std::min(r, limit_hi));
                if (x0 < x1) {
                    FillSpan(row, x0, x1, set);
                    if (row2 != nullptr) FillSpan(row2, x0, x1, set);
                    // The span's ends a few rows down, where the edges will have moved little: a pass
                    // over rows an earlier pass drew finds them cold otherwise.
                    if (ends_ahead[0]) {
                        __builtin_prefetch(row + ahead_bytes + (x0 >> 3), 1);
                        __builtin_prefetch(row + ahead_bytes + ((x1 - 1) >> 3), 1);
                    }
                    if (ends_ahead[1]) {
                        __builtin_prefetch(row2 + ahead_bytes + (x0 >> 3), 1);
                        __builtin_prefetch(row2 + ahead_bytes + ((x1 - 1) >> 3), 1);
                    }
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
    if (set && min_x < max_x && min_y < max_y)
        for (int32_t k = 0; k < drawn; ++k) MarkDirty(targets[k], min_x, min_y, max_x, max_y);
    return kErrNone;
}

Err FillEdgesReference(MaskSurface* mask, const EdgeList& list, bool set) {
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
