// The render call: region and reference boxes, mask plane sizes, and whole renders through the
// emulated host (base image, failure paths, clipping to a smaller output, texture checkouts).
#include "render/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/param_indices.h"
#include "host/host.h"
#include "render/settings.h"

namespace tessel {
namespace {

// ---- region and boxes ---------------------------------------------------------------------------

TEST(RenderPipelineRegion, RegionAndExtrusionBox) {
    struct Case {
        int32_t W, H, s, Wo;
        bool extrusion;
        int32_t dx, dy;
        bool shadow;
        int32_t hx, hy;
        RenderRegion region;
        ReferenceBox box;
    };
    const Case cases[] = {
        {100, 100, 8, 8, true, 16, -24, false, 0, 0, {-5, -53, 837, 805}, {-0.625, -6.625, 105.625, 101.625}},
        {10, 20, 1, 0, false, 0, 0, false, 0, 0, {-1, -1, 11, 21}, {-1, -1, 12, 22}},
        {10, 10, 8, 3, true, -7, 5, true, 2, -3, {-16, -26, 98, 92}, {-2, -3.25, 13.25, 12.5}},
        // Offsets that the flags switch off play no part.
        {10, 10, 8, 3, false, -7, 5, false, 2, -3, {-2, -2, 82, 82}, {-0.25, -0.25, 11.25, 11.25}},
    };
    for (const Case& c : cases) {
        RenderSettings rs;
        rs.ss_per_px = c.s;
        rs.outline_width_ss = c.Wo;
        rs.extrusion_enabled = c.extrusion;
        rs.extrude_dx_ss = c.dx;
        rs.extrude_dy_ss = c.dy;
        rs.shadow_enabled = c.shadow;
        rs.shadow_dx_px = c.hx;
        rs.shadow_dy_px = c.hy;
        const RenderRegion r = ComputeRenderRegion(rs, c.W, c.H);
        EXPECT_EQ(r.left, c.region.left);
        EXPECT_EQ(r.top, c.region.top);
        EXPECT_EQ(r.right, c.region.right);
        EXPECT_EQ(r.bottom, c.region.bottom);
        const ReferenceBox b = ExtrusionBoxOf(r, c.s);
        EXPECT_EQ(b.left, c.box.left);
        EXPECT_EQ(b.top, c.box.top);
        EXPECT_EQ(b.right, c.box.right);
        EXPECT_EQ(b.bottom, c.box.bottom);
    }
    const ReferenceBox frame = FrameBoxOf(99, 40);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 100);
    EXPECT_EQ(frame.bottom, 41);
}

TEST(RenderPipelineRegion, MaskPlaneSizes) {
    struct Case {
        int32_t s, W, H;
        bool ok;
        int64_t R;
        size_t plane;
    };
    const Case cases[] = {
        {8, 100, 100, true, 100, 80000},
        {8, 99, 1, true, 100, 800}, // odd W at s = 8: one padding byte per row
        {1, 20, 3, true, 4, 12},
        {1, 1, 1, true, 2, 2},
        {8, 1920, 1080, true, 1920, 16588800},
        {1, 0, 5, false, 0, 0},
        {8, 5, -1, false, 0, 0},
        {8, 268435456, 1, false, 0, 0}, // s*W beyond the 32-bit range of mask coordinates
        {8, 200000000, 200000000, true, 200000000, size_t{200000000} * 1600000000},
    };
    for (const Case& c : cases) {
        int64_t R = 0;
        size_t plane = 0;
        ASSERT_EQ(MaskPlaneSize(c.s, c.W, c.H, &R, &plane), c.ok) << c.s << " " << c.W << "x" << c.H;
        if (!c.ok) continue;
        EXPECT_EQ(R, c.R);
        EXPECT_EQ(plane, c.plane);
    }
}

// ---- renders through the emulated host -----------------------------------------------------------

using host::Host;
using host::RenderOptions;
using host::World;

// A picture with every channel varying, alpha included, so a copy mistake shows.
World Pattern(int32_t w, int32_t h, bool deep) {
    World world(w, h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            world.Set8(x, y, PF_Pixel8{uint8_t(40 + (x * 7 + y * 3) % 200), uint8_t(x * 13 + y), uint8_t(y * 17 + 5),
                                       uint8_t((x ^ y) * 9)});
    return world.ConvertedTo(deep);
}

// Counts the differing pixels among the top-left w x h of two worlds of the same depth; `first` gets
// the first one.
int64_t CountDiffs(const World& got, const World& want, int32_t w, int32_t h, std::string* first = nullptr) {
    int64_t diffs = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            bool same;
            if (got.deep()) {
                const PF_Pixel16 a = got.Get16(x, y), b = want.Get16(x, y);
                same = a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
            } else {
                const PF_Pixel8 a = got.Get8(x, y), b = want.Get8(x, y);
                same = std::memcmp(&a, &b, sizeof a) == 0;
            }
            if (!same && diffs++ == 0 && first) *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return diffs;
}

void ExpectSamePixels(const World& got, const World& want, int32_t w, int32_t h) {
    ASSERT_EQ(got.deep(), want.deep());
    std::string first;
    EXPECT_EQ(CountDiffs(got, want, w, h, &first), 0) << "first differing pixel " << first;
}

bool AllTransparentBlack(const World& world) {
    for (int32_t y = 0; y < world.height(); ++y)
        for (int32_t x = 0; x < world.width(); ++x) {
            if (world.deep()) {
                const PF_Pixel16 p = world.Get16(x, y);
                if (p.alpha || p.red || p.green || p.blue) return false;
            } else {
                const PF_Pixel8 p = world.Get8(x, y);
                if (p.alpha || p.red || p.green || p.blue) return false;
            }
        }
    return true;
}

class RenderPipelineHost : public testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<Host>(TESSEL_PLUGIN_PATH);
        ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    }
    void TearDown() override {
        if (host_) host_->GlobalSetdown();
    }
    Host& h() { return *host_; }
    std::unique_ptr<Host> host_;
};

// Ways to have nothing drawn, each with and without the scratch passes.
enum class Empty { kFigureOutOfRange, kFigureZero, kStyleZero, kEmptyMask };

TEST_F(RenderPipelineHost, NothingDrawnLeavesTheBaseImage) {
    struct Case {
        Empty empty;
        bool base_layer, deep, effects;
        PF_Quality quality;
    };
    const Case cases[] = {
        {Empty::kFigureOutOfRange, true, false, false, PF_Quality_HI},
        {Empty::kFigureOutOfRange, false, false, false, PF_Quality_HI},
        {Empty::kFigureOutOfRange, true, true, true, PF_Quality_LO},
        {Empty::kFigureZero, false, true, false, PF_Quality_LO},
        {Empty::kStyleZero, true, false, true, PF_Quality_HI},
        {Empty::kStyleZero, false, true, true, PF_Quality_HI},
        {Empty::kEmptyMask, true, true, false, PF_Quality_HI},
        {Empty::kEmptyMask, false, false, true, PF_Quality_LO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << int(c.empty) << " base " << c.base_layer << " deep " << c.deep
                                        << " effects " << c.effects << " quality " << c.quality);
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(37, 23, c.deep));
        h().SetCheckbox(kParamBaseLayer, c.base_layer);
        h().SetMasks({});
        switch (c.empty) {
        case Empty::kFigureOutOfRange: h().value(kParamStandardFigure).u.pd.value = 13; break;
        case Empty::kFigureZero: h().value(kParamStandardFigure).u.pd.value = 0; break;
        case Empty::kStyleZero: h().value(kParamStyle).u.pd.value = 0; break;
        case Empty::kEmptyMask:
            h().SetMasks({host::Mask{}});
            h().SetPath(kParamFigurePath, 1);
            break;
        }
        if (c.effects) { // shadow, glow and blur: every pass through the scratch worlds
            h().SetNumber(kParamShadowDistance, 4);
            h().SetNumber(kParamGlowRadius, 3);
            h().SetNumber(kParamBlurriness, 2);
            h().SetNumber(kParamExtrudeDistance, 5);
        }
        const int64_t handles = h().live_handles(), worlds = h().live_worlds();
        RenderOptions opts;
        opts.quality = c.quality;
        opts.deep = c.deep;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        if (c.base_layer) ExpectSamePixels(h().output(), h().input_layer().ConvertedTo(c.deep), 37, 23);
        else EXPECT_TRUE(AllTransparentBlack(h().output()));
        EXPECT_TRUE(h().output().PaddingIntact());
        EXPECT_EQ(h().live_handles(), handles);
        EXPECT_EQ(h().live_worlds(), worlds);
        EXPECT_EQ(h().outstanding_paths(), 0);
    }
}

// A render that allocates everything there is: scratch worlds (shadow and glow), all four mask buffers
// (an extrusion with a cover press), and a texture layer checked out before the masks.
void SetUpFullRender(Host& h, bool deep) {
    h.ResetToDefaults();
    h.SetInputLayer(Pattern(24, 16, deep));
    h.SetCheckbox(kParamBaseLayer, true);
    h.SetPopup(kParamStandardFigure, kFigureBox);
    h.SetNumber(kParamHorizontalSize, 12);
    h.SetNumber(kParamVerticalSize, 8);
    h.SetNumber(kParamExtrudeDistance, 2);
    h.SetNumber(kParamShadowDistance, 2);
    h.SetNumber(kParamGlowRadius, 1);
    h.SetNumber(kParamGlowTransparency, 50);
    h.SetPopup(kParamSolidFill, kFillTexture);
    h.SetLayer(kParamSolidTextureLayer, h.AddLayer(Pattern(5, 5, deep)));
}

// A mask of more segments than the standard figures' storage holds: its outline and its DevicePath
// take storage from the arena.
host::Mask Polygon(int32_t n, double cx, double cy, double r) {
    host::Mask m;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        m.vertices.push_back(PF_PathVertex{x, y, x, y, x, y});
    }
    return m;
}

// SetUpFullRender with every stage at work: an outline style with its gap, inner gap and inner line, an
// extrusion long and slanted enough for the sweep's regrouping, a cover press, a shadow with its own
// blur, a glow and a blur of the figure, on a frame large enough at high quality for edge lists and
// sweep planes to take blocks of their own from the arena.
void SetUpEveryStage(Host& h, bool deep) {
    SetUpFullRender(h, deep);
    h.SetInputLayer(Pattern(64, 40, deep));
    h.SetNumber(kParamHorizontalSize, 30);
    h.SetNumber(kParamVerticalSize, 20);
    h.SetPopup(kParamStyle, kStyleOutlineOverWideFill);
    h.SetNumber(kParamOutlineWidth, 6);
    h.SetNumber(kParamOutlineInnerGap, 2);
    h.SetNumber(kParamOutlineInnerLine, 1);
    h.SetCheckbox(kParamOutlineGap, true);
    h.SetNumber(kParamExtrudeDistance, 13);
    h.SetNumber(kParamExtrudeDirection, 117);
    h.SetNumber(kParamExtrudeCoverPress, 40);
    h.SetNumber(kParamShadowBlurriness, 3);
    h.SetNumber(kParamGlowRadius, 3);
    h.SetNumber(kParamBlurriness, 1.5);
}

// Every allocation of a render refused in turn (the host's blocks for worlds, masks and figure storage,
// and every block of the stages' arena: chunks, edge lists, flattened paths, sweep planes): each gives
// out-of-memory, the base image and nothing held. Without a shadow or a glow the base image is laid
// with the figure's composite, so a render that fails before it lays the base on its way out.
TEST_F(RenderPipelineHost, EveryRefusedAllocationGivesOutOfMemoryAndTheBaseImage) {
    struct Case {
        const char* what;
        bool deep, large_mask, every_stage, scratch;
        int64_t buffers; // world records and worlds, mask buffers; the rest is the arena's
        int64_t width, height;
    };
    const Case cases[] = {
        {"8-bit", false, false, false, true, 8, 24, 16},
        {"16-bit", true, false, false, true, 8, 24, 16},
        {"large mask", false, true, false, true, 8, 24, 16},
        {"every stage", false, true, true, true, 8, 64, 40},
        {"every stage 16-bit", true, true, true, true, 8, 64, 40},
        {"no scratch worlds", false, true, false, false, 4, 24, 16},
        {"no scratch worlds 16-bit", true, false, false, false, 4, 24, 16},
    };
    for (const Case& c : cases) {
        const bool deep = c.deep;
        SCOPED_TRACE(c.what);
        if (c.every_stage) SetUpEveryStage(h(), deep);
        else SetUpFullRender(h(), deep);
        if (!c.scratch) {
            h().SetNumber(kParamShadowDistance, 0);
            h().SetNumber(kParamGlowRadius, 0);
        }
        h().SetMasks({Polygon(100, c.width / 2.0, c.height / 2.0, c.height / 3.0)});
        h().SetPath(kParamFigurePath, c.large_mask ? 1 : 0);
        RenderOptions opts;
        opts.deep = deep;
        opts.quality = c.every_stage ? PF_Quality_HI : PF_Quality_LO;
        const int64_t handles = h().live_handles(), worlds = h().live_worlds();
        const int64_t before = h().total_allocations();
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        const int64_t count = h().total_allocations() - before;
        // At least one chunk of the arena; at high quality blocks of their own as well.
        ASSERT_GE(count, c.buffers + (c.every_stage ? 4 : 1));
        World drawn = h().output();
        ASSERT_GT(CountDiffs(drawn, h().input_layer().ConvertedTo(deep), c.width, c.height), 50);

        for (int64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << count);
            h().FailAllocationNumber(n);
            EXPECT_EQ(h().Render(opts), PF_Err_OUT_OF_MEMORY);
            ExpectSamePixels(h().output(), h().input_layer().ConvertedTo(deep), c.width, c.height);
            EXPECT_EQ(h().live_handles(), handles);
            EXPECT_EQ(h().live_worlds(), worlds);
            EXPECT_EQ(h().outstanding_checkouts(), 0);
            EXPECT_EQ(h().outstanding_paths(), 0);
            EXPECT_EQ(h().outstanding_suites(), 0);
        }
        h().FailAllocationNumber(0);
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        ExpectSamePixels(h().output(), drawn, c.width, c.height);
    }
}

// A host budget bounds the whole render, the stages' working memory included: a render whose peak
// needs more than the budget fails with out-of-memory, the base image and nothing held; the same render
// under a budget that covers its peak is exact.
TEST_F(RenderPipelineHost, HostBudgetBoundsTheWholeRender) {
    SetUpEveryStage(h(), false);
    RenderOptions opts;
    opts.quality = PF_Quality_HI;
    ASSERT_EQ(h().Render(opts), PF_Err_NONE);
    const World drawn = h().output();
    const int64_t handles = h().live_handles(), worlds = h().live_worlds();

    // The smallest budget the render passes with, found by bisection over live bytes.
    int64_t low = 0, high = int64_t{1} << 30; // fails at low, passes at high
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        h().SetAllocationBudget(mid);
        const PF_Err err = h().Render(opts);
        ASSERT_TRUE(err == PF_Err_NONE || err == PF_Err_OUT_OF_MEMORY) << err;
        (err == PF_Err_NONE ? high : low) = mid;
        EXPECT_EQ(h().live_handles(), handles);
        EXPECT_EQ(h().live_worlds(), worlds);
    }
    // The peak is more than the four mask planes and the two scratch worlds: the arena's blocks count.
    int64_t row_bytes = 0;
    size_t plane_bytes = 0;
    ASSERT_TRUE(MaskPlaneSize(8, 64, 40, &row_bytes, &plane_bytes));
    EXPECT_GT(high, 4 * static_cast<int64_t>(plane_bytes) + 2 * 64 * 40 * 4 + static_cast<int64_t>(kArenaChunkBytes));
    h().SetAllocationBudget(high - 1);
    EXPECT_EQ(h().Render(opts), PF_Err_OUT_OF_MEMORY);
    ExpectSamePixels(h().output(), h().input_layer().ConvertedTo(false), 64, 40);
    EXPECT_EQ(h().live_handles(), handles);
    EXPECT_EQ(h().live_worlds(), worlds);
    EXPECT_EQ(h().outstanding_checkouts(), 0);

    h().SetAllocationBudget(high);
    ASSERT_EQ(h().Render(opts), PF_Err_NONE);
    ExpectSamePixels(h().output(), drawn, 64, 40);
    h().SetAllocationBudget(-1);
}

// Scratch worlds only for a blur, a shadow or a glow; the cover buffer only while the press acts.
TEST_F(RenderPipelineHost, BuffersAllocatedOnlyWhenNeeded) {
    struct Case {
        int32_t style;
        double press, blurriness, shadow_distance, shadow_transparency, glow_radius;
        int64_t allocations; // 2 per scratch world, 1 per mask buffer, 1 chunk of the stages' arena
    };
    const Case cases[] = {
        {kStyleOutlineOverWideFill, 50, 0, 0, 50, 0, 5},
        {kStyleOutline, 50, 0, 0, 50, 0, 4},          // no cover under "Outline"
        {kStyleSolid, 0, 0, 0, 50, 0, 4},             // no press
        {kStyleSolid, 0, 0.005, 0, 50, 0, 4},         // too little blur to blur the figure
        {kStyleSolid, 0, 0.0101, 0, 50, 0, 8},
        {kStyleSolid, 0, 0, 5, 100, 0, 4},            // an invisible shadow is no shadow
        {kStyleSolid, 0, 0, 5, 99, 0, 8},
        {kStyleSolid, 0, 0, 0, 50, 2, 8},             // glow
        {kStyleSolid, 0, 0.5, 5, 50, 2, 8},           // all three share the two worlds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " press " << c.press << " blur " << c.blurriness
                                        << " shadow " << c.shadow_distance << "/" << c.shadow_transparency
                                        << " glow " << c.glow_radius);
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(16, 16, false));
        h().SetPopup(kParamStyle, c.style);
        h().SetNumber(kParamExtrudeCoverPress, c.press);
        h().SetNumber(kParamBlurriness, c.blurriness);
        h().SetNumber(kParamShadowDistance, c.shadow_distance);
        h().SetNumber(kParamShadowTransparency, c.shadow_transparency);
        h().SetNumber(kParamGlowRadius, c.glow_radius);
        const int64_t before = h().total_allocations();
        ASSERT_EQ(h().Render(), PF_Err_NONE);
        EXPECT_EQ(h().total_allocations() - before, c.allocations);
    }
}

TEST_F(RenderPipelineHost, EmptyInputLayerRendersNothing) {
    for (auto [w, ht] : {std::pair{0, 8}, std::pair{8, 0}}) {
        h().SetInputLayer(World(w, ht, false));
        RenderOptions opts;
        opts.output_width = 4;
        opts.output_height = 4;
        const int64_t before = h().total_allocations();
        EXPECT_EQ(h().Render(opts), PF_Err_NONE);
        EXPECT_EQ(h().total_allocations(), before);
        EXPECT_TRUE(AllTransparentBlack(h().output()));
        EXPECT_TRUE(h().output().PaddingIntact());
    }
}

// An output frame smaller than the input layer gets exactly the top-left part of the full render.
TEST_F(RenderPipelineHost, SmallerOutputIsTheClippedFullRender) {
    struct Case {
        bool base_layer, deep;
        int32_t out_w, out_h;
        bool effects; // shadow, glow and blur; without them the composite lays the base image
    };
    const Case cases[] = {
        {true, false, 25, 20, true}, {false, false, 40, 7, true}, {true, true, 13, 30, true},
        {false, true, 1, 1, true},   {true, false, 25, 20, false}, {false, true, 13, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.out_w << "x" << c.out_h << " base " << c.base_layer << " effects "
                                        << c.effects);
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(40, 30, c.deep));
        h().SetCheckbox(kParamBaseLayer, c.base_layer);
        h().SetPopup(kParamStandardFigure, kFigureEllipse);
        h().SetNumber(kParamHorizontalSize, c.effects ? 60 : 30);
        h().SetNumber(kParamVerticalSize, c.effects ? 40 : 20);
        if (c.effects) {
            h().SetNumber(kParamShadowDistance, 3);
            h().SetNumber(kParamGlowRadius, 2);
            h().SetNumber(kParamBlurriness, 1.5);
        }
        h().SetNumber(kParamExtrudeDistance, 4);
        RenderOptions opts;
        opts.deep = c.deep;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        const World full = h().output();
        // With effects the figure covers the frame; without them it leaves a border for the base image.
        ASSERT_GT(CountDiffs(full, h().input_layer().ConvertedTo(c.deep), 40, 30), c.effects ? 600 : 300);
        opts.output_width = c.out_w;
        opts.output_height = c.out_h;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        ASSERT_EQ(h().output().width(), c.out_w);
        ExpectSamePixels(h().output(), full, c.out_w, c.out_h);
        EXPECT_TRUE(h().output().PaddingIntact());
    }
}

// A frame large enough for the pixels that no pass writes to be laid with streamed stores (32 MiB)
// holds what an output one column narrower, laid with ordinary stores, holds: with the base image and
// a shadow (laid around the scratch worlds), and with neither (laid around the figure's composite).
TEST_F(RenderPipelineHost, LargeFrameLaidStreamedIsTheNarrowerOutputsRender) {
    const int32_t side = 2048; // 16-bit: side * side * 8 bytes is 32 MiB
    for (const bool base_and_shadow : {true, false}) {
        SCOPED_TRACE(base_and_shadow ? "base and shadow" : "neither");
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(side, side, true));
        h().SetCheckbox(kParamBaseLayer, base_and_shadow);
        h().SetPopup(kParamStandardFigure, kFigureEllipse);
        h().SetNumber(kParamHorizontalSize, 600);
        h().SetNumber(kParamVerticalSize, 400);
        if (base_and_shadow) h().SetNumber(kParamShadowDistance, 10);
        RenderOptions opts;
        opts.deep = true;
        opts.quality = PF_Quality_LO;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        const World full = h().output();
        EXPECT_TRUE(full.PaddingIntact());
        opts.output_width = side - 1;
        opts.output_height = side;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        ExpectSamePixels(h().output(), full, side - 1, side);
        if (base_and_shadow) ASSERT_GT(CountDiffs(full, h().input_layer().ConvertedTo(true), side, side), 100000);
        else EXPECT_FALSE(AllTransparentBlack(full));
    }
}

TEST_F(RenderPipelineHost, TextureLayersCheckedOutUnderTheirConditionsAndCheckedIn) {
    struct Case {
        int32_t style, solid_fill, outline_fill, extrude_fill;
        double extrude;
        std::vector<int32_t> indices; // checkouts in order
    };
    const std::vector<Case> cases = {
        {kStyleOutlineOverWideFill, kFillTexture, kFillTexture, kFillTexture, 3,
         {kParamSolidTextureLayer, kParamOutlineTextureLayer, kParamExtrudeTextureLayer}},
        {kStyleSolid, kFillTexture, kFillTexture, kFillTexture, 0, {kParamSolidTextureLayer}},
        {kStyleOutline, kFillTexture, kFillTexture, kFillOneColor, 3, {kParamOutlineTextureLayer}},
        {kStyleOutlineUnderFill, kFillOneColor, kFillTwoColorLinear, kFillTexture, 3, {kParamExtrudeTextureLayer}},
        {kStyleOutlineOverFill, kFillOneColor, kFillOneColor, kFillTexture, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(16, 16, false));
        const int32_t layer = h().AddLayer(Pattern(4, 4, false));
        for (int32_t index : {kParamSolidTextureLayer, kParamOutlineTextureLayer, kParamExtrudeTextureLayer})
            h().SetLayer(index, layer);
        h().SetPopup(kParamStyle, c.style);
        h().SetPopup(kParamSolidFill, c.solid_fill);
        h().SetPopup(kParamOutlineFill, c.outline_fill);
        h().SetPopup(kParamExtrudeFill, c.extrude_fill);
        h().SetNumber(kParamExtrudeDistance, c.extrude);
        h().ClearLogs();
        RenderOptions opts;
        opts.current_time = 7;
        opts.time_step = 2;
        opts.time_scale = 25;
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        std::vector<int32_t> got;
        for (const host::CheckoutRecord& r : h().checkout_log()) {
            got.push_back(r.index);
            EXPECT_EQ(r.what_time, 7);
            EXPECT_EQ(r.time_step, 2);
            EXPECT_EQ(r.time_scale, 25u);
        }
        EXPECT_EQ(got, c.indices);
        EXPECT_EQ(h().outstanding_checkouts(), 0);
    }
}

// A texture layer that cannot be sampled at the render's depth, or has no pixels, paints like no
// texture at all (colour 1 of the fill).
TEST_F(RenderPipelineHost, UnusableTextureCountsAsAbsent) {
    struct Case {
        bool deep;
        int32_t tex_w, tex_h;
        bool tex_deep;
    };
    const Case cases[] = {{true, 4, 4, false}, {false, 4, 4, true}, {false, 0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deep " << c.deep << " texture " << c.tex_w << "x" << c.tex_h);
        h().ResetToDefaults();
        h().SetInputLayer(Pattern(20, 20, c.deep));
        h().SetPopup(kParamStandardFigure, kFigureBox);
        h().SetPopup(kParamSolidFill, kFillTexture);
        RenderOptions opts;
        opts.deep = c.deep;
        h().SetLayer(kParamSolidTextureLayer, 0);
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        const World without = h().output();
        h().SetLayer(kParamSolidTextureLayer, h().AddLayer(World(c.tex_w, c.tex_h, c.tex_deep)));
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        ExpectSamePixels(h().output(), without, 20, 20);
        EXPECT_EQ(h().outstanding_checkouts(), 0);
        // The same layer at the render's depth with pixels does paint.
        h().SetLayer(kParamSolidTextureLayer, h().AddLayer(Pattern(4, 4, c.deep)));
        ASSERT_EQ(h().Render(opts), PF_Err_NONE);
        EXPECT_GT(CountDiffs(h().output(), without, 20, 20), 20);
    }
}

} // namespace
} // namespace tessel
