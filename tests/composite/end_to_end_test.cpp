// The figure on screen: small renders through the emulated host, one per drawing style and one per
// blurred pass, with the real library. Each is compared exactly with a golden image in
// tests/composite/golden (TESSEL_UPDATE_GOLDEN=1 rewrites them: only on purpose), and a few pixels
// whose values follow directly from the compositing rules are checked on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/png_io.h"
#include "support/world_png.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 40, kH = 30;
constexpr PF_Pixel8 kInput{255, 32, 64, 96};
constexpr PF_Pixel8 kSolid{255, 250, 20, 10};
constexpr PF_Pixel8 kOutline{255, 10, 30, 200};

struct Scene {
    const char* name;
    int32_t style;
    bool deep = false;
    const char* fill = nullptr; // a second fill type for the solid fill
    double shadow_distance = 0, shadow_blur = 0, glow_radius = 0, blurriness = 0;
};

struct Rendered {
    host::World output;
    PF_Err err = PF_Err_NONE;
    int64_t live_worlds = 0, live_handles = 0;
};

Rendered RenderScene(const Scene& scene) {
    host::Host h(TESSEL_PLUGIN_PATH);
    EXPECT_EQ(h.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(h.ParamsSetup(), PF_Err_NONE);
    host::World input(kW, kH, false);
    input.Fill8(kInput);
    h.SetInputLayer(input);
    h.SetPopup("Standard Figure", 1); // Box
    h.SetPoint("Center", 20, 15);
    h.SetNumber("Horizontal Size", 24);
    h.SetNumber("Vertical Size", 14);
    h.SetPopup("Style", scene.style);
    h.SetNumber("Outline Width", 2);
    h.SetCheckbox("Base layer", true);
    h.SetColor("Solid Color", kSolid);
    h.SetColor("Outline Color", kOutline);
    if (scene.fill != nullptr) {
        const auto& items = h.param("Solid Fill").popup_items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == scene.fill) h.SetPopup("Solid Fill", static_cast<int32_t>(i + 1));
        h.SetNumber("Solid Fill Direction", 30);
    }
    h.SetNumber("Shadow Distance", scene.shadow_distance);
    h.SetNumber("Shadow Blurriness", scene.shadow_blur);
    h.SetNumber("Glow Radius", scene.glow_radius);
    h.SetNumber("Blurriness", scene.blurriness);
    host::RenderOptions options;
    options.deep = scene.deep;
    Rendered r;
    r.err = h.Render(options);
    r.output = h.output();
    r.live_worlds = h.live_worlds();
    r.live_handles = h.live_handles();
    EXPECT_TRUE(h.output().PaddingIntact()) << scene.name;
    h.GlobalSetdown();
    return r;
}

void CompareWithGolden(const std::string& name, const host::World& output) {
    const PngImage actual = testing::WorldToPng(output);
    const fs::path golden = fs::path(TESSEL_SOURCE_DIR) / "tests" / "composite" / "golden" / (name + ".png");
    const char* update = std::getenv("TESSEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        WritePng(golden.string(), actual);
        GTEST_SKIP() << "golden image rewritten: " << golden;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no golden image " << golden << " (TESSEL_UPDATE_GOLDEN=1 makes it)";
    const PngImage expected = ReadPng(golden.string());
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.bit_depth, expected.bit_depth);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < actual.rgba.size(); ++i)
        if (actual.rgba[i] != expected.rgba[i] && differing++ == 0) first = i / 4;
    if (differing > 0) {
        const fs::path saved = fs::temp_directory_path() / ("tessel_" + name + "_actual.png");
        WritePng(saved.string(), actual);
        const uint16_t* a = &actual.rgba[first * 4];
        const uint16_t* e = &expected.rgba[first * 4];
        ADD_FAILURE() << differing << " channels differ from " << golden << "; first pixel (" << first % actual.width
                      << ", " << first / actual.width << "): RGBA " << a[0] << " " << a[1] << " " << a[2] << " "
                      << a[3] << ", expected " << e[0] << " " << e[1] << " " << e[2] << " " << e[3]
                      << "; actual saved as " << saved;
    }
}

bool Same(PF_Pixel8 a, PF_Pixel8 b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Failure messages name the case, not the record's bytes.
void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

class CompositeEndToEnd : public ::testing::TestWithParam<Scene> {};

TEST_P(CompositeEndToEnd, MatchesGolden) {
    const Scene& scene = GetParam();
    const Rendered r = RenderScene(scene);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.live_worlds, 0);
    EXPECT_EQ(r.live_handles, 0);
    CompareWithGolden(scene.name, r.output);
    if (scene.deep) return;
    // Far from the figure (and its shadow and glow) the input shows through unchanged.
    EXPECT_TRUE(Same(r.output.Get8(0, 0), kInput)) << scene.name;
    EXPECT_TRUE(Same(r.output.Get8(kW - 1, 0), kInput)) << scene.name;
    const PF_Pixel8 centre = r.output.Get8(20, 15);
    if (scene.blurriness > 0 || scene.fill != nullptr) return;
    // The middle of the box: an opaque fill over an opaque input is the fill colour exactly; under
    // Style "Outline" only the ring is drawn, so the input shows through.
    EXPECT_TRUE(Same(centre, scene.style == 2 ? kInput : kSolid)) << scene.name;
}

INSTANTIATE_TEST_SUITE_P(
    CompositeStyles, CompositeEndToEnd,
    ::testing::Values(Scene{"style_solid", 1}, Scene{"style_outline", 2}, Scene{"style_outline_over_wide_fill", 3},
                      Scene{"style_outline_over_fill", 4}, Scene{"style_outline_under_fill", 5},
                      Scene{"style_outline_over_wide_fill_16", 3, true},
                      Scene{"gradient_three_color_circle", 3, false, "Three Color Circle Gradient"},
                      Scene{"shadow_glow", 4, false, nullptr, 6, 2, 3, 0},
                      Scene{"shadow_glow_blur_16", 4, true, nullptr, 6, 2, 3, 1.5}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel
