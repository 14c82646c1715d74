#include "raster/stroke.h"

#include <cmath>

#include "raster/hairline.h"

namespace tessel {

namespace {

Vec2 Add(Vec2 a, Vec2 b) { return Vec2{a.x + b.x, a.y + b.y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return Vec2{a.x - b.x, a.y - b.y}; }
Vec2 Scale(Vec2 a, double k) { return Vec2{a.x * k, a.y * k}; }
bool Same(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

Vec2 UnitDir(Vec2 a, Vec2 b) {
    Vec2 d = Sub(b, a);
    double len = std::sqrt(d.x * d.x + d.y * d.y);
    return Vec2{d.x / len, d.y / len};
}

// Perpendicular of a unit direction, scaled to the half width.
Vec2 Perp(Vec2 d, double r) { return Vec2{-d.y * r, d.x * r}; }

void AddQuad(EdgeList* list, Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    Vec2 q[4] = {a, b, c, d};
    AddPolygon(list, q, 4, true);
}

// The outer wedge at vertex v between the incoming direction d1 and the outgoing d2; `turn` is the sign
// of the turn (cross product of the unscaled pieces D1 and D2), never 0 here. Its corners a and b are bit
// for bit the quads' corners and its seams are carried by the same exact lines as the quads' end edges,
// so the wedge and the quads share their seams exactly and no pixel centre lying on a seam can fall
// between them.
void AddMiterJoin(EdgeList* list, Vec2 v, Vec2 D1, Vec2 D2, Vec2 d1, Vec2 d2, double w, double turn) {
    const double r = w * 0.5;
    const double dot = d1.x * d2.x + d1.y * d2.y;
    // The outer side is the one away from the turn.
    const double side = turn > 0 ? -1.0 : 1.0;
    Vec2 o1 = Scale(Perp(d1, r), side), o2 = Scale(Perp(d2, r), side);
    Vec2 a = Add(v, o1), b = Add(v, o2);
    // Miter length, from the inner to the outer corner: w / cos(half the turning angle).
    const double cos_half = std::sqrt((1.0 + dot) * 0.5);
    const EdgeLine seam_in{v, D1, 0.0}, seam_out{v, D2, 0.0};
    // The mitre's outer sides continue the pieces' offset lines, carried exactly like the quads' sides.
    const double len1 = std::sqrt(D1.x * D1.x + D1.y * D1.y), len2 = std::sqrt(D2.x * D2.x + D2.y * D2.y);
    const EdgeLine outer_in{v, Vec2{-D1.y, D1.x}, side * r * len1}, outer_out{v, Vec2{-D2.y, D2.x}, side * r * len2};
    if (cos_half <= 0 || w / cos_half > kMiterLimit * w) {
        Vec2 t[3] = {v, a, b};
        const EdgeLine* lines[3] = {&seam_in, nullptr, &seam_out};
        AddPolygon(list, t, 3, true, lines);
        return;
    }
    Vec2 m = Add(v, Scale(Add(o1, o2), 1.0 / (1.0 + dot)));
    // A level side puts the mitre point at exactly its height (rounding would move the rows it bounds).
    if (D1.y == 0) m.y = a.y;
    if (D2.y == 0) m.y = b.y;
    Vec2 q[4] = {v, a, m, b};
    const EdgeLine* lines[4] = {&seam_in, &outer_in, &outer_out, &seam_out};
    AddPolygon(list, q, 4, true, lines);
}

// The cap's inner edge runs through p like the quad's end edge, so the two share it exactly. Both it
// and the outer end are carried by exact lines square to the piece's direction D = p1 - p0 (the outer one
// at r |D| along it), so a pixel centre lying exactly on either is decided by the filler's sampling rule
// and not by how the irrational corners happened to round.
void AddSquareCap(EdgeList* list, Vec2 p, Vec2 D, double r, bool at_start) {
    const double len = std::sqrt(D.x * D.x + D.y * D.y);
    const Vec2 d{D.x / len, D.y / len};
    Vec2 n = Perp(d, r);
    Vec2 out = Scale(d, at_start ? -r : r);
    Vec2 q[5] = {Add(p, n), p, Sub(p, n), Add(Sub(p, n), out), Add(Add(p, n), out)};
    const EdgeLine inner{p, D, 0.0}, outer{p, D, at_start ? -r * len : r * len};
    const EdgeLine side_minus{p, Vec2{-D.y, D.x}, -r * len}, side_plus{p, Vec2{-D.y, D.x}, r * len};
    const EdgeLine* lines[5] = {&inner, &inner, &side_minus, &outer, &side_plus};
    AddPolygon(list, q, 5, true, lines);
}

// A segment's band; its end edges pass through the end points, where the joins and caps meet them. They
// are carried by the exact lines through a and b square to b - a: where nothing is joined on (a reversal)
// they are the band's outer boundary, and a pixel centre lying exactly on one must be decided by the
// filler's sampling rule, as the reference decides it, not by the rounding of a +- n.
void AddSegmentQuad(EdgeList* list, Vec2 a, Vec2 b, double r) {
    Vec2 n = Perp(UnitDir(a, b), r);
    Vec2 q[6] = {Add(a, n), Add(b, n), b, Sub(b, n), Sub(a, n), a};
    const Vec2 D = Sub(b, a);
    const double len = std::sqrt(D.x * D.x + D.y * D.y);
    const EdgeLine at_a{a, D, 0.0}, at_b{b, D, 0.0};
    // The sides, at r |D| either way across D, likewise: a centre on a side of a band whose direction
    // has a whole length (3-4-5 and the like) is a true tie too.
    const EdgeLine side_plus{a, Vec2{-D.y, D.x}, r * len}, side_minus{a, Vec2{-D.y, D.x}, -r * len};
    const EdgeLine* lines[6] = {&side_plus, &at_b, &at_b, &side_minus, &at_a, &at_a};
    AddPolygon(list, q, 6, true, lines);
}

double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Whether every point lies beyond the clip's margin on one and the same side.
bool BeyondClip(const FlattenClip& clip, Vec2 a, Vec2 b) {
    const double m = clip.margin;
    return (a.x < -m && b.x < -m) || (a.y < -m && b.y < -m) || (a.x > clip.width + m && b.x > clip.width + m) ||
           (a.y > clip.height + m && b.y > clip.height + m);
}
bool BeyondClip(const FlattenClip& clip, Vec2 a) { return BeyondClip(clip, a, a); }

void AddSubpathBand(EdgeList* list, const FlatSubpath& sp, const Pen& pen, bool close_all, const FlattenClip& clip,
                    ArenaArray<Vec2>* scratch) {
    const double w = pen.width, r = w * 0.5;
    ArenaArray<Vec2>& p = *scratch;
    p.clear();
    // The scratch holds at most the sub-figure's points.
    if (!p.reserve(sp.points.size())) {
        list->refused = true;
        return;
    }
    for (const Vec2& q : sp.points) {
        if (!p.empty() && Same(p.back(), q)) continue;
        // A vertex straight on between its neighbours is dropped: the two pieces are one band, and no
        // seam is left between two quads whose directions differ in the last bit.
        if (p.size() >= 2) {
            Vec2 d1 = Sub(p.back(), p[p.size() - 2]), d2 = Sub(q, p.back());
            if (Cross(d1, d2) == 0 && Dot(d1, d2) > 0) p.pop_back();
        }
        p[p.count++] = q;
    }
    const bool closed = sp.closed || close_all;
    if (closed && p.size() > 1 && Same(p.back(), p.front())) p.pop_back();
    if (closed && p.size() >= 3) {
        // The same around the start of a closed figure.
        for (int pass = 0; pass < 2 && p.size() >= 3; ++pass) {
            Vec2 d1 = Sub(p.back(), p[p.size() - 2]), d2 = Sub(p[0], p.back());
            if (Cross(d1, d2) == 0 && Dot(d1, d2) > 0) p.pop_back();
            if (p.size() < 3) break;
            d1 = Sub(p[0], p.back());
            d2 = Sub(p[1], p[0]);
            if (Cross(d1, d2) == 0 && Dot(d1, d2) > 0) p.erase_at(0);
        }
    }
    if (p.empty()) return;
    if (p.size() == 1) {
        if (BeyondClip(clip, p[0])) return;
        if (pen.round) {
            AddDisc(list, p[0], r);
        } else {
            AddQuad(list, Vec2{p[0].x - r, p[0].y - r}, Vec2{p[0].x + r, p[0].y - r}, Vec2{p[0].x + r, p[0].y + r},
                    Vec2{p[0].x - r, p[0].y + r});
        }
        return;
    }
    const size_t m = p.size();
    const size_t segments = closed ? m : m - 1;
    for (size_t i = 0; i < segments; ++i) {
        if (!BeyondClip(clip, p[i], p[(i + 1) % m])) AddSegmentQuad(list, p[i], p[(i + 1) % m], r);
    }
    // Joins: every vertex of a closed sub-figure, the inner ones of an open one.
    for (size_t i = closed ? 0 : 1; i < (closed ? m : m - 1); ++i) {
        if (BeyondClip(clip, p[i])) continue;
        if (pen.round) {
            AddDisc(list, p[i], r);
        } else {
            Vec2 prev = p[(i + m - 1) % m], next = p[(i + 1) % m];
            const double turn = Cross(Sub(p[i], prev), Sub(next, p[i]));
            // A reversal (turn 0) has no outer side: its bevel would be a line.
            if (turn != 0)
                AddMiterJoin(list, p[i], Sub(p[i], prev), Sub(next, p[i]), UnitDir(prev, p[i]), UnitDir(p[i], next), w,
                             turn);
        }
    }
    if (!closed) {
        if (!BeyondClip(clip, p[0])) {
            if (pen.round) AddDisc(list, p[0], r);
            else AddSquareCap(list, p[0], Sub(p[1], p[0]), r, true);
        }
        if (!BeyondClip(clip, p[m - 1])) {
            if (pen.round) AddDisc(list, p[m - 1], r);
            else AddSquareCap(list, p[m - 1], Sub(p[m - 1], p[m - 2]), r, false);
        }
    }
}

} // namespace

void AddStrokeBand(EdgeList* list, const FlatSubpaths& subpaths, const Pen& pen, bool close_all,
                   const FlattenClip& clip) {
    if (pen.width <= 0) return;
    // Allocated before the edges start to grow, so the edge list stays the arena's newest carve and
    // grows in place.
    ArenaArray<Vec2> scratch(list->edges.arena);
    size_t most = 0;
    for (const FlatSubpath& sp : subpaths) most = sp.points.size() > most ? sp.points.size() : most;
    if (!scratch.reserve(most)) {
        list->refused = true;
        return;
    }
    for (const FlatSubpath& sp : subpaths) AddSubpathBand(list, sp, pen, close_all, clip, &scratch);
}

Err StrokeSubpaths(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths, const Pen& pen, bool close_all) {
    if (pen.width <= 0) {
        DrawHairline(mask, subpaths, close_all, !pen.clears);
        return kErrNone;
    }
    const ArenaScope scope(arena);
    EdgeList list(arena);
    const FlattenClip clip{static_cast<double>(mask->width), static_cast<double>(mask->height),
                           StrokeReach(pen.width)};
    AddStrokeBand(&list, subpaths, pen, close_all, clip);
    return FillEdges(mask, list, !pen.clears);
}

Err StrokeSubpathsOnBoth(Arena* arena, MaskSurface* a, MaskSurface* b, const FlatSubpaths& subpaths, const Pen& pen,
                         bool close_all) {
    if (pen.width <= 0 || a->width != b->width || a->height != b->height) {
        if (const Err err = StrokeSubpaths(arena, a, subpaths, pen, close_all); err != kErrNone) return err;
        return StrokeSubpaths(arena, b, subpaths, pen, close_all);
    }
    const ArenaScope scope(arena);
    EdgeList list(arena);
    const FlattenClip clip{static_cast<double>(a->width), static_cast<double>(a->height), StrokeReach(pen.width)};
    AddStrokeBand(&list, subpaths, pen, close_all, clip);
    MaskSurface* const masks[2] = {a, b};
    return FillEdgesOnMasks(masks, 2, list, !pen.clears);
}

Err FillSubpaths(Arena* arena, MaskSurface* mask, const FlatSubpaths& subpaths, bool set) {
    const ArenaScope scope(arena);
    EdgeList list(arena);
    size_t edges = 0;
    for (const FlatSubpath& sp : subpaths) edges += sp.points.size();
    if (!list.edges.reserve(edges)) return kErrOutOfMemory;
    for (const FlatSubpath& sp : subpaths) {
        const ArenaArray<Vec2>& p = sp.points;
        for (size_t i = 0; i + 1 < p.size(); ++i) AddLineEdge(&list, p[i], p[i + 1], 1);
        if (p.size() > 1) AddLineEdge(&list, p.back(), p.front(), 1);
    }
    return FillEdges(mask, list, set);
}

} // namespace tessel
