#include "raster/draw_pass.h"

#include <gtest/gtest.h>

#include <random>

#include "raster/flatten.h"
#include "raster/stroke.h"
#include "raster_fixture.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// A tall box: its left edge at x = 20 is a vertical line through rows 10..90, so row 50 shows the band
// pattern across that edge.
struct Drawn {
    OwnedMask fill{60, 100}, outline{60, 100, true}, extrusion{60, 100};
    MaskSet masks;
};

void Draw(Drawn* d, const RenderSettings& rs) {
    if (rs.style_group == StyleGroup::kOutline) d->outline.m.has_surface = false;
    d->masks.fill = d->fill.m;
    d->masks.outline = d->outline.m;
    d->masks.extrusion = d->extrusion.m;
    DevicePoint pts[4] = {{20, 10}, {44, 10}, {44, 90}, {20, 90}};
    uint8_t types[4] = {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO};
    DevicePath path{pts, types, 4, 4};
    SetUpSurfaces(&d->masks, DrawPlanOf(rs));
    DrawMasks(testing::TestArena(), &d->masks, path, DrawPlanOf(rs));
    d->fill.m = d->masks.fill;
    d->outline.m = d->masks.outline;
    d->extrusion.m = d->masks.extrusion;
}

RenderSettings Style(int32_t style, int32_t wo, int32_t g, int32_t l, bool cut, bool extrude) {
    RenderSettings rs;
    rs.style = static_cast<tessel::Style>(style);
    rs.style_group = static_cast<StyleGroup>(style < 1 ? 0 : std::min(style, 3));
    rs.outline_under_fill = style == 5;
    rs.hairline_fill_edge = style == 4 || style == 5;
    rs.outline_width_ss = wo;
    rs.inner_gap_ss = g;
    rs.inner_line_ss = l;
    rs.cut_solid = cut;
    rs.extrusion_enabled = extrude;
    rs.round_corners = true;
    return rs;
}

// Row 50, columns 8..32, of FillMask and OutlineMask for each style (left edge at x = 20).
TEST(RasterDrawPass, StyleTable) {
    const struct { const char* name; RenderSettings rs; const char* fill; const char* outline; } cases[] = {
        {"Solid", Style(1, 0, 0, 0, false, false), "............#############", "........................."},
        {"Solid extruded", Style(1, 0, 0, 0, false, true), "............#############", "............#............"},
        {"Outline 16/8/2", Style(2, 16, 8, 2, false, false), "....####...##...####.....", "........................."},
        {"Wide fill", Style(3, 16, 8, 2, false, false), "....#####################", "....####...##...####....."},
        {"Wide fill cut", Style(3, 16, 8, 2, true, false), "....####...##...#########", "....####...##...####....."},
        {"Over fill", Style(4, 16, 8, 2, false, false), "............#############", "....####...##...####....."},
        {"Under fill cut", Style(5, 16, 8, 2, true, false), "...........##...#########", "....####...##...####....."},
        {"Nothing", Style(0, 16, 8, 2, false, false), ".........................", "........................."},
    };
    for (const auto& c : cases) {
        Drawn d;
        Draw(&d, c.rs);
        EXPECT_EQ(d.fill.Row(50, 8, 33), c.fill) << c.name;
        EXPECT_EQ(d.outline.Row(50, 8, 33), c.outline) << c.name;
        EXPECT_EQ(d.extrusion.Count(), 0) << c.name;
    }
}

// Every pass starts from cleared masks, and an empty path draws nothing.
TEST(RasterDrawPass, ClearsBeforeDrawingAndEmptyPathDrawsNothing) {
    Drawn d;
    d.extrusion.Set(3, 3);
    d.outline.Set(59, 99);
    Draw(&d, Style(3, 6, 0, 0, false, false));
    EXPECT_FALSE(d.extrusion.Get(3, 3));
    EXPECT_FALSE(d.outline.Get(59, 99));
    DevicePath empty{nullptr, nullptr, 0, 0};
    DrawMasks(testing::TestArena(), &d.masks, empty, DrawPlanOf(Style(3, 6, 0, 0, false, false)));
    EXPECT_EQ(d.fill.Count(), 0);
    EXPECT_EQ(d.outline.Count(), 0);
}

// Every block a draw pass takes (path, flattening, edge lists, the filler's working lists) refused in
// turn, each request a block of its own: out-of-memory and nothing held; with no refusal the same masks.
TEST(RasterDrawPass, EveryRefusedBlockIsOutOfMemoryAndNothingHeld) {
    // A curved figure with a square hole, drawn with round and with mitred pens.
    DevicePoint pts[11] = {{10, 10}, {30, 0}, {50, 20}, {50, 50}, {40, 95}, {15, 90}, {10, 10},
                           {20, 30}, {35, 30}, {35, 60}, {20, 60}};
    uint8_t types[11] = {PT_MOVETO,  PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                         PT_BEZIERTO, PT_BEZIERTO, PT_LINETO | PT_CLOSEFIGURE,
                         PT_MOVETO,  PT_LINETO,   PT_LINETO,   PT_LINETO | PT_CLOSEFIGURE};
    const DevicePath path{pts, types, 11, 11};
    for (const bool round : {true, false}) {
        RenderSettings rs = Style(3, 9, 3, 2, true, true);
        rs.round_corners = round;
        const DrawPlan plan = DrawPlanOf(rs);
        auto draw = [&](testing::HeapArena* arena, Drawn* d) {
            d->masks.fill = d->fill.m;
            d->masks.outline = d->outline.m;
            d->masks.extrusion = d->extrusion.m;
            SetUpSurfaces(&d->masks, plan);
            const Err err = DrawMasks(*arena, &d->masks, path, plan);
            d->fill.m = d->masks.fill;
            d->outline.m = d->masks.outline;
            return err;
        };
        testing::HeapArena counting;
        counting.arena.large_bytes = 1;
        Drawn want;
        ASSERT_EQ(draw(&counting, &want), kErrNone);
        const int64_t blocks = counting.obtained;
        ASSERT_GT(blocks, 10);
        EXPECT_EQ(counting.held, 0);
        for (int64_t n = 1; n <= blocks + 1; ++n) {
            testing::HeapArena arena;
            arena.arena.large_bytes = 1;
            arena.refuse_at = n;
            Drawn d;
            EXPECT_EQ(draw(&arena, &d), n <= blocks ? kErrOutOfMemory : kErrNone) << "block " << n << " of " << blocks;
            EXPECT_EQ(arena.held, 0) << "block " << n;
            if (n > blocks) {
                EXPECT_EQ(d.fill.bits, want.fill.bits);
                EXPECT_EQ(d.outline.bits, want.outline.bits);
            }
        }
    }
}


// Where FillMask and OutlineMask take the same band, DrawMasks builds and fills it once for both: the
// masks (and their dirty boxes) are those of stroking each on its own, for closed figures and for an
// open one (which stroke-and-fill closes and the outline stroke does not), every style, round and mitred.
TEST(RasterDrawPass, SharedBandMatchesSeparateStrokes) {
    // An open hook (the last figure is closed by the drawing, earlier ones keep their flags) and a closed
    // zigzag after it.
    DevicePoint pts[9] = {{20, 80}, {50, 84}, {54, 96}, {30, 92}, {8, 20}, {30, 6}, {52, 22}, {40, 60}, {14, 70}};
    uint8_t types[9] = {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO,
                        PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE};
    for (const int32_t first : {4, 0}) { // the closed figure alone, then with the open one before it
        const int32_t points = 9 - first;
        const DevicePath path{pts + first, types + first, points, points};
        for (int32_t style = 1; style <= 5; ++style) {
            for (const bool round : {true, false}) {
                RenderSettings rs = Style(style, 7, 3, 2, style % 2 == 1, true);
                rs.round_corners = round;
                const DrawPlan plan = DrawPlanOf(rs);
                Drawn shared;
                if (plan.group == StyleGroup::kOutline) shared.outline.m.has_surface = false;
                shared.masks.fill = shared.fill.m;
                shared.masks.outline = shared.outline.m;
                shared.masks.extrusion = shared.extrusion.m;
                SetUpSurfaces(&shared.masks, plan);
                ASSERT_EQ(DrawMasks(testing::TestArena(), &shared.masks, path, plan), kErrNone);

                // The same passes, every stroke on its own mask.
                Drawn apart;
                MaskSurface fill = apart.fill.m, outline = apart.outline.m;
                if (plan.group == StyleGroup::kOutline) outline.has_surface = false;
                Path p;
                PathBegin(&p, testing::TestArena());
                ASSERT_EQ(PolyDrawCompat(&p, pts + first, types + first, points, false), kErrNone);
                ASSERT_EQ(PathCloseFigure(&p), kErrNone);
                FlatSubpaths subs(testing::TestArena());
                ASSERT_EQ(FlattenPath(p, FlattenClip{60, 100, 1e6}, &subs), kErrNone);
                const Pen pens[3] = {plan.fill_edge, plan.gap, plan.inner_line};
                const bool interior_sets = plan.group != StyleGroup::kOutline;
                for (int32_t k = 0; k < 3; ++k) {
                    if (k > 0 && pens[k].width <= 0) continue;
                    const Pen outline_pen = k == 0 ? plan.outline : pens[k];
                    const bool and_fill = k == 0 && (plan.group == StyleGroup::kSolid ||
                                                     plan.group == StyleGroup::kOutlineWithFill);
                    const bool stroke_fill = and_fill || plan.group == StyleGroup::kOutline ||
                                             (plan.group == StyleGroup::kOutlineWithFill && plan.cut_solid);
                    if (and_fill) {
                        ASSERT_EQ(FillSubpaths(testing::TestArena(), &fill, subs, interior_sets), kErrNone);
                    }
                    if (stroke_fill) {
                        ASSERT_EQ(StrokeSubpaths(testing::TestArena(), &fill, subs, pens[k], and_fill), kErrNone);
                    }
                    if (plan.outline_drawn) {
                        ASSERT_EQ(StrokeSubpaths(testing::TestArena(), &outline, subs, outline_pen, false), kErrNone);
                    }
                }
                const std::string what = "style " + std::to_string(style) + (round ? " round" : " mitred") + ", " +
                                         std::to_string(points) + " points";
                EXPECT_EQ(shared.fill.bits, apart.fill.bits) << what;
                EXPECT_EQ(shared.outline.bits, apart.outline.bits) << what;
                EXPECT_EQ(shared.masks.fill.dirty_left, fill.dirty_left) << what;
                EXPECT_EQ(shared.masks.fill.dirty_bottom, fill.dirty_bottom) << what;
                EXPECT_EQ(shared.masks.outline.dirty_top, outline.dirty_top) << what;
                EXPECT_EQ(shared.masks.outline.dirty_right, outline.dirty_right) << what;
                EXPECT_GT(apart.outline.Count() + apart.fill.Count(), 0) << what;
            }
        }
    }
}

// FillMask and OutlineMask may come with their clears owed over memory that holds anything: every style
// (hairline fill edges, clearing gaps, inner lines) drawn into masks full of random bytes that owe the
// whole plane, the rows still owed then settled, gives the masks drawn into cleared ones, bit for bit
// and dirty boxes alike. Figures: two apart with rows between them that nothing draws, one running past
// the top and the bottom, a square with a square hole, an open hook before a closed zigzag.
TEST(RasterDrawPass, OwedMasksDrawTheClearedMasks) {
    struct Figure {
        const char* name;
        std::vector<DevicePoint> points;
        std::vector<uint8_t> types;
    };
    const uint8_t M = PT_MOVETO, L = PT_LINETO, C = PT_LINETO | PT_CLOSEFIGURE;
    const Figure figures[] = {
        {"two apart", {{10, 4}, {40, 4}, {40, 22}, {10, 22}, {18, 64}, {52, 70}, {30, 92}}, {M, L, L, C, M, L, C}},
        {"past top and bottom", {{30, -40}, {56, 140}, {4, 120}}, {M, L, C}},
        {"square with a hole", {{6, 6}, {54, 6}, {54, 94}, {6, 94}, {20, 30}, {20, 70}, {40, 70}, {40, 30}},
         {M, L, L, C, M, L, L, C}},
        {"open hook, closed zigzag",
         {{20, 80}, {50, 84}, {54, 96}, {30, 92}, {8, 20}, {30, 6}, {52, 22}, {40, 60}, {14, 70}},
         {M, L, L, L, M, L, L, L, C}},
    };
    std::mt19937 rng(20261214);
    for (const Figure& fig : figures) {
        const int32_t n = static_cast<int32_t>(fig.points.size());
        const DevicePath path{const_cast<DevicePoint*>(fig.points.data()), const_cast<uint8_t*>(fig.types.data()), n, n};
        for (int32_t style = 1; style <= 5; ++style) {
            const DrawPlan plan = DrawPlanOf(Style(style, 7, 3, 2, style % 2 == 1, true));
            Drawn cleared, owed;
            for (OwnedMask* m : {&owed.fill, &owed.outline}) {
                for (uint8_t& b : m->bits) b = static_cast<uint8_t>(rng());
                OweClear(&m->m, 0, 0, m->m.width, m->m.height);
            }
            for (Drawn* d : {&cleared, &owed}) {
                if (plan.group == StyleGroup::kOutline) d->outline.m.has_surface = false;
                d->masks.fill = d->fill.m;
                d->masks.outline = d->outline.m;
                d->masks.extrusion = d->extrusion.m;
                SetUpSurfaces(&d->masks, plan);
                ASSERT_EQ(DrawMasks(testing::TestArena(), &d->masks, path, plan), kErrNone);
            }
            const std::string what = std::string(fig.name) + ", style " + std::to_string(style);
            const MaskSurface* want[2] = {&cleared.masks.fill, &cleared.masks.outline};
            MaskSurface* got[2] = {&owed.masks.fill, &owed.masks.outline};
            const OwnedMask* got_bits[2] = {&owed.fill, &owed.outline};
            const OwnedMask* want_bits[2] = {&cleared.fill, &cleared.outline};
            for (int k = 0; k < 2; ++k) {
                SettleMask(got[k]);
                EXPECT_EQ(got_bits[k]->bits, want_bits[k]->bits) << what << (k == 0 ? " fill" : " outline");
                EXPECT_EQ(got[k]->dirty_left, want[k]->dirty_left) << what;
                EXPECT_EQ(got[k]->dirty_top, want[k]->dirty_top) << what;
                EXPECT_EQ(got[k]->dirty_right, want[k]->dirty_right) << what;
                EXPECT_EQ(got[k]->dirty_bottom, want[k]->dirty_bottom) << what;
            }
            EXPECT_GT(cleared.fill.Count() + cleared.outline.Count(), 0) << what;
        }
    }
}

} // namespace
} // namespace tessel
