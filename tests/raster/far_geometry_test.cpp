// Far geometry: pieces of a curve's subdivision and stroke pieces that lie beyond the mask's reach are
// pruned. The masks must come out exactly as without the pruning, and the work must follow the part of
// the path near the mask.
#include <gtest/gtest.h>

#include <random>

#include "raster/fill.h"
#include "raster/flatten.h"
#include "raster/hairline.h"
#include "raster/stroke.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

using testing::OwnedMask;

constexpr int32_t kW = 64, kH = 48;

size_t PointCount(const FlatSubpaths& subs) {
    size_t n = 0;
    for (const FlatSubpath& sp : subs) n += sp.points.size();
    return n;
}

// Draws the sub-figures as the draw pass does (fill, band, one-pixel line) and returns the masks' bits.
std::vector<uint8_t> Draw(const FlatSubpaths& subs, int32_t width, bool round) {
    OwnedMask fill(kW, kH), band(kW, kH), line(kW, kH);
    FillSubpaths(testing::TestArena(), &fill.m, subs, true);
    StrokeSubpaths(testing::TestArena(), &band.m, subs, Pen{width, round, false}, false);
    DrawHairline(&line.m, subs, false, true);
    std::vector<uint8_t> all = fill.bits;
    all.insert(all.end(), band.bits.begin(), band.bits.end());
    all.insert(all.end(), line.bits.begin(), line.bits.end());
    return all;
}

// Seeded random paths whose curves run thousands of pixels off the mask and back: pruned and unpruned
// flattening draw the same pixels, and the pruned one has fewer points.
TEST(RasterFarGeometry, PruningKeepsEveryPixel) {
    std::mt19937 rng(1313);
    std::uniform_int_distribution<int32_t> near_x(-10, kW + 10), near_y(-10, kH + 10), far(-6000, 6000);
    std::uniform_int_distribution<int32_t> count(1, 5), half(1, 10), kind(0, 2);
    size_t pruned_points = 0, full_points = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        Path path;
        PathBegin(&path, testing::TestArena());
        PathMoveTo(&path, DevicePoint{near_x(rng), near_y(rng)});
        const int32_t n = count(rng);
        for (int32_t i = 0; i < n; ++i) {
            const auto point = [&] {
                return kind(rng) == 0 ? DevicePoint{near_x(rng), near_y(rng)} : DevicePoint{far(rng), far(rng)};
            };
            if (kind(rng) != 0) {
                const DevicePoint c1 = point(), c2 = point(), end = point();
                PathBezierTo(&path, c1, c2, end);
            } else {
                PathLineTo(&path, point());
            }
        }
        if (trial % 2) PathCloseFigure(&path);
        const int32_t width = 2 * half(rng) - trial % 2;
        const bool round = trial % 4 < 2;
        const double margin = StrokeReach(width);
        FlatSubpaths pruned(testing::TestArena()), full(testing::TestArena());
        FlattenPath(path, FlattenClip{kW, kH, margin}, &pruned);
        FlattenPath(path, FlattenClip{kW, kH, 1e300}, &full);
        pruned_points += PointCount(pruned);
        full_points += PointCount(full);
        EXPECT_EQ(Draw(pruned, width, round), Draw(full, width, round)) << "trial " << trial;
    }
    EXPECT_LT(pruned_points * 4, full_points);
}

// A curve with one end in the mask and its control points a billion pixels away: the full subdivision
// would be 2^24 pieces; the pruned one keeps a few hundred, and the stroke makes edges for them only.
TEST(RasterFarGeometry, FarCurveCostsLittle) {
    Path path;
    PathBegin(&path, testing::TestArena());
    PathMoveTo(&path, DevicePoint{20, 20});
    PathBezierTo(&path, DevicePoint{1000000000, -900000000}, DevicePoint{-1000000000, 1000000000},
                 DevicePoint{40, 30});
    PathLineTo(&path, DevicePoint{2000000000, 2000000000});
    PathCloseFigure(&path);
    FlatSubpaths subs(testing::TestArena());
    FlattenPath(path, FlattenClip{kW, kH, StrokeReach(9)}, &subs);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_LT(subs[0].points.size(), 400u);
    EdgeList band(testing::TestArena());
    AddStrokeBand(&band, subs, Pen{9, false, false}, true, FlattenClip{kW, kH, StrokeReach(9)});
    EdgeList unclipped(testing::TestArena());
    AddStrokeBand(&unclipped, subs, Pen{9, false, false}, true, FlattenClip{kW, kH, 1e300});
    EXPECT_LT(band.edges.size(), unclipped.edges.size());
    OwnedMask mask(kW, kH);
    FillEdges(&mask.m, band, true);
    OwnedMask reference(kW, kH);
    FillEdges(&reference.m, unclipped, true);
    EXPECT_EQ(mask.bits, reference.bits);
    EXPECT_GT(mask.Count(), 0);
}

} // namespace
} // namespace tessel
