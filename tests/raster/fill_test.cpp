#include "raster/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "raster/flatten.h"
#include "raster/stroke.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// Slow reference: the winding number at every pixel centre, summed over the edges that cross the
// centre's row at or left of the centre (rows half-open at the bottom end of an edge).
std::vector<uint8_t> ReferenceFill(const FlatSubpaths& subpaths, int32_t w, int32_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(w * h), 0);
    for (int32_t y = 0; y < h; ++y) {
        const double yc = y + 0.5;
        for (int32_t x = 0; x < w; ++x) {
            const double xc = x + 0.5;
            int winding = 0;
            for (const FlatSubpath& sp : subpaths) {
                const size_t n = sp.points.size();
                for (size_t i = 0; i < n && n > 1; ++i) {
                    Vec2 a = sp.points[i], b = sp.points[(i + 1) % n];
                    if (a.y == b.y) continue;
                    const int dir = a.y < b.y ? 1 : -1;
                    if (b.y < a.y) std::swap(a, b);
                    if (!(a.y <= yc && yc < b.y)) continue;
                    const double cx = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
                    if (cx <= xc) winding += dir;
                }
            }
            out[static_cast<size_t>(y * w + x)] = winding != 0;
        }
    }
    return out;
}

void ExpectSame(const OwnedMask& mask, const std::vector<uint8_t>& ref, const std::string& what) {
    int64_t diffs = 0;
    int32_t fx = -1, fy = -1;
    for (int32_t y = 0; y < mask.m.height; ++y)
        for (int32_t x = 0; x < mask.m.width; ++x)
            if (mask.Get(x, y) != (ref[static_cast<size_t>(y * mask.m.width + x)] != 0)) {
                if (diffs++ == 0) fx = x, fy = y;
            }
    EXPECT_EQ(diffs, 0) << what << ": first difference at (" << fx << ", " << fy << ")";
    EXPECT_TRUE(mask.PaddingClear()) << what;
    EXPECT_TRUE(mask.DirtyBoxHolds()) << what;
}

// The tie rule: a band from X - 8 to X + 8 sets exactly the columns X - 8 .. X + 7, rows likewise.
TEST(RasterFill, HalfOpenSpansAtPixelCorners) {
    const struct { double x0, x1, y0, y1; const char* row; int32_t first_row, end_row; } cases[] = {
        {4, 20, 2, 5, "....################....", 2, 5},
        {4.5, 6.5, 0, 1, "....##..................", 0, 1},   // centres on both edges: left in, right out
        {4.4, 6.6, 1.6, 3.4, "....###.................", 2, 3},
    };
    for (const auto& c : cases) {
        OwnedMask mask(24, 8);
        EdgeList edges(testing::TestArena());
        const Vec2 box[4] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}};
        AddPolygon(&edges, box, 4, false);
        FillEdges(&mask.m, edges, true);
        for (int32_t y = 0; y < 8; ++y) {
            const bool in = y >= c.first_row && y < c.end_row;
            EXPECT_EQ(mask.Row(y, 0, 24), in ? std::string(c.row) : std::string(24, '.')) << c.x0 << " row " << y;
        }
    }
}

// Nonzero winding: a reversed inner ring leaves a hole, a ring drawn twice the same way does not, and a
// Bezier ring followed by its exact reverse cancels to nothing (the Tag's string ring).
TEST(RasterFill, WindingHolesAndCancelledRings) {
    auto ring = [](Path* p, bool reverse, int32_t cx, int32_t cy, int32_t r) {
        // Four cubic quarter arcs, clockwise, or the same points in reverse order.
        const int32_t k = r * 552 / 1000;
        std::vector<DevicePoint> pts = {{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r},
                                        {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k},
                                        {cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k},
                                        {cx + r, cy}};
        if (reverse) std::reverse(pts.begin(), pts.end());
        PathMoveTo(p, pts[0]);
        for (size_t i = 1; i + 2 < pts.size(); i += 3) PathBezierTo(p, pts[i], pts[i + 1], pts[i + 2]);
        PathCloseFigure(p);
    };
    const struct { const char* name; bool second_reverse; int32_t second_r; int64_t centre_set, hole_pixel; bool empty; } cases[] = {
        {"reversed inner ring", true, 10, 0, 0, false},
        {"same-way inner ring", false, 10, 1, 1, false},
        {"ring and its reverse", true, 25, 0, 0, true},
    };
    for (const auto& c : cases) {
        Path path;
        PathBegin(&path, testing::TestArena());
        ring(&path, false, 32, 32, 25);
        ring(&path, c.second_reverse, 32, 32, c.second_r);
        FlatSubpaths subs(testing::TestArena());
        FlattenPath(path, FlattenClip{64, 64, 10}, &subs);
        OwnedMask mask(64, 64);
        FillSubpaths(testing::TestArena(), &mask.m, subs, true);
        EXPECT_EQ(mask.Get(32, 32), c.centre_set != 0) << c.name;
        EXPECT_EQ(mask.Get(35, 30), c.hole_pixel != 0) << c.name;
        if (c.empty) EXPECT_EQ(mask.Count(), 0) << c.name;
        else EXPECT_TRUE(mask.Get(32, 10)) << c.name; // in the outer ring
    }
}

// Flattening: the subdivision rule's level count, and the same points for a curve and its reverse.
TEST(RasterFill, FlatteningLevelsAndReversal) {
    const struct { Vec2 p0, p1, p2, p3; int32_t levels; } cases[] = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, 0},          // straight: no second difference
        {{0, 0}, {0, 0}, {1, 0}, {1, 0}, 1},          // max |.| = 1: 0.75 > 0.25, 0.1875 <= 0.25
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}, 5},  // 141.4 * 0.75 / 4^5 = 0.1036 ; / 4^4 = 0.414
        {{0, 0}, {1e9, 0}, {0, 1e9}, {1e9, 1e9}, 17},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CubicSubdivisionLevels(c.p0, c.p1, c.p2, c.p3), c.levels) << c.p1.x;
        EXPECT_EQ(CubicSubdivisionLevels(c.p3, c.p2, c.p1, c.p0), c.levels) << c.p1.x;
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-3000, 3000);
    for (int32_t trial = 0; trial < 50; ++trial) {
        Vec2 p[4];
        for (Vec2& q : p) q = Vec2{double(coord(rng)), double(coord(rng))};
        const int32_t k = CubicSubdivisionLevels(p[0], p[1], p[2], p[3]);
        ArenaArray<Vec2> fwd(testing::TestArena()), back(testing::TestArena());
        ASSERT_TRUE(fwd.push_back(p[0]) && back.push_back(p[3]));
        ASSERT_EQ(FlattenCubic(p[0], p[1], p[2], p[3], k, &fwd), kErrNone);
        ASSERT_EQ(FlattenCubic(p[3], p[2], p[1], p[0], k, &back), kErrNone);
        ASSERT_EQ(fwd.size(), back.size());
        for (size_t i = 0; i < fwd.size(); ++i) {
            EXPECT_EQ(fwd[i].x, back[back.size() - 1 - i].x) << trial;
            EXPECT_EQ(fwd[i].y, back[back.size() - 1 - i].y) << trial;
        }
    }
}

// The span filler against the point-sampled reference on seeded random paths of lines and Beziers.
TEST(RasterFill, MatchesPointSampledReference) {
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int32_t> cx(-12, 76), cy(-12, 60), count(3, 12), kind(0, 3);
    for (int32_t trial = 0; trial < 60; ++trial) {
        Path path;
        PathBegin(&path, testing::TestArena());
        const int32_t figures = 1 + trial % 3;
        for (int32_t f = 0; f < figures; ++f) {
            PathMoveTo(&path, DevicePoint{cx(rng), cy(rng)});
            const int32_t n = count(rng);
            for (int32_t i = 0; i < n; ++i) {
                if (kind(rng) == 0)
                    PathBezierTo(&path, DevicePoint{cx(rng), cy(rng)}, DevicePoint{cx(rng), cy(rng)},
                                 DevicePoint{cx(rng), cy(rng)});
                else
                    PathLineTo(&path, DevicePoint{cx(rng), cy(rng)});
            }
            if (f == figures - 1) PathCloseFigure(&path);
        }
        FlatSubpaths subs(testing::TestArena());
        FlattenPath(path, FlattenClip{64, 48, 10}, &subs);
        OwnedMask mask(64, 48);
        FillSubpaths(testing::TestArena(), &mask.m, subs, true);
        ExpectSame(mask, ReferenceFill(subs, 64, 48), "trial " + std::to_string(trial));
    }
}

// Coordinates at the 32-bit limits: a huge triangle over the whole mask fills it, huge curves cost
// little, and nothing overflows.
TEST(RasterFill, CoordinatesNearThe32BitLimits) {
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    OwnedMask mask(50, 40);
    Path path = testing::PolygonPath({{lo, lo}, {hi, lo}, {0, hi}});
    FlatSubpaths subs(testing::TestArena());
    FlattenPath(path, FlattenClip{50, 40, 10}, &subs);
    FillSubpaths(testing::TestArena(), &mask.m, subs, true);
    EXPECT_EQ(mask.Count(), 50 * 40);

    // A curve far outside (culled to its chord) plus a small square inside.
    OwnedMask mask2(50, 40);
    Path p2;
    PathBegin(&p2, testing::TestArena());
    PathMoveTo(&p2, DevicePoint{lo, lo});
    PathBezierTo(&p2, DevicePoint{hi, lo}, DevicePoint{lo, lo}, DevicePoint{lo, lo + 100});
    PathCloseFigure(&p2);
    PathMoveTo(&p2, DevicePoint{10, 10});
    PathLineTo(&p2, DevicePoint{20, 10});
    PathLineTo(&p2, DevicePoint{20, 20});
    PathLineTo(&p2, DevicePoint{10, 20});
    PathCloseFigure(&p2);
    FlattenPath(p2, FlattenClip{50, 40, 10}, &subs);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].points.size(), 2u);
    FillSubpaths(testing::TestArena(), &mask2.m, subs, true);
    EXPECT_EQ(mask2.Count(), 100);
    EXPECT_TRUE(mask2.Get(10, 10));
    EXPECT_FALSE(mask2.Get(20, 20));
}


// The fast filler against its plain statement (FillEdgesReference), bit for bit with the dirty box, on
// a mask that already holds a pattern so that setting and clearing both show.
void ExpectFastMatchesReference(const EdgeList& edges, int32_t w, int32_t h, bool set, const std::string& what) {
    OwnedMask fast(w, h), ref(w, h);
    for (int32_t y = 0; y < h; y += 3)
        for (int32_t x = (y * 7) % 5; x < w; x += 5) fast.Set(x, y), ref.Set(x, y);
    EXPECT_EQ(FillEdges(&fast.m, edges, set), FillEdgesReference(&ref.m, edges, set)) << what;
    EXPECT_TRUE(fast.bits == ref.bits) << what;
    EXPECT_EQ(fast.m.dirty_left, ref.m.dirty_left) << what;
    EXPECT_EQ(fast.m.dirty_top, ref.m.dirty_top) << what;
    EXPECT_EQ(fast.m.dirty_right, ref.m.dirty_right) << what;
    EXPECT_EQ(fast.m.dirty_bottom, ref.m.dirty_bottom) << what;
}

// Figures whose crossings tie, start and end on pixel centres and corners, lie partly outside the mask
// or far away, touch, overlap and cancel; stroke bands of a many-pointed star with square and round
// pens (the rasterizer's main load: many short edges starting on every row).
TEST(RasterFill, FastFillerMatchesReferenceOnFigures) {
    const struct { const char* name; std::vector<Vec2> poly; } polygons[] = {
        {"box on corners", {{4, 4}, {20, 4}, {20, 12}, {4, 12}}},
        {"box on centres", {{4.5, 4.5}, {20.5, 4.5}, {20.5, 12.5}, {4.5, 12.5}}},
        {"bow tie", {{2, 2}, {30, 20}, {30, 2}, {2, 20}}},
        {"spike rows", {{0, 0}, {40, 0.5}, {0, 1}, {40, 1.5}, {0, 2}, {40, 2.5}, {0, 3}}},
        {"outside left and above", {{-30, -10}, {12, 6.5}, {-5, 30}}},
        {"far away", {{-1e9, -1e9}, {1e9, 3}, {5, 1e9}}},
        {"beyond the right edge", {{30, 1}, {90, 5}, {35, 23}}},
        {"horizontal only", {{0, 5}, {20, 5}}},
    };
    for (const auto& c : polygons) {
        EdgeList edges(testing::TestArena());
        AddPolygon(&edges, c.poly.data(), static_cast<int32_t>(c.poly.size()), false);
        // The same figure twice, once reversed: crossings tie in pairs of opposite directions.
        std::vector<Vec2> reversed(c.poly.rbegin(), c.poly.rend());
        EdgeList twice(testing::TestArena());
        AddPolygon(&twice, c.poly.data(), static_cast<int32_t>(c.poly.size()), false);
        AddPolygon(&twice, reversed.data(), static_cast<int32_t>(reversed.size()), false);
        for (const bool set : {true, false}) {
            ExpectFastMatchesReference(edges, 48, 24, set, c.name);
            ExpectFastMatchesReference(twice, 48, 24, set, std::string(c.name) + " and its reverse");
        }
    }
    // A star of 100 points in supersampled pixels, stroked with square and round pens of several widths.
    FlatSubpaths subs(testing::TestArena());
    FlatSubpath star{ArenaArray<Vec2>(testing::TestArena()), true};
    for (int32_t i = 0; i < 200; ++i) {
        const double a = 3.14159265358979 * i / 100, r = i % 2 ? 90 : 180;
        ASSERT_TRUE(star.points.push_back(Vec2{std::round(200 + r * std::cos(a)), std::round(190 + 0.7 * r * std::sin(a))}));
    }
    ASSERT_TRUE(subs.push_back(star));
    for (const int32_t width : {1, 6, 48}) {
        for (const bool round : {false, true}) {
            EdgeList band(testing::TestArena());
            const Pen pen{width, round, false};
            AddStrokeBand(&band, subs, pen, false, FlattenClip{400, 330, StrokeReach(width)});
            ExpectFastMatchesReference(band, 400, 330, true,
                                       "star band " + std::to_string(width) + (round ? " round" : " square"));
        }
    }
}

// Seeded random figures: long edges that cross one another on many rows (the order of the crossings
// changes everywhere), discs, and both.
TEST(RasterFill, FastFillerMatchesReferenceOnRandomFigures) {
    std::mt19937 rng(131213);
    std::uniform_real_distribution<double> x(-20, 140), y(-10, 90), r(0.2, 30);
    for (int32_t trial = 0; trial < 12; ++trial) {
        EdgeList edges(testing::TestArena());
        const int32_t lines = trial % 3 == 1 ? 0 : 150, discs = trial % 3 == 0 ? 0 : 40;
        std::vector<Vec2> poly;
        for (int32_t i = 0; i < lines; ++i) {
            // Every fourth point on a half-pixel grid, where crossings tie with pixel centres.
            Vec2 p{x(rng), y(rng)};
            if (i % 4 == 0) p = Vec2{std::round(2 * p.x) / 2, std::round(2 * p.y) / 2};
            poly.push_back(p);
        }
        if (!poly.empty()) AddPolygon(&edges, poly.data(), static_cast<int32_t>(poly.size()), false);
        for (int32_t i = 0; i < discs; ++i) AddDisc(&edges, Vec2{x(rng), y(rng)}, r(rng));
        ExpectFastMatchesReference(edges, 120, 80, trial % 2 == 0, "trial " + std::to_string(trial));
    }
}

} // namespace
} // namespace tessel
