#include "raster/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/flatten.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// ---- slow reference: each pixel centre tested against the band's pieces ---------------------------

struct V {
    double x, y;
};
V operator-(V a, V b) { return V{a.x - b.x, a.y - b.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Len(V a) { return std::sqrt(Dot(a, a)); }

constexpr double kSeamSlack = 1e-9;

// The filler's rule for a pixel centre lying exactly on a boundary line: it is inside when the shape lies
// to its right, or, for a level line, below it. `inward` is the normal pointing into the shape.
bool TieIsInside(V inward) { return inward.x > 0 || (inward.x == 0 && inward.y > 0); }

// Within r of the segment, measured square to it (no round ends), optionally extended by e at both ends.
// The position along it is measured exactly, as (p - a) . (b - a) against the ends scaled by |b - a|, so
// a centre lying on an end line (a flat end at a reversal, a square cap's far side) is a true tie, decided
// by the filler's rule.
bool InRect(V p, V a, V b, double r, double extend_start, double extend_end) {
    V ab = b - a;
    const double L2 = Dot(ab, ab), L = std::sqrt(L2);
    const double along = Dot(p - a, ab), lo = -extend_start * L, hi = L2 + extend_end * L;
    const bool after_start = along > lo || (along == lo && TieIsInside(ab));
    const bool before_end = along < hi || (along == hi && TieIsInside(V{-ab.x, -ab.y}));
    // The sides likewise, as (b - a) x (p - a) against r |b - a|.
    const double across = ab.x * (p.y - a.y) - ab.y * (p.x - a.x), side = r * L;
    const bool left_ok = across < side || (across == side && TieIsInside(V{ab.y, -ab.x}));
    const bool right_ok = across > -side || (across == -side && TieIsInside(V{-ab.y, ab.x}));
    return after_start && before_end && left_ok && right_ok;
}

// Within r of p. A centre exactly on the circle is inside when the disc lies to its right, as the filler
// samples it: on the left half, never at the top or bottom point.
bool InDisc(V c, V p, double r) {
    V q = c - p;
    const double f = Dot(q, q) - r * r;
    return f < 0 || (f == 0 && q.x < 0);
}

// The outer join wedge at v, as the intersection of half-planes: past the end of the incoming segment,
// before the start of the outgoing one, inside both outer offset lines (and, for a bevel, inside the
// chord between the two outer corners).
bool InJoin(V p, V prev, V v, V next, double w) {
    const double r = w / 2;
    V d1 = v - prev, d2 = next - v;
    // The turn's sign from the unscaled pieces, exact here: a straight-on vertex has no wedge, and
    // neither has a reversal (no outer side), whatever the rounding of the unit directions would say.
    const double cross = d1.x * d2.y - d1.y * d2.x;
    if (cross == 0) return false;
    d1 = V{d1.x / Len(d1), d1.y / Len(d1)};
    d2 = V{d2.x / Len(d2), d2.y / Len(d2)};
    const double turn = std::acos(std::max(-1.0, std::min(1.0, Dot(d1, d2))));
    // Outer normals: away from the side the path turns to.
    const double s = cross > 0 ? -1 : 1;
    V n1{-d1.y * s, d1.x * s}, n2{-d2.y * s, d2.x * s};
    V q = p - v;
    if (Dot(q, d1) < -kSeamSlack || Dot(q, d2) > kSeamSlack) return false;
    const double miter_length = w / std::cos(turn / 2);
    if (miter_length > 10 * w || std::cos(turn / 2) <= 0) {
        V bis{n1.x + n2.x, n1.y + n2.y};
        const double bl = Len(bis);
        if (bl == 0) return false;
        return Dot(q, V{bis.x / bl, bis.y / bl}) <= r * Dot(n1, V{bis.x / bl, bis.y / bl});
    }
    // The outer offset lines, measured exactly as against the band's sides.
    V e1 = v - prev, e2 = next - v;
    V N1{-e1.y * s, e1.x * s}, N2{-e2.y * s, e2.x * s};
    const double g1 = Dot(q, N1) - r * Len(e1), g2 = Dot(q, N2) - r * Len(e2);
    return (g1 < 0 || (g1 == 0 && TieIsInside(V{-N1.x, -N1.y}))) && (g2 < 0 || (g2 == 0 && TieIsInside(V{-N2.x, -N2.y})));
}

std::vector<uint8_t> ReferenceStroke(const FlatSubpaths& subs, int32_t w, bool round, bool close_all,
                                     int32_t width, int32_t height) {
    std::vector<uint8_t> out(static_cast<size_t>(width * height), 0);
    const double r = w / 2.0;
    for (const FlatSubpath& sp : subs) {
        std::vector<V> p;
        for (const Vec2& q : sp.points)
            if (p.empty() || p.back().x != q.x || p.back().y != q.y) p.push_back(V{q.x, q.y});
        const bool closed = sp.closed || close_all;
        if (closed && p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
        const size_t m = p.size();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                V c{x + 0.5, y + 0.5};
                bool in = false;
                if (m == 1) {
                    // The square's left and top sides are its own, its right and bottom ones are not.
                    in = round ? InDisc(c, p[0], r)
                               : (c.x - p[0].x >= -r && c.x - p[0].x < r && c.y - p[0].y >= -r && c.y - p[0].y < r);
                } else if (round) {
                    const size_t segs = closed ? m : m - 1;
                    for (size_t i = 0; i < segs && !in; ++i)
                        in = InRect(c, p[i], p[(i + 1) % m], r, 0, 0) || InDisc(c, p[i], r) || InDisc(c, p[(i + 1) % m], r);
                } else {
                    const size_t segs = closed ? m : m - 1;
                    for (size_t i = 0; i < segs && !in; ++i) {
                        const double es = (!closed && i == 0) ? r : 0, ee = (!closed && i == segs - 1) ? r : 0;
                        in = InRect(c, p[i], p[(i + 1) % m], r, es, ee);
                    }
                    for (size_t i = closed ? 0 : 1; i < (closed ? m : m - 1) && !in; ++i)
                        in = InJoin(c, p[(i + m - 1) % m], p[i], p[(i + 1) % m], w);
                }
                if (in) out[static_cast<size_t>(y * width + x)] = 1;
            }
    }
    return out;
}

int64_t CountDiffs(const OwnedMask& mask, const std::vector<uint8_t>& ref, int32_t* fx, int32_t* fy) {
    int64_t diffs = 0;
    for (int32_t y = 0; y < mask.m.height; ++y)
        for (int32_t x = 0; x < mask.m.width; ++x)
            if (mask.Get(x, y) != (ref[static_cast<size_t>(y * mask.m.width + x)] != 0) && diffs++ == 0) *fx = x, *fy = y;
    return diffs;
}

// ---- tests -----------------------------------------------------------------------------------------

FlatSubpaths Flat(const Path& path) {
    FlatSubpaths subs(testing::TestArena());
    FlattenPath(path, FlattenClip{200, 200, 100}, &subs);
    return subs;
}

// Box corners: mitred corners are sharp squares, round ones have radius w/2 outside the path.
TEST(RasterStroke, MitredAndRoundBoxCorners) {
    const Path box = testing::PolygonPath({{20, 20}, {60, 20}, {60, 50}, {20, 50}});
    const struct { int32_t x, y; bool mitred, round; } cases[] = {
        {16, 16, true, false}, // corner of the mitre square; 4.95 from the vertex
        {17, 17, true, true},  // 3.54 from the vertex
        {16, 20, true, true},  {23, 23, true, true},  {24, 24, false, false}, // inside, past the band
        {15, 30, false, false}, {63, 53, true, false}, {64, 30, false, false},
    };
    for (bool round : {false, true}) {
        OwnedMask mask(80, 70);
        StrokeSubpaths(testing::TestArena(), &mask.m, Flat(box), Pen{8, round, false}, false);
        for (const auto& c : cases)
            EXPECT_EQ(mask.Get(c.x, c.y), round ? c.round : c.mitred) << c.x << "," << c.y << " round " << round;
    }
}

// A point sharper than the limit is bevelled; a blunter one keeps its mitre.
TEST(RasterStroke, MiterLimitBevelsVerySharpPoints) {
    const struct { std::vector<DevicePoint> pts; int32_t x, y; bool set; } cases[] = {
        // Tip half-angle atan(4 / 190): miter length ~47.5 w, bevelled: nothing far past the tip.
        {{{10, 20}, {200, 24}, {10, 28}}, 205, 24, false},
        {{{10, 20}, {200, 24}, {10, 28}}, 199, 24, true},
        // Half-angle atan(20 / 100): miter length ~5.1 w, mitred out to x ~ 130.4.
        {{{10, 0}, {110, 20}, {10, 40}}, 127, 20, true},
        {{{10, 0}, {110, 20}, {10, 40}}, 131, 20, false},
    };
    for (const auto& c : cases) {
        OwnedMask mask(240, 60);
        StrokeSubpaths(testing::TestArena(), &mask.m, Flat(testing::PolygonPath(c.pts)), Pen{8, false, false}, false);
        EXPECT_EQ(mask.Get(c.x, c.y), c.set) << c.x << "," << c.y;
    }
}

// Stroke alone keeps the line ends of an open earlier sub-figure; stroke-and-fill closes it first.
TEST(RasterStroke, OpenSubpathsKeepCapsUnderStrokeOnly) {
    Path path;
    PathBegin(&path, testing::TestArena());
    PathMoveTo(&path, {10, 10});
    PathLineTo(&path, {50, 10});
    PathMoveTo(&path, {10, 30});
    PathLineTo(&path, {50, 30});
    PathLineTo(&path, {50, 40});
    PathCloseFigure(&path);
    const struct { bool close_all; bool round; int32_t x, y; bool set; } cases[] = {
        {false, false, 6, 10, true},  {false, false, 5, 10, false}, {false, false, 53, 7, true},
        {true, false, 6, 10, false},  {true, false, 9, 10, false},  {true, false, 10, 10, true},
        {false, true, 7, 10, true},   {false, true, 6, 6, false},
    };
    for (const auto& c : cases) {
        OwnedMask mask(80, 60);
        StrokeSubpaths(testing::TestArena(), &mask.m, Flat(path), Pen{8, c.round, false}, c.close_all);
        EXPECT_EQ(mask.Get(c.x, c.y), c.set) << c.x << "," << c.y << " close_all " << c.close_all;
    }
}

// Sub-figures whose points all coincide: a disc, a w x w square, one pixel; zero-length pieces inside a
// figure change nothing.
TEST(RasterStroke, DegenerateAndZeroLengthPieces) {
    const Path dot = testing::PolygonPath({{20, 20}, {20, 20}, {20, 20}});
    const struct { int32_t width; bool round; int64_t count; int32_t x, y; } cases[] = {
        {8, true, 52, 20, 20}, {8, false, 64, 16, 16}, {0, true, 1, 20, 20}, {0, false, 1, 20, 20},
        {1, false, 1, 19, 19}, // the square [19.5, 20.5]^2 holds one pixel centre
    };
    for (const auto& c : cases) {
        OwnedMask mask(40, 40);
        StrokeSubpaths(testing::TestArena(), &mask.m, Flat(dot), Pen{c.width, c.round, false}, false);
        EXPECT_EQ(mask.Count(), c.count) << c.width << " round " << c.round;
        EXPECT_TRUE(mask.Get(c.x, c.y)) << c.width;
    }
    const Path plain = testing::PolygonPath({{10, 10}, {40, 12}, {30, 35}}, false);
    const Path repeated = testing::PolygonPath({{10, 10}, {10, 10}, {40, 12}, {40, 12}, {40, 12}, {30, 35}, {30, 35}}, false);
    for (bool round : {false, true}) {
        OwnedMask a(60, 50), b(60, 50);
        StrokeSubpaths(testing::TestArena(), &a.m, Flat(plain), Pen{6, round, false}, false);
        StrokeSubpaths(testing::TestArena(), &b.m, Flat(repeated), Pen{6, round, false}, false);
        EXPECT_EQ(a.bits, b.bits) << round;
    }
}

// A clearing pen clears exactly the band a setting pen sets.
TEST(RasterStroke, ClearingPenClearsItsBand) {
    const Path path = testing::PolygonPath({{5, 5}, {50, 15}, {20, 40}});
    OwnedMask band(60, 50), cleared(60, 50);
    StrokeSubpaths(testing::TestArena(), &band.m, Flat(path), Pen{7, true, false}, false);
    std::fill(cleared.bits.begin(), cleared.bits.end(), 0);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x) cleared.Set(x, y);
    StrokeSubpaths(testing::TestArena(), &cleared.m, Flat(path), Pen{7, true, true}, false);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x) ASSERT_NE(band.Get(x, y), cleared.Get(x, y)) << x << "," << y;
}

// Out and straight back: no join, so the band ends flat at the turning point, on the line through it
// square to the piece. Pixel centres lying exactly on that line follow the filler's rule (inside when the
// band lies to their right) in both the stroker and the reference; the stroker once let the rounding of
// the band's irrational corners decide.
TEST(RasterStroke, ReversalFlatEndTieFollowsFillRule) {
    const struct { DevicePoint a, b; int32_t w; int32_t x, y; bool set; } cases[] = {
        // The centre (45.5, 28.5) lies on the end line through (53, 27), the band to its right: inside.
        {{54, 32}, {53, 27}, 24, 45, 28, true},
        // (35.5, 42.5) on the end line through (28, 47), the band to its left: outside.
        {{-2, -3}, {28, 47}, 22, 35, 42, false},
        // (38.5, 9.5) on the end line through (37, 3), the band to its left: outside.
        {{37, 3}, {24, 6}, 22, 38, 9, false},
    };
    for (const auto& c : cases) {
        const Path path = testing::PolygonPath({c.a, c.b});
        FlatSubpaths subs(testing::TestArena());
        FlattenPath(path, FlattenClip{64, 48, 200}, &subs);
        OwnedMask mask(64, 48);
        StrokeSubpaths(testing::TestArena(), &mask.m, subs, Pen{c.w, false, false}, false);
        EXPECT_EQ(mask.Get(c.x, c.y), c.set) << c.x << "," << c.y;
        int32_t fx = -1, fy = -1;
        EXPECT_EQ(CountDiffs(mask, ReferenceStroke(subs, c.w, false, false, 64, 48), &fx, &fy), 0)
            << "first at " << fx << "," << fy;
    }
}

// The stroker against the point-sampled reference on seeded random open and closed paths.
TEST(RasterStroke, MatchesPointSampledReference) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int32_t> cx(-8, 72), cy(-8, 56), count(1, 7), half(1, 12), kind(0, 4);
    for (int32_t trial = 0; trial < 80; ++trial) {
        Path path;
        PathBegin(&path, testing::TestArena());
        PathMoveTo(&path, DevicePoint{cx(rng), cy(rng)});
        const int32_t n = count(rng);
        for (int32_t i = 0; i < n; ++i) {
            if (kind(rng) == 0)
                PathBezierTo(&path, DevicePoint{cx(rng), cy(rng)}, DevicePoint{cx(rng), cy(rng)},
                             DevicePoint{cx(rng), cy(rng)});
            else
                PathLineTo(&path, DevicePoint{cx(rng), cy(rng)});
        }
        if (trial % 2) PathCloseFigure(&path);
        FlatSubpaths subs(testing::TestArena());
        FlattenPath(path, FlattenClip{64, 48, 200}, &subs);
        const int32_t w = 2 * half(rng) - (trial / 4) % 2; // odd widths put sides and ends on pixel centres
        const bool round = trial % 4 < 2;
        OwnedMask mask(64, 48);
        StrokeSubpaths(testing::TestArena(), &mask.m, subs, Pen{w, round, false}, false);
        int32_t fx = -1, fy = -1;
        EXPECT_EQ(CountDiffs(mask, ReferenceStroke(subs, w, round, false, 64, 48), &fx, &fy), 0)
            << "trial " << trial << " w " << w << " round " << round << " first at " << fx << "," << fy
            << [&] { std::string s; for (auto& sp : subs) { s += "\n sub closed " + std::to_string(sp.closed) + ":"; for (auto& q : sp.points) s += " (" + std::to_string(q.x) + "," + std::to_string(q.y) + ")"; } return s; }();
        EXPECT_TRUE(mask.DirtyBoxHolds());
        EXPECT_TRUE(mask.PaddingClear());
    }
}

} // namespace
} // namespace tessel
