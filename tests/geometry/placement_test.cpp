// Placement of a ShapePath and the PolyDrawCompat walk over type bytes.
#include "geometry/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "raster/path.h"

namespace tessel {
namespace {

// ---- placement ------------------------------------------------------------------------------------

struct PlaceCase {
    double x, y;      // unrotated point
    int32_t px, py;   // placed
    const char* what;
};

void ExpectPlaced(const ShapeFrame& frame, const std::vector<PlaceCase>& cases) {
    for (const PlaceCase& c : cases) {
        double x = c.x, y = c.y;
        uint8_t type = PT_LINETO;
        const ShapePath path{&x, &y, &type, 1, 1};
        DevicePoint point{};
        uint8_t out_type = 0;
        DevicePath out{&point, &out_type, 0, 1};
        PlaceShapePath(path, frame, &out);
        ASSERT_EQ(out.count, 1) << c.what;
        EXPECT_EQ(point.x, c.px) << c.what;
        EXPECT_EQ(point.y, c.py) << c.what;
        EXPECT_EQ(out_type, PT_LINETO) << c.what;
    }
}

TEST(GeometryPlacement, TruncatesTowardZeroAndSaturates) {
    ShapeFrame frame;
    frame.cx = 0;
    frame.cy = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ExpectPlaced(frame, {
                            {100.9, -3.7, 100, -3, "toward zero, not downward"},
                            {-0.99, 0.99, 0, 0, "both sides of zero"},
                            {-100.5, 7.0, -100, 7, "negative half"},
                            {3e9, -3e9, INT32_MAX, INT32_MIN, "beyond the 32-bit range saturates"},
                            {2147483647.5, -2147483648.5, INT32_MAX, INT32_MIN, "just past the limits"},
                            {1e300, -1e300, INT32_MAX, INT32_MIN, "huge"},
                            {nan, 5.5, 0, 0, "NaN gives 0 and poisons the turned y too"},
                        });
}

TEST(GeometryPlacement, Rotation90TurnsClockwiseAboutTheCentre) {
    ShapeFrame frame;
    frame.cx = 50;
    frame.cy = 40;
    frame.sinR = 1;
    frame.cosR = 0;
    ExpectPlaced(frame, {
                            {60, 40, 50, 50, "right of the centre moves below it"},
                            {50, 30, 60, 40, "above the centre moves to its right"},
                            {50, 40, 50, 40, "the centre stays"},
                            {40.5, 40, 50, 30, "left moves above"},
                        });
}

TEST(GeometryPlacement, CopiesTypesAndStopsAtCapacity) {
    double x[4] = {1.5, 2.5, 3.5, 4.5}, y[4] = {0, 0, 0, 0};
    uint8_t types[4] = {PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE};
    const ShapePath path{x, y, types, 4, 4};
    ShapeFrame frame;

    DevicePathStorage storage;
    DevicePath out = storage.View();
    PlaceShapePath(path, frame, &out);
    ASSERT_EQ(out.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.type[i], types[i]);
        EXPECT_EQ(out.points[i].x, i + 1);
    }

    DevicePoint small[2] = {{-9, -9}, {-9, -9}};
    uint8_t small_types[3] = {0, 0, 0xAA}; // a guard byte past the room
    DevicePath narrow{small, small_types, 0, 2};
    PlaceShapePath(path, frame, &narrow);
    EXPECT_EQ(narrow.count, 2);
    EXPECT_EQ(small_types[2], 0xAA);

    ShapePath empty{x, y, types, -3, 4};
    PlaceShapePath(empty, frame, &out);
    EXPECT_EQ(out.count, 0);
}

// ---- PolyDrawCompat -------------------------------------------------------------------------------

// The path as text: M x,y / L x,y / C x,y x,y x,y / Z.
std::string Describe(const Path& path) {
    std::string s;
    size_t p = 0;
    auto pt = [&](size_t i) { return std::to_string(path.points[i].x) + "," + std::to_string(path.points[i].y); };
    for (PathVerb v : path.verbs) {
        if (!s.empty()) s += ' ';
        switch (v) {
        case PathVerb::kMove: s += "M" + pt(p++); break;
        case PathVerb::kLine: s += "L" + pt(p++); break;
        case PathVerb::kCubic:
            s += "C" + pt(p) + " " + pt(p + 1) + " " + pt(p + 2);
            p += 3;
            break;
        case PathVerb::kClose: s += "Z"; break;
        }
    }
    return s;
}

struct WalkCase {
    std::vector<DevicePoint> points;
    std::vector<uint8_t> types;
    bool close_before_move;
    std::string want;
    const char* what;
};

TEST(GeometryPolyDraw, WalksTypeBytes) {
    constexpr uint8_t M = PT_MOVETO, L = PT_LINETO, B = PT_BEZIERTO, C = PT_CLOSEFIGURE;
    const WalkCase cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, {M, L, L}, false, "M0,0 L10,0 L10,10", "lines"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}}, {M, B, B, B}, false, "M0,0 C1,1 2,2 3,0", "one Bezier"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}},
         {M, B, B, B | C},
         false,
         "M0,0 C1,1 2,2 3,0 L0,0 Z",
         "close flag on a Bezier's third byte draws back to the start"},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
         {M, L, L | C, L, L | C},
         false,
         "M0,0 L10,0 L10,10 L0,0 Z L0,10 L5,5 L0,10 Z",
         "after a close the next point is the new start"},
        {{{0, 0}, {1, 1}, {2, 2}}, {M, B, B}, false, "M0,0", "a Bezier short of points ends the walk"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 4}, {5, 5}},
         {M, B, B, B, B, B},
         false,
         "M0,0 C1,1 2,2 3,0",
         "a second Bezier short of its end point ends the walk"},
        {{{0, 0}, {5, 5}, {10, 0}, {6, 6}, {7, 7}},
         {M, 0, L, 8, L},
         false,
         "M0,0 L10,0 L7,7",
         "other kinds consume one point each"},
        {{{0, 0}, {1, 0}, {5, 5}, {6, 5}},
         {M, L, M, L},
         true,
         "M0,0 L1,0 Z M5,5 L6,5",
         "close before move"},
        {{{0, 0}, {1, 0}, {5, 5}, {6, 5}}, {M, L, M, L}, false, "M0,0 L1,0 M5,5 L6,5", "open sub-figures stay open"},
        {{{3, 4}}, {L | C}, false, "L3,4 L3,4 Z", "a lone point with the close flag closes onto itself"},
    };
    for (const WalkCase& c : cases) {
        Path path;
        PathBegin(&path);
        const bool ok = PolyDrawCompat(&path, c.points.data(), c.types.data(),
                                       static_cast<int32_t>(c.points.size()), c.close_before_move);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(Describe(path), c.want) << c.what;
    }
}

TEST(GeometryPolyDraw, NullSurfaceAndEmptyList) {
    const DevicePoint points[2] = {{0, 0}, {1, 1}};
    const uint8_t types[2] = {PT_MOVETO, PT_LINETO};
    EXPECT_FALSE(PolyDrawCompat(nullptr, points, types, 2, false));

    Path path;
    PathBegin(&path);
    EXPECT_TRUE(PolyDrawCompat(&path, points, types, 0, false));
    EXPECT_TRUE(PolyDrawCompat(&path, points, types, -5, true));
    EXPECT_TRUE(path.verbs.empty());
}

} // namespace
} // namespace tessel
