#include "raster/coverage.h"

#include <gtest/gtest.h>

#include "composite/coverage_row.h"
#include "raster/fill.h"
#include "raster_fixture.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// Coverage of one output pixel through the compositor's counting code, the one that ships.
int32_t CoverageAt(const CoverageMaps& maps, const uint8_t* plane, int32_t x, int32_t y) {
    const bool in_use = plane == maps.fill || (plane == maps.outline && maps.outline_in_use) ||
                        (plane == maps.extrusion && maps.extrusion_in_use);
    CoverageRow row;
    row.Start(maps, plane, in_use, y);
    uint8_t coverage = 0;
    return row.Chunk(x, 1, &coverage) ? coverage : 0;
}

TEST(RasterCoverage, HighQualityBlockCountsWithOddWidth) {
    const int32_t W = 3, H = 2, s = 8;
    OwnedMask fill(s * W, s * H);
    ASSERT_EQ(fill.m.row_bytes, W + 1);
    EdgeList edges(testing::TestArena());
    const Vec2 box[4] = {{0, 0}, {12, 0}, {12, 8}, {0, 8}};
    AddPolygon(&edges, box, 4, true);
    FillEdges(&fill.m, edges, true);
    // Garbage in every padding byte: the coverage must not see it.
    for (int32_t y = 0; y < s * H; ++y) fill.bits[static_cast<size_t>(y * fill.m.row_bytes + W)] = 0xFF;

    MaskSet masks;
    masks.fill = fill.m;
    RenderSettings rs;
    rs.ss_per_px = s;
    rs.style_group = static_cast<StyleGroup>(1);
    CoverageMaps maps = MakeCoverageMaps(masks, CoveragePlanOf(rs), W, H);
    const struct { int x, y, coverage; } cases[] = {
        {0, 0, 64}, {1, 0, 32}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CoverageAt(maps, maps.fill, c.x, c.y), c.coverage) << c.x << "," << c.y;
    EXPECT_EQ(maps.reach_left, 0);
    EXPECT_EQ(maps.reach_right, 2);
    EXPECT_EQ(maps.reach_top, 0);
    EXPECT_EQ(maps.reach_bottom, 1);
}

// At s = 1 with W = 20 (R = 4), pixel x = 9 is bit 6 (0x40) of byte 1 of its row.
TEST(RasterCoverage, SingleSampleBitAddressing) {
    OwnedMask fill(20, 3);
    ASSERT_EQ(fill.m.row_bytes, 4);
    fill.Set(9, 1);
    EXPECT_EQ(fill.bits[1 * 4 + 1], 0x40);
    MaskSet masks;
    masks.fill = fill.m;
    RenderSettings rs;
    rs.ss_per_px = 1;
    CoverageMaps maps = MakeCoverageMaps(masks, CoveragePlanOf(rs), 20, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(CoverageAt(maps, maps.fill, x, y), (x == 9 && y == 1) ? 64 : 0) << x << "," << y;
}

// Outline and extrusion coverage are 0 without reading when not in use.
TEST(RasterCoverage, PlanesNotInUseCountZero) {
    OwnedMask fill(8, 8), outline(8, 8), extrusion(8, 8);
    outline.Set(0, 0);
    extrusion.Set(0, 0);
    MaskSet masks;
    masks.fill = fill.m;
    masks.outline = outline.m;
    masks.extrusion = extrusion.m;
    const struct { int group; bool extrude; int outline, extrusion; } cases[] = {
        {1, false, 0, 0}, {1, true, 0, 64}, {3, false, 64, 0}, {2, true, 64, 64},
    };
    for (const auto& c : cases) {
        RenderSettings rs;
        rs.ss_per_px = 1;
        rs.style_group = static_cast<StyleGroup>(c.group);
        rs.extrusion_enabled = c.extrude;
        CoverageMaps maps = MakeCoverageMaps(masks, CoveragePlanOf(rs), 8, 8);
        EXPECT_EQ(CoverageAt(maps, maps.outline, 0, 0), c.outline) << c.group;
        EXPECT_EQ(CoverageAt(maps, maps.extrusion, 0, 0), c.extrusion) << c.group;
    }
}

// Separation: "Outline Under Fill" removes the fill from the outline, every other style the outline
// from the fill; pixels set in only one plane stay.
TEST(RasterCoverage, SeparationRules) {
    const struct { bool under; uint8_t fill, outline, fill_after, outline_after; } cases[] = {
        {false, 0xF0, 0x3C, 0xC0, 0x3C},
        {true, 0xF0, 0x3C, 0xF0, 0x0C},
        {false, 0xFF, 0x00, 0xFF, 0x00},
        {true, 0x00, 0xFF, 0x00, 0xFF},
    };
    for (const auto& c : cases) {
        OwnedMask fill(64, 4), outline(64, 4);
        for (int32_t x = 0; x < 8; ++x) {
            if ((c.fill >> (7 - x)) & 1) fill.Set(16 + x, 2);
            if ((c.outline >> (7 - x)) & 1) outline.Set(16 + x, 2);
        }
        MaskSet masks;
        masks.fill = fill.m;
        masks.outline = outline.m;
        RenderSettings rs;
        rs.outline_under_fill = c.under;
        SeparateMasks(&masks, rs.outline_under_fill);
        EXPECT_EQ(fill.bits[2 * 8 + 2], c.fill_after) << c.under << " " << int(c.fill);
        EXPECT_EQ(outline.bits[2 * 8 + 2], c.outline_after) << c.under << " " << int(c.fill);
    }
}

// Clearing only the dirty box leaves the whole plane zero, and the box empty.
TEST(RasterCoverage, ClearMaskClearsEverythingDrawn) {
    OwnedMask mask(100, 50);
    EdgeList edges(testing::TestArena());
    const Vec2 tri[3] = {{3, 4}, {97, 20}, {40, 49}};
    AddPolygon(&edges, tri, 3, true);
    FillEdges(&mask.m, edges, true);
    mask.Set(99, 0);
    ASSERT_GT(mask.Count(), 1000);
    ASSERT_TRUE(mask.DirtyBoxHolds());
    ClearMask(&mask.m);
    EXPECT_EQ(mask.Count(), 0);
    EXPECT_GE(mask.m.dirty_top, mask.m.dirty_bottom);
}

} // namespace
} // namespace tessel
