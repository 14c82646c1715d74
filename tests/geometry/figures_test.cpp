// The standard figure constructions and the ShapeRandom generator.
#include "geometry/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/placement.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

// Point lists are compared to decimal values; the tolerance only absorbs the last bits of decimals such
// as 0.47 * 20, never a wrong point.
constexpr double kTol = 1e-9;

struct P {
    uint8_t type;
    double x, y;
};
constexpr uint8_t M = PT_MOVETO, L = PT_LINETO, B = PT_BEZIERTO;

RenderSettings Settings(int32_t figure, double cx, double cy, double w, double h) {
    RenderSettings rs;
    rs.standard_figure = static_cast<StandardFigure>(figure);
    rs.center_x_ss = cx;
    rs.center_y_ss = cy;
    rs.width_ss = w;
    rs.height_ss = h;
    rs.rot_sin = 0;
    rs.rot_cos = 1;
    rs.anchor_x_ss = cx;
    rs.anchor_y_ss = cy;
    return rs;
}

struct Built {
    ShapePathStorage storage;
    ShapePath path;
    ShapeRandom rng;
};

void Build(const RenderSettings& rs, Built* b) {
    b->path = b->storage.View();
    BuildStandardFigure(FigureInputOf(rs), MakeShapeFrame(FigureInputOf(rs)), &b->rng, &b->path);
}

void ExpectPoints(const ShapePath& path, const std::vector<P>& want, const char* what) {
    ASSERT_EQ(path.count, static_cast<int32_t>(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(path.type[i], want[i].type) << what << " point " << i;
        EXPECT_NEAR(path.x[i], want[i].x, kTol) << what << " point " << i;
        EXPECT_NEAR(path.y[i], want[i].y, kTol) << what << " point " << i;
    }
}

// ---- generator ------------------------------------------------------------------------------------

TEST(GeometryShapeRandom, FirstDrawsAfterEachSeeding) {
    struct Case {
        uint32_t seed;
        int32_t skip;
        uint32_t draws[3]; // state mod 10^9 after each step
    };
    const Case cases[] = {
        {1234567u, 10, {835900482u, 110160203u, 754544248u}},
        {1234567u, 6, {13011206u, 57642271u, 142513564u}},
        {23334567u, 3, {981285459u, 44594592u, 970971169u}},
    };
    for (const Case& c : cases) {
        ShapeRandom rng;
        rng.state = 0xdeadbeefu; // whatever came before must not matter
        ShapeRandomSeed(&rng, c.seed, c.skip);
        for (uint32_t want : c.draws) {
            const double got = ShapeRandomNext(&rng);
            EXPECT_EQ(got, static_cast<double>(want) * 1e-9) << "seed " << c.seed << " skip " << c.skip;
            EXPECT_EQ(rng.state % 1000000000u, want);
        }
    }
}

// Each jittered figure seeds itself and makes exactly 108 draws, so it comes out the same whatever the
// generator held before.
TEST(GeometryShapeRandom, JitteredFiguresSeedAndDraw108Times) {
    struct Case {
        int32_t figure;
        uint32_t seed;
        int32_t skip;
        int32_t count;
    };
    const Case cases[] = {
        {6, 1234567u, 10, 36},  // Wow! Star
        {7, 1234567u, 6, 36},   // Kaboom! Star
        {9, 23334567u, 3, 37},  // Cloud
        {10, 23334567u, 3, 88}, // Cloud With Anchor
    };
    for (const Case& c : cases) {
        RenderSettings rs = Settings(c.figure, 500, 400, 300, 200);
        rs.anchor_x_ss = 900;
        rs.anchor_y_ss = 50;
        Built first, second;
        first.rng.state = 1;
        second.rng.state = 987654321u;
        Build(rs, &first);
        Build(rs, &second);
        ShapeRandom after;
        ShapeRandomSeed(&after, c.seed, c.skip + 108);
        EXPECT_EQ(first.rng.state, after.state) << "figure " << c.figure;
        ASSERT_EQ(first.path.count, c.count) << "figure " << c.figure;
        ASSERT_EQ(second.path.count, c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(first.path.x[i], second.path.x[i]) << "figure " << c.figure << " point " << i;
            EXPECT_EQ(first.path.y[i], second.path.y[i]) << "figure " << c.figure << " point " << i;
        }
        // Point 0 starts where the last tip's notch or the last scallop ends.
        EXPECT_EQ(first.path.type[0], M);
        EXPECT_EQ(first.path.x[0], first.path.x[36]);
        EXPECT_EQ(first.path.y[0], first.path.y[36]);
    }
}

// The first tip and notch (or scallop points) follow from the tabled first draws: this pins the draw
// order and the formulas' constants.
TEST(GeometryFigures, JitteredFiguresFirstPoints) {
    struct Case {
        int32_t figure;
        int32_t index;
        double x, y;
    };
    const Case cases[] = {
        {6, 1, 589.007567791947, -66.65817035994496},  // Wow! Star tip 0
        {6, 2, 555.0518672816258, 208.78165771467593}, // Wow! Star notch 0
        {7, 1, 500.4594126616099, -14.251144244036368}, // Kaboom! Star tip 0
        {7, 2, 593.4485021356207, 130.80750961621442},  // Kaboom! Star notch 0
        {9, 1, 534.3791697315398, -47.26184847066838},  // Cloud first control point
        {9, 3, 647.3807638261036, 139.90880125822292},  // Cloud first scallop end
    };
    for (const Case& c : cases) {
        Built b;
        Build(Settings(c.figure, 500, 500, 1000, 1000), &b);
        EXPECT_NEAR(b.path.x[c.index], c.x, kTol) << "figure " << c.figure << " point " << c.index;
        EXPECT_NEAR(b.path.y[c.index], c.y, kTol) << "figure " << c.figure << " point " << c.index;
    }
}

// ---- simple figures -------------------------------------------------------------------------------

TEST(GeometryFigures, BoxRhombEllipsePointLists) {
    // Frame: centre (100, 50), 200 x 100: left 0, right 200, top 0, bottom 100.
    Built b;
    Build(Settings(1, 100, 50, 200, 100), &b);
    ExpectPoints(b.path, {{M, 0, 0}, {L, 0, 100}, {L, 200, 100}, {L, 200, 0}, {L, 0, 0}}, "Box");

    Build(Settings(4, 100, 50, 200, 100), &b);
    ExpectPoints(b.path, {{M, 100, 0}, {L, 0, 50}, {L, 100, 100}, {L, 200, 50}, {L, 100, 0}}, "Rhomb");

    // Control offsets 0.235 w = 47 and 0.235 h = 23.5; the four zero-length lines stay in the list.
    Build(Settings(3, 100, 50, 200, 100), &b);
    ExpectPoints(b.path,
                 {{M, 100, 100}, {B, 47, 100},  {B, 0, 76.5},   {B, 0, 50},   {L, 0, 50},     {B, 0, 23.5},
                  {B, 47, 0},    {B, 100, 0},   {L, 100, 0},    {B, 153, 0},  {B, 200, 23.5}, {B, 200, 50},
                  {L, 200, 50},  {B, 200, 76.5}, {B, 153, 100}, {B, 100, 100}, {L, 100, 100}},
                 "Ellipse");
}

TEST(GeometryFigures, RoundBoxCornerClampedByWidthThenHeight) {
    // w = 100, h = 40, r = 80: cut to 50 by the width, then to 20 by the height; q = 9.4.
    RenderSettings rs = Settings(2, 50, 20, 100, 40);
    rs.box_round_ss = 80;
    Built b;
    Build(rs, &b);
    ExpectPoints(b.path,
                 {{M, 50, 0},   {L, 20, 0},    {B, 9.4, 0},   {B, 0, 9.4},  {B, 0, 20},    {L, 0, 20},
                  {B, 0, 30.6}, {B, 9.4, 40},  {B, 20, 40},   {L, 80, 40},  {B, 90.6, 40}, {B, 100, 30.6},
                  {B, 100, 20}, {L, 100, 20},  {B, 100, 9.4}, {B, 90.6, 0}, {B, 80, 0},    {L, 50, 0}},
                 "Round Box");

    // Corner size 0: every arc point sits on its corner, 18 points with the Box's shape.
    rs.box_round_ss = 0;
    Build(rs, &b);
    ASSERT_EQ(b.path.count, 18);
    EXPECT_EQ(b.path.x[2], 0);
    EXPECT_EQ(b.path.y[2], 0);
    EXPECT_EQ(b.path.x[11], 100);
    EXPECT_EQ(b.path.y[11], 40);
}

// The corner size each figure ends up using, read back from its first corner.
TEST(GeometryFigures, CornerSizeClamps) {
    struct Case {
        int32_t figure;
        double w, h, r;
        double used;
        const char* what;
    };
    const Case cases[] = {
        {2, 100, 40, 80, 20, "Round Box: width first, then height"},
        {2, 100, 40, 20, 20, "Round Box: 2r equal to the height keeps r"},
        {2, 30, 200, 80, 15, "Round Box: width only"},
        {2, 100, 40, 0, 0, "Round Box: no rounding"},
        {11, 200, 90, 50, 30, "Tag: a third of the height"},
        {11, 200, 90, 30, 30, "Tag: 3r equal to the height keeps r"},
        {11, 40, 300, 50, 20, "Tag: height passes, width cuts"},
        {11, 200, 90, 0, 0, "Tag: no cut"},
    };
    for (const Case& c : cases) {
        RenderSettings rs = Settings(c.figure, c.w * 0.5, c.h * 0.5, c.w, c.h);
        rs.box_round_ss = c.r;
        Built b;
        Build(rs, &b);
        // Round Box point 1 is (left + r, top); Tag point 3 is (right - r, top).
        const double used = c.figure == 2 ? b.path.x[1] : c.w - b.path.x[3];
        EXPECT_NEAR(used, c.used, kTol) << c.what;
    }
}

TEST(GeometryFigures, TagEyeletRingHoleAndString) {
    // w = 200, h = 90, r = 50 -> r = 30 (a third of the height): eyelet at 200 - 22.5 = 177.5, ring 15,
    // hole 7.5. The anchor (250, 45) is the string's end.
    RenderSettings rs = Settings(11, 100, 45, 200, 90);
    rs.box_round_ss = 50;
    rs.anchor_x_ss = 250;
    rs.anchor_y_ss = 45;
    Built b;
    Build(rs, &b);
    ExpectPoints(b.path,
                 {// body
                  {M, 100, 90}, {L, 0, 90}, {L, 0, 0}, {L, 170, 0}, {L, 200, 30}, {L, 200, 60}, {L, 170, 90},
                  {L, 100, 90},
                  // ring from the right point, through the top
                  {M, 192.5, 45}, {B, 192.5, 37.05}, {B, 185.45, 30}, {B, 177.5, 30}, {B, 169.55, 30},
                  {B, 162.5, 37.05}, {B, 162.5, 45}, {B, 162.5, 52.95}, {B, 169.55, 60}, {B, 177.5, 60},
                  {B, 185.45, 60}, {B, 192.5, 52.95}, {B, 192.5, 45},
                  // the same ring from the left point, through the top
                  {M, 162.5, 45}, {B, 162.5, 37.05}, {B, 169.55, 30}, {B, 177.5, 30}, {B, 185.45, 30},
                  {B, 192.5, 37.05}, {B, 192.5, 45}, {B, 192.5, 52.95}, {B, 185.45, 60}, {B, 177.5, 60},
                  {B, 169.55, 60}, {B, 162.5, 52.95}, {B, 162.5, 45},
                  // hole
                  {M, 185, 45}, {B, 185, 41.025}, {B, 181.475, 37.5}, {B, 177.5, 37.5}, {B, 173.525, 37.5},
                  {B, 170, 41.025}, {B, 170, 45}, {B, 170, 48.975}, {B, 173.525, 52.5}, {B, 177.5, 52.5},
                  {B, 181.475, 52.5}, {B, 185, 48.975}, {B, 185, 45},
                  // slit to the right edge and the string
                  {M, 185, 45}, {L, 200, 45}, {M, 192.5, 45}, {L, 250, 45}},
                 "Tag");
}

// Callout frame: centre (100, 50), 200 x 100, r = 20 (q = 9.4).
RenderSettings CalloutSettings(double ax, double ay, double cw) {
    RenderSettings rs = Settings(12, 100, 50, 200, 100);
    rs.box_round_ss = 20;
    rs.callout_width_ss = cw;
    rs.anchor_x_ss = ax;
    rs.anchor_y_ss = ay;
    return rs;
}

TEST(GeometryFigures, CalloutAnchorClassification) {
    // The pointer tip sits at index 10 (top or bottom), 6 (left) or 14 (right); an anchor inside or on
    // the border gives the 18-point rounded box.
    struct Case {
        double ax, ay;
        int32_t count;
        int32_t tip; // -1: no pointer
        const char* what;
    };
    const Case cases[] = {
        {100, 50, 18, -1, "inside"},
        {0, 0, 18, -1, "on the top-left corner"},
        {200, 100, 18, -1, "on the bottom-right corner"},
        {-10, -10, 21, 6, "45 degrees above left: side pointer"},
        {-10, -11, 21, 10, "one unit further up: top pointer"},
        {210, 110, 21, 14, "45 degrees below right: side pointer"},
        {210, 111, 21, 10, "one unit further down: bottom pointer"},
        {-50, 50, 21, 6, "left"},
        {250, 50, 21, 14, "right"},
        {100, -50, 21, 10, "above"},
        {100, 150, 21, 10, "below"},
    };
    for (const Case& c : cases) {
        Built b;
        Build(CalloutSettings(c.ax, c.ay, 40), &b);
        ASSERT_EQ(b.path.count, c.count) << c.what;
        if (c.tip < 0) continue;
        EXPECT_EQ(b.path.x[c.tip], c.ax) << c.what;
        EXPECT_EQ(b.path.y[c.tip], c.ay) << c.what;
        EXPECT_EQ(b.path.type[c.tip], L) << c.what;
    }
    // Above and below are told apart by where the list starts: the middle of the bottom edge for a
    // pointer above.
    Built b;
    Build(CalloutSettings(-10, -11, 40), &b);
    EXPECT_EQ(b.path.y[0], 100);
    Build(CalloutSettings(210, 111, 40), &b);
    EXPECT_EQ(b.path.y[0], 0);
}

TEST(GeometryFigures, CalloutPointLists) {
    struct Case {
        double ax, ay;
        std::vector<P> want;
        const char* what;
    };
    const Case cases[] = {
        {100, 150,
         {{M, 100, 0},  {L, 20, 0},    {B, 9.4, 0},    {B, 0, 9.4},   {B, 0, 20},    {L, 0, 80},    {B, 0, 90.6},
          {B, 9.4, 100}, {B, 20, 100}, {L, 80, 100},   {L, 100, 150}, {L, 120, 100}, {L, 180, 100}, {B, 190.6, 100},
          {B, 200, 90.6}, {B, 200, 80}, {L, 200, 20},  {B, 200, 9.4}, {B, 190.6, 0}, {B, 180, 0},   {L, 100, 0}},
         "below"},
        {100, -50,
         {{M, 100, 100}, {L, 20, 100}, {B, 9.4, 100}, {B, 0, 90.6}, {B, 0, 80},     {L, 0, 20},     {B, 0, 9.4},
          {B, 9.4, 0},   {B, 20, 0},   {L, 80, 0},    {L, 100, -50}, {L, 120, 0},   {L, 180, 0},    {B, 190.6, 0},
          {B, 200, 9.4}, {B, 200, 20}, {L, 200, 80},  {B, 200, 90.6}, {B, 190.6, 100}, {B, 180, 100}, {L, 100, 100}},
         "above"},
        {-50, 50,
         {{M, 100, 0},   {L, 20, 0},    {B, 9.4, 0},    {B, 0, 9.4},   {B, 0, 20},     {L, 0, 30},     {L, -50, 50},
          {L, 0, 70},    {L, 0, 80},    {B, 0, 90.6},   {B, 9.4, 100}, {B, 20, 100},   {L, 180, 100},  {B, 190.6, 100},
          {B, 200, 90.6}, {B, 200, 80}, {L, 200, 20},   {B, 200, 9.4}, {B, 190.6, 0},  {B, 180, 0},    {L, 100, 0}},
         "left"},
        {250, 50,
         {{M, 100, 0},   {L, 20, 0},    {B, 9.4, 0},    {B, 0, 9.4},    {B, 0, 20},    {L, 0, 80},     {B, 0, 90.6},
          {B, 9.4, 100}, {B, 20, 100},  {L, 180, 100},  {B, 190.6, 100}, {B, 200, 90.6}, {B, 200, 80}, {L, 200, 70},
          {L, 250, 50},  {L, 200, 30},  {L, 200, 20},   {B, 200, 9.4},  {B, 190.6, 0}, {B, 180, 0},    {L, 100, 0}},
         "right"},
    };
    for (const Case& c : cases) {
        Built b;
        Build(CalloutSettings(c.ax, c.ay, 40), &b);
        ExpectPoints(b.path, c.want, c.what);
    }
}

TEST(GeometryFigures, CalloutPointerWidthLimitedToStraightEdge) {
    // w = 200, h = 100, r = 20: a top or bottom pointer at most 160 wide, a side pointer at most 60.
    struct Case {
        double ax, ay, cw;
        int32_t first, second; // indices of the pointer's base points
        double a, b;           // their coordinate along the edge
        bool along_x;
    };
    const Case cases[] = {
        {100, 150, 500, 9, 11, 20, 180, true}, // bottom, limited to 160
        {100, -50, 500, 9, 11, 20, 180, true}, // top, limited to 160
        {-50, 50, 500, 5, 7, 20, 80, false},   // left, limited to 60
        {250, 50, 500, 13, 15, 80, 20, false}, // right, limited to 60
        {100, 150, 160, 9, 11, 20, 180, true}, // exactly the limit stays
        {-50, 50, 30, 5, 7, 35, 65, false},    // narrower than the limit stays
    };
    for (const Case& c : cases) {
        Built b;
        Build(CalloutSettings(c.ax, c.ay, c.cw), &b);
        ASSERT_EQ(b.path.count, 21);
        const double* along = c.along_x ? b.path.x : b.path.y;
        EXPECT_EQ(along[c.first], c.a) << "anchor " << c.ax << "," << c.ay << " width " << c.cw;
        EXPECT_EQ(along[c.second], c.b) << "anchor " << c.ax << "," << c.ay << " width " << c.cw;
    }
}

// With Rotation 90 and the anchor straight right of the centre on screen, the anchor turned back lies
// straight above the centre, the pointer is on the top edge, and placement turns the tip onto the
// anchor (up to truncation: cos 90 degrees is 6.1e-17 in doubles, which leaves y a hair below 50).
TEST(GeometryFigures, CalloutRotatedAnchorLandsOnAnchor) {
    RenderSettings rs = CalloutSettings(200, 50, 40);
    const double angle = 90.0 * 65536.0 * kFixedToRadians;
    rs.rot_sin = std::sin(angle);
    rs.rot_cos = std::cos(angle);
    const ShapeFrame frame = MakeShapeFrame(FigureInputOf(rs));
    EXPECT_EQ(frame.ax, 100.0);
    EXPECT_EQ(frame.ay, -50.0);

    Built b;
    Build(rs, &b);
    ASSERT_EQ(b.path.count, 21);
    EXPECT_EQ(b.path.y[0], 100.0); // the list of a pointer above starts at the bottom edge
    DevicePathStorage ds;
    DevicePath dev = ds.View();
    PlaceShapePath(b.path, frame, &dev);
    EXPECT_EQ(dev.points[10].x, 200);
    EXPECT_EQ(dev.points[10].y, 49);
}

// ---- stars, heart and clouds ----------------------------------------------------------------------

TEST(GeometryFigures, ThreeNodeStar) {
    // Tips on radius 100 at 0, 120, 240 degrees; notches on radius 50 (internal size 50 %) at 60, 180
    // and 300; the path starts at the last notch.
    RenderSettings rs = Settings(5, 100, 100, 200, 200);
    rs.star_nodes = 3;
    rs.star_internal_fraction = 50 * 0.005;
    Built b;
    Build(rs, &b);
    ExpectPoints(b.path,
                 {{M, 56.69872981077807, 75},
                  {L, 100, 0},
                  {L, 143.30127018922193, 75},
                  {L, 186.60254037844386, 150},
                  {L, 100, 150},
                  {L, 13.397459621556135, 150}},
                 "3-node star");
    EXPECT_EQ(b.path.x[6], b.path.x[0]);
    EXPECT_EQ(b.path.y[6], b.path.y[0]);
}

TEST(GeometryFigures, StarNodeCountLimits) {
    struct Case {
        int32_t nodes;
        int32_t count;
        const char* what;
    };
    const Case cases[] = {
        {100, 200, "100 nodes: 201 written, 200 drawn"},
        {101, 200, "above 100 taken as 100"},
        {1000000, 200, "far above 100 taken as 100"},
        {1, 2, "one node"},
        {0, 0, "no nodes: empty"},
        {-7, 0, "negative: empty"},
    };
    for (const Case& c : cases) {
        RenderSettings rs = Settings(5, 100, 100, 200, 200);
        rs.star_nodes = c.nodes;
        Built b;
        for (int32_t i = 0; i < kShapeCapacity; ++i) {
            b.storage.x[i] = -1234.5;
            b.storage.type[i] = 0;
        }
        Build(rs, &b);
        EXPECT_EQ(b.path.count, c.count) << c.what;
        if (c.count == 0) {
            // Nothing is written, not even a copy into point 0.
            EXPECT_EQ(b.storage.x[0], -1234.5) << c.what;
            EXPECT_EQ(b.storage.type[0], 0) << c.what;
            continue;
        }
        EXPECT_EQ(b.path.type[0], M) << c.what;
        EXPECT_EQ(b.path.x[0], b.path.x[c.count]) << c.what;
        EXPECT_EQ(b.path.y[0], b.path.y[c.count]) << c.what;
        EXPECT_EQ(b.path.type[c.count], L) << c.what;
    }
}

TEST(GeometryFigures, StarInternalSizeFullAndZero) {
    // Internal size 100 %: the notches on the tip circle (a 2n-gon); 0 %: the notches on the centre.
    struct Case {
        double internal;
        double notch_radius;
    };
    const Case cases[] = {{100 * 0.005, 100}, {0, 0}, {-100 * 0.005, 100}};
    for (const Case& c : cases) {
        RenderSettings rs = Settings(5, 100, 100, 200, 200);
        rs.star_nodes = 7;
        rs.star_internal_fraction = c.internal;
        Built b;
        Build(rs, &b);
        ASSERT_EQ(b.path.count, 14);
        for (int32_t i = 1; i <= 14; ++i) {
            const double r = std::hypot(b.path.x[i] - 100, b.path.y[i] - 100);
            EXPECT_NEAR(r, i % 2 == 1 ? 100 : c.notch_radius, kTol) << "internal " << c.internal << " point " << i;
        }
    }
}

TEST(GeometryFigures, HeartSevenPoints) {
    Built b;
    Build(Settings(8, 100, 100, 100, 100), &b);
    ExpectPoints(b.path,
                 {{M, 100, 150}, {B, 210, 70}, {B, 100, 20}, {B, 100, 80}, {B, 100, 20}, {B, -10, 70}, {B, 100, 150}},
                 "Heart");
}

TEST(GeometryFigures, CloudWithAnchorOnCentreStacksBubbles) {
    // Each bubble is an ellipse outline starting at its bottom; with the anchor on the centre all three
    // are centred there, with half-axes 0.025, 0.05 and 0.1 of the size.
    RenderSettings rs = Settings(10, 300, 200, 400, 200);
    Built b;
    Build(rs, &b);
    ASSERT_EQ(b.path.count, 88);
    struct Bubble {
        int32_t first;
        double hx, hy;
    };
    const Bubble bubbles[] = {{37, 10, 5}, {54, 20, 10}, {71, 40, 20}};
    for (const Bubble& u : bubbles) {
        EXPECT_EQ(b.path.type[u.first], M);
        EXPECT_NEAR(b.path.x[u.first], 300, kTol) << u.first;
        EXPECT_NEAR(b.path.y[u.first], 200 + u.hy, kTol) << u.first;
        EXPECT_NEAR(b.path.x[u.first + 3], 300 - u.hx, kTol) << u.first; // left end of the first arc
        EXPECT_NEAR(b.path.y[u.first + 3], 200, kTol) << u.first;
        EXPECT_EQ(b.path.type[u.first + 4], L);
        EXPECT_NEAR(b.path.x[u.first + 16], 300, kTol) << u.first;
        EXPECT_NEAR(b.path.y[u.first + 16], 200 + u.hy, kTol) << u.first;
    }
    // The cloud part is the plain Cloud.
    Built cloud;
    Build(Settings(9, 300, 200, 400, 200), &cloud);
    for (int32_t i = 0; i < 37; ++i) {
        EXPECT_EQ(b.path.x[i], cloud.path.x[i]) << i;
        EXPECT_EQ(b.path.type[i], cloud.path.type[i]) << i;
    }
}

TEST(GeometryFigures, FigureOutsidePopupRangeIsEmpty) {
    for (int32_t figure : {0, 13, -1, INT32_MIN, INT32_MAX}) {
        Built b;
        Build(Settings(figure, 100, 100, 50, 50), &b);
        EXPECT_EQ(b.path.count, 0) << figure;
    }
}

TEST(GeometryFigures, StorageTooSmallGivesEmptyPath) {
    // Never write past the caller's arrays: a figure that does not fit is not built.
    double x[20], y[20];
    uint8_t type[20];
    ShapePath small{x, y, type, 0, 20};
    ShapeRandom rng;
    RenderSettings rs = Settings(12, 100, 50, 200, 100); // Callout may need 21 points
    rs.anchor_x_ss = 100;
    rs.anchor_y_ss = 150;
    BuildStandardFigure(FigureInputOf(rs), MakeShapeFrame(FigureInputOf(rs)), &rng, &small);
    EXPECT_EQ(small.count, 0);
    rs.standard_figure = kFigureRoundBox;
    BuildStandardFigure(FigureInputOf(rs), MakeShapeFrame(FigureInputOf(rs)), &rng, &small);
    EXPECT_EQ(small.count, 18);
}

} // namespace
} // namespace tessel
