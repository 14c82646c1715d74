// Renders whose fill and outline planes are cleared by the drawing itself, row by row as it reaches them,
// with the rows below the last one drawn left as the memory held them (the host hands fresh memory
// filled with its test pattern). The golden images in tests/render/golden (drawn_*) were rendered by the
// pipeline that cleared both planes over the whole drawn box before drawing; these renders must give
// them back exactly, at both depths: several sub-figures with rows between them that nothing draws,
// figures running past the frame's top and bottom, planes with holes (an outline ring, inner gaps and
// lines), hairline fill edges, the cover press moving the fill along an extrusion, and draft quality
// (one mask row per output row). TESSEL_UPDATE_GOLDEN=1 rewrites them: only on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "host/host.h"
#include "host/png_io.h"
#include "support/golden_png.h"
#include "support/world_png.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

struct DrawnScene {
    const char* name;
    int32_t figure; // "Standard Figure" item
    int32_t style;  // "Style" item
    double cx, cy, w, h;
    double outline = 2, gap = 1, line = 1;
    double extrude = 0, extrude_angle = 135;
    double anchor_x = 32, anchor_y = 60; // "Callout Anchor"
    bool draft = false;
};

host::World Render(const DrawnScene& scene, bool deep) {
    host::Host h(TESSEL_PLUGIN_PATH);
    EXPECT_EQ(h.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(h.ParamsSetup(), PF_Err_NONE);
    host::World input(64, 48, false);
    input.Fill8(PF_Pixel8{255, 40, 90, 30});
    h.SetInputLayer(input);
    h.SetPopup("Standard Figure", scene.figure);
    h.SetPopup("Style", scene.style);
    h.SetPoint("Center", scene.cx, scene.cy);
    h.SetPoint("Callout Anchor", scene.anchor_x, scene.anchor_y);
    h.SetNumber("Horizontal Size", scene.w);
    h.SetNumber("Vertical Size", scene.h);
    h.SetNumber("Outline Width", scene.outline);
    h.SetNumber("Outline Inner Gap", scene.gap);
    h.SetNumber("Outline Inner Line", scene.line);
    h.SetCheckbox("Base layer", true);
    h.SetPopup("Solid Fill", 4); // Three Color Linear Gradient
    h.SetNumber("Solid Fill Direction", 60);
    h.SetNumber("Extrude Distance", scene.extrude);
    h.SetNumber("Extrude Direction", scene.extrude_angle);
    host::RenderOptions options;
    options.deep = deep;
    options.quality = scene.draft ? PF_Quality_LO : PF_Quality_HI;
    EXPECT_EQ(h.Render(options), PF_Err_NONE) << scene.name;
    EXPECT_EQ(h.live_handles(), 0) << scene.name;
    host::World out = h.output();
    h.GlobalSetdown();
    return out;
}

void PrintTo(const DrawnScene& scene, std::ostream* os) { *os << scene.name; }

class DrawnPlanes : public ::testing::TestWithParam<DrawnScene> {};

TEST_P(DrawnPlanes, MatchesThePlanesClearedBeforeDrawing) {
    const DrawnScene& scene = GetParam();
    for (const bool deep : {false, true}) {
        const std::string name = std::string("drawn_") + scene.name + (deep ? "_16" : "_8");
        const fs::path golden = fs::path(TESSEL_SOURCE_DIR) / "tests" / "render" / "golden" / (name + ".png");
        testing::ExpectMatchesGoldenPng(testing::WorldToPng(Render(scene, deep)), golden, name);
    }
}

// Figures: 1 Box, 2 Round Box, 5 Star, 8 Heart, 10 Cloud With Anchor (the cloud and three bubbles on
// the way to the anchor, each a sub-figure of its own). Styles: 1 Solid, 2 Outline, 3 Outline Over
// Wide Fill, 4 Outline Over Fill and 5 Outline Under Fill (both with a hairline fill edge).
INSTANTIATE_TEST_SUITE_P(
    Owed, DrawnPlanes,
    ::testing::Values(DrawnScene{"bubbles_apart", 10, 4, 32, 10, 30, 10},
                      DrawnScene{"bubbles_apart_draft", 10, 4, 32, 10, 30, 10, 2, 1, 1, 0, 135, 32, 60, true},
                      DrawnScene{"bubbles_pressed_upward", 10, 3, 30, 30, 26, 10, 2, 1, 1, 12, 45, 40, 4},
                      DrawnScene{"bubbles_pressed_downward", 10, 5, 30, 14, 26, 10, 2, 1, 1, 10, 250, 20, 40},
                      DrawnScene{"star_past_top_and_bottom", 5, 1, 30, 24, 30, 80},
                      DrawnScene{"star_past_top_and_bottom_draft", 5, 3, 30, 24, 30, 80, 3, 1, 1, 0, 135, 32, 60,
                                 true},
                      DrawnScene{"heart_past_bottom_under_fill", 8, 5, 24, 44, 30, 20, 3},
                      DrawnScene{"outline_ring", 2, 2, 32, 24, 40, 30, 6, 2, 1},
                      DrawnScene{"gaps_and_lines", 1, 3, 32, 24, 44, 34, 9, 3, 2, 6, 300}),
    [](const ::testing::TestParamInfo<DrawnScene>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel
