// Renders bounded by the figure's reach against the whole-frame computation: figures partly and wholly
// outside the frame, an extrusion and a shadow reaching beyond the edge, a glow at a corner, and frames
// smaller than the reach, at both depths. The golden images in tests/render/golden were rendered by the
// pipeline that computed every mask, composite and blur over the whole frame; the bounded pipeline must
// give them back exactly (TESSEL_UPDATE_GOLDEN=1 rewrites them: only on purpose).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/png_io.h"
#include "support/golden_png.h"
#include "support/world_png.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

struct ReachScene {
    const char* name;
    int32_t width, height;
    int32_t figure; // "Standard Figure" item
    double cx, cy, w, h;
    double rotation = 0;
    double outline = 2, extrude = 0, extrude_angle = 135, shadow = 0, shadow_blur = 0, glow = 0, blur = 0;
    bool base = true;
    double shadow_angle = 135;
};

host::World Render(const ReachScene& scene, bool deep) {
    host::Host h(TESSEL_PLUGIN_PATH);
    EXPECT_EQ(h.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(h.ParamsSetup(), PF_Err_NONE);
    host::World input(scene.width, scene.height, false);
    input.Fill8(PF_Pixel8{200, 32, 64, 96});
    h.SetInputLayer(input);
    h.SetPopup("Standard Figure", scene.figure);
    h.SetPoint("Center", scene.cx, scene.cy);
    h.SetNumber("Horizontal Size", scene.w);
    h.SetNumber("Vertical Size", scene.h);
    h.SetNumber("Rotation", scene.rotation);
    h.SetNumber("Outline Width", scene.outline);
    h.SetNumber("Outline Inner Gap", 1);
    h.SetNumber("Outline Inner Line", 1);
    h.SetCheckbox("Base layer", scene.base);
    h.SetPopup("Solid Fill", 4); // Three Color Linear Gradient
    h.SetNumber("Solid Fill Direction", 30);
    h.SetNumber("Extrude Distance", scene.extrude);
    h.SetNumber("Extrude Direction", scene.extrude_angle);
    h.SetNumber("Shadow Distance", scene.shadow);
    h.SetNumber("Shadow Direction", scene.shadow_angle);
    h.SetNumber("Shadow Blurriness", scene.shadow_blur);
    h.SetNumber("Glow Radius", scene.glow);
    h.SetNumber("Blurriness", scene.blur);
    host::RenderOptions options;
    options.deep = deep;
    EXPECT_EQ(h.Render(options), PF_Err_NONE) << scene.name;
    EXPECT_EQ(h.live_handles(), 0) << scene.name;
    host::World out = h.output();
    h.GlobalSetdown();
    return out;
}

class RenderReach : public ::testing::TestWithParam<ReachScene> {};

TEST_P(RenderReach, MatchesTheWholeFrameComputation) {
    const ReachScene& scene = GetParam();
    for (const bool deep : {false, true}) {
        const std::string name = std::string(scene.name) + (deep ? "_16" : "_8");
        const fs::path golden = fs::path(TESSEL_SOURCE_DIR) / "tests" / "render" / "golden" / (name + ".png");
        testing::ExpectMatchesGoldenPng(testing::WorldToPng(Render(scene, deep)), golden, name);
    }
}

// Figures: 1 Box, 5 Star, 6 Wow! Star, 9 Cloud, 11 Callout. A figure wholly outside leaves its masks
// empty, so neither its extrusion, its shadow nor its glow reaches in: the base image stays.
INSTANTIATE_TEST_SUITE_P(
    Bounded, RenderReach,
    ::testing::Values(
        ReachScene{"partly_outside_left", 48, 36, 6, 4, 18, 30, 20, 15, 2, 0, 0, 4, 1, 3, 0},
        ReachScene{"partly_outside_bottom_right", 48, 36, 9, 44, 33, 20, 14, 0, 3, 0, 135, 0, 0, 0, 0.5},
        ReachScene{"wholly_outside_with_glow", 48, 36, 1, -12, 18, 8, 8, 0, 2, 0, 135, 0, 0, 14, 0},
        ReachScene{"wholly_outside_nothing_reaches", 48, 36, 5, 200, -150, 10, 10, 0, 2, 30, 135, 5, 2, 3, 1},
        ReachScene{"extrusion_beyond_edge", 48, 36, 11, 30, 14, 14, 9, 10, 1, 40, 135, 0, 0, 0, 0},
        ReachScene{"wholly_outside_with_extrusion", 48, 36, 1, 60, -10, 10, 8, 0, 1, 50, 225, 0, 0, 0, 0},
        ReachScene{"shadow_beyond_edge", 48, 36, 6, 40, 28, 10, 8, 0, 1, 0, 135, 12, 3, 0, 0, false},
        ReachScene{"wholly_outside_with_shadow", 48, 36, 1, -6, -6, 8, 8, 0, 1, 0, 135, 16, 2, 0, 0},
        ReachScene{"glow_at_corner", 48, 36, 5, 0, 0, 9, 9, 0, 1, 0, 135, 0, 0, 10, 0, false},
        ReachScene{"glow_at_far_corner", 48, 36, 9, 47, 35, 9, 7, 20, 2, 6, 300, 3, 1, 8, 1},
        ReachScene{"frame_smaller_than_reach", 24, 16, 11, 12, 8, 30, 20, 15, 3, 20, 60, 6, 4, 9, 2},
        ReachScene{"one_pixel_frame", 1, 1, 6, 0, 0, 10, 8, 0, 2, 5, 135, 2, 1, 3, 1},
        // Well inside a wide frame, so the scratch worlds cover a window with frame on every side: the
        // shadow thrown left, right and far to one side of its composite, a glow and a blur spreading
        // both ways along the rows.
        ReachScene{"shadow_thrown_left_inside", 96, 40, 6, 60, 20, 14, 10, 0, 1, 8, 45, 12, 3, 0, 0, true, 250},
        ReachScene{"shadow_thrown_right_inside", 96, 40, 11, 30, 18, 16, 10, 20, 2, 6, 250, 12, 2, 4, 1, true, 80},
        ReachScene{"shadow_far_from_its_figure", 96, 40, 1, 76, 12, 8, 6, 0, 1, 0, 135, 40, 2, 0, 0, false, 260},
        ReachScene{"glow_and_blur_inside", 96, 48, 9, 48, 24, 12, 9, 0, 2, 5, 300, 3, 1, 7, 2}),
    [](const ::testing::TestParamInfo<ReachScene>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel
