#include "raster/hairline.h"

#include <gtest/gtest.h>

#include <random>

#include "raster/flatten.h"
#include "raster/stroke.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// The set pixels form one 8-connected component.
bool EightConnected(const OwnedMask& mask) {
    const int32_t w = mask.m.width, h = mask.m.height;
    std::vector<uint8_t> seen(static_cast<size_t>(w * h), 0);
    std::vector<std::pair<int32_t, int32_t>> stack;
    int64_t total = mask.Count(), reached = 0;
    for (int32_t y = 0; y < h && stack.empty() && reached == 0; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (mask.Get(x, y)) {
                stack.push_back({x, y});
                seen[static_cast<size_t>(y * w + x)] = 1;
                break;
            }
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        ++reached;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[static_cast<size_t>(ny * w + nx)] || !mask.Get(nx, ny)) continue;
                seen[static_cast<size_t>(ny * w + nx)] = 1;
                stack.push_back({nx, ny});
            }
    }
    return reached == total;
}

// Steps along the major axis, the pixel under the minor coordinate rounded half up, both ends included.
TEST(RasterHairline, PixelsOfOnePiece) {
    const struct { int32_t ax, ay, bx, by; std::vector<std::string> picture; } cases[] = {
        {0, 0, 5, 2, {"##....", "..##..", "....##"}},
        {5, 2, 0, 0, {"##....", "..##..", "....##"}},
        {0, 0, 2, 1, {"#.....", ".##...", "......"}},  // 0.5 rounds up
        {2, 1, 0, 0, {"#.....", ".##...", "......"}},  // -0.5 rounds up as well
        {1, 0, 2, 2, {".#....", "..#...", "..#..."}},  // steep: one pixel per row
        {0, 1, 5, 1, {"......", "######", "......"}},
        {3, 1, 3, 1, {"......", "...#..", "......"}},  // a point: one pixel
    };
    for (const auto& c : cases) {
        OwnedMask mask(6, 3);
        DrawHairlineSegment(&mask.m, c.ax, c.ay, c.bx, c.by, true);
        EXPECT_EQ(mask.Picture(0, 0, 6, 3), c.picture) << c.ax << "," << c.ay << " -> " << c.bx << "," << c.by;
        EXPECT_TRUE(mask.DirtyBoxHolds());
    }
}

// Shallow and steep diagonals and Bezier curves give one 8-connected line.
TEST(RasterHairline, ConnectedOnDiagonalsAndCurves) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> c(2, 61);
    for (int32_t trial = 0; trial < 60; ++trial) {
        Path path;
        PathBegin(&path, testing::TestArena());
        PathMoveTo(&path, {c(rng), c(rng)});
        if (trial % 3 == 0) PathLineTo(&path, {c(rng), c(rng)});
        else PathBezierTo(&path, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
        PathLineTo(&path, {c(rng), c(rng)});
        FlatSubpaths subs(testing::TestArena());
        FlattenPath(path, FlattenClip{64, 64, 10}, &subs);
        OwnedMask mask(64, 64);
        StrokeSubpaths(testing::TestArena(), &mask.m, subs, Pen{0, true, false}, false);
        EXPECT_GT(mask.Count(), 0) << trial;
        EXPECT_TRUE(EightConnected(mask)) << trial;
    }
}

// End points at the 32-bit limits: only the part over the mask is walked, and it is exact.
TEST(RasterHairline, ClippedAtThe32BitLimits) {
    OwnedMask mask(40, 30);
    DrawHairlineSegment(&mask.m, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true);
    EXPECT_EQ(mask.Count(), 30);
    for (int32_t i = 0; i < 30; ++i) EXPECT_TRUE(mask.Get(i, i)) << i;
    OwnedMask steep(40, 30);
    DrawHairlineSegment(&steep.m, 7, INT32_MIN, 7, INT32_MAX, true);
    EXPECT_EQ(steep.Count(), 30);
    EXPECT_EQ(steep.Row(12, 0, 10), ".......#..");
    OwnedMask none(40, 30);
    DrawHairlineSegment(&none.m, -5, INT32_MIN, -5, INT32_MAX, true);
    EXPECT_EQ(none.Count(), 0);
}

} // namespace
} // namespace tessel
