// Placement of a ShapePath.
#include "geometry/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tessel {
namespace {

// ---- placement ------------------------------------------------------------------------------------

struct PlaceCase {
    double x, y;      // unrotated point
    int32_t px, py;   // placed
    const char* what;
};

// Each case is placed as a lone LINETO point into a device path with room for one point and a
// count starting at 0, so a call that writes nothing fails the count check instead of reading a
// stale point.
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

// With the centre at the origin and the frame's default rotation, placement is a double-to-int32
// conversion: fractions drop toward zero (-3.7 gives -3, not -4), anything past the int32 range
// clamps to its ends, and NaN becomes 0.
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

// sinR 1 and cosR 0 make a quarter turn: the offset (dx, dy) from the centre becomes (-dy, dx), so
// (60, 40), offset (10, 0), lands at offset (0, 10), which is (50, 50).
TEST(GeometryPlacement, Rotation90TurnsClockwiseAboutTheCentre) {
    ShapeFrame frame;
    frame.cx = 50;
    frame.cy = 40;
    frame.sinR = 1;
    frame.cosR = 0;
    // The last case shows truncation after turning: offset (-9.5, 0) becomes (0, -9.5), so y is
    // 30.5, which truncates to 30.
    ExpectPlaced(frame, {
                            {60, 40, 50, 50, "right of the centre moves below it"},
                            {50, 30, 60, 40, "above the centre moves to its right"},
                            {50, 40, 50, 40, "the centre stays"},
                            {40.5, 40, 50, 30, "left moves above"},
                        });
}

// Types pass through unchanged, close flag included, and x values 1.5 to 4.5 truncate to 1 to 4,
// which is why each x equals i + 1.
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

    // With room for two points, placement stops after two and never writes the third type byte,
    // which keeps its guard value.
    DevicePoint small[2] = {{-9, -9}, {-9, -9}};
    uint8_t small_types[3] = {0, 0, 0xAA}; // a guard byte past the room
    DevicePath narrow{small, small_types, 0, 2};
    PlaceShapePath(path, frame, &narrow);
    EXPECT_EQ(narrow.count, 2);
    EXPECT_EQ(small_types[2], 0xAA);

    // A negative count gives an empty path, and the output count is reset to 0 even though it held
    // 4.
    ShapePath empty{x, y, types, -3, 4};
    PlaceShapePath(empty, frame, &out);
    EXPECT_EQ(out.count, 0);
}

} // namespace
} // namespace tessel
