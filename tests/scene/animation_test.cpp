// Scenes over time: keyframe interpolation per value kind and motion, masks, frame times, and the
// refusal of bad keyframe data, against the real plug-in's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/host.h"
#include "host/png_io.h"
#include "scene/animation.h"
#include "scene/plugin.h"
#include "support/test_files.h"

namespace tessel::scene {
namespace {

// Every test gets one Plugin loaded from TESSEL_PLUGIN_PATH. Applied works on that plugin's single
// host, so all cases in a loop run on the same instance one after another.
class SceneAnimation : public ::testing::Test {
protected:
    Plugin plugin{TESSEL_PLUGIN_PATH};

    // Parses the scene text, prepares the host from it, then applies the keyframes at time_s,
    // turned into ticks by TimeAt at the scene's rate. The reference returned is the plugin's own
    // host.
    host::Host& Applied(const std::string& scene_json, double time_s) {
        Animation animation(ParseScene(Json::parse(scene_json), "test.json", "."), plugin.host());
        animation.Prepare(plugin.host());
        animation.Apply(plugin.host(), TimeAt(animation.rate(), time_s));
        return plugin.host();
    }
};

// The raw value the plug-in is handed, per kind.
int64_t Raw(const PF_ParamDef& p) {
    // Folds each kind into one comparable integer. For colour, red, green and blue take bits 16 to
    // 23, 8 to 15 and 0 to 7, so red 128 and green 1 give 8388864. For a point, x is multiplied by
    // 10^8 and y is added. Any kind not listed gives -1.
    switch (p.param_type) {
    case PF_Param_SLIDER: return p.u.sd.value;
    case PF_Param_FIX_SLIDER: return p.u.fd.value;
    case PF_Param_ANGLE: return p.u.ad.value;
    case PF_Param_CHECKBOX: return p.u.bd.value;
    case PF_Param_POPUP: return p.u.pd.value;
    case PF_Param_PATH: return p.u.path_d.path_id;
    case PF_Param_COLOR: return int64_t(p.u.cd.value.red) << 16 | p.u.cd.value.green << 8 | p.u.cd.value.blue;
    case PF_Param_POINT: return int64_t(p.u.td.x_value) * 100000000 + p.u.td.y_value;
    default: return -1;
    }
}

TEST_F(SceneAnimation, InterpolationPerKindAndMotion) {
    // fixed gives the 16.16 value the plug-in sees, so 2.5 becomes 163840. point packs two such
    // values the way Raw does.
    auto fixed = [](double v) { return int64_t(host::ToFixed(v)); };
    auto point = [&](double x, double y) { return fixed(x) * 100000000 + fixed(y); };
    struct Case {
        const char* label;
        const char* keyframes;
        double time_s;
        int64_t expected;
    };
    // The linear case at 1.25 s between keyframes 1 s and 2 s is a quarter of the way, so 0 to 10
    // gives 2.5. Times past the last keyframe keep its value. Ease at a quarter of a segment is
    // 0.25 × 0.25 × 2.5 = 0.15625 of the way, which gives 1.5625 for width 10. For the integer
    // slider, 3 to 4 at 0.5 is 3.5, which rounds to 4, and 6 to 5 is 5.5, which rounds to 6. For
    // colour, red 255 at 0.15625 is 39.84, which becomes 40.
    const Case cases[] = {
        // fixed slider: linear, the ends, ease, hold
        {"Outline Width", "[[1, 0], [2, 10]]", 0.0, fixed(0)},
        {"Outline Width", "[[1, 0], [2, 10]]", 1.25, fixed(2.5)},
        {"Outline Width", "[[1, 0], [2, 10]]", 2.0, fixed(10)},
        {"Outline Width", "[[1, 0], [2, 10]]", 9.0, fixed(10)},
        {"Outline Width", "[[0, 0, \"ease\"], [1, 10]]", 0.25, fixed(10 * (0.25 * 0.25 * 2.5))},
        {"Outline Width", "[[0, 0, \"ease\"], [1, 10]]", 0.5, fixed(5)},
        {"Outline Width", "[[0, 0, \"hold\"], [1, 10]]", 0.999, fixed(0)},
        {"Outline Width", "[[0, 0, \"hold\"], [1, 10]]", 1.0, fixed(10)},
        // three keyframes: the second segment moves by the second keyframe's motion
        {"Outline Width", "[[0, 0], [1, 10, \"ease\"], [3, 30]]", 1.5, fixed(10 + 20 * (0.25 * 0.25 * 2.5))},
        {"Outline Width", "[[0, 0], [1, 10, \"hold\"], [3, 30]]", 2.9, fixed(10)},
        // integer slider: half away from zero
        {"Star Node Count", "[[0, 3], [1, 4]]", 0.5, 4},
        {"Star Node Count", "[[0, 3], [1, 4]]", 0.25, 3},
        {"Star Node Count", "[[0, 6], [1, 5]]", 0.5, 6},
        // angle in degrees, then 16.16
        {"Rotation", "[[0, 0], [2, -90]]", 0.5, fixed(-22.5)},
        // point per coordinate
        {"Center", "[[0, [0, 0]], [1, [100, 50]]]", 0.3, point(100 * 0.3, 50 * 0.3)},
        {"Center", "[[0, [10, 20], \"hold\"], [1, [100, 50]]]", 0.7, point(10, 20)},
        // colour per channel, half away from zero
        {"Solid Color", "[[0, \"#000000\"], [1, [255, 1, 0]]]", 0.5, int64_t(128) << 16 | 1 << 8 | 0},
        {"Solid Color", "[[0, \"#000000\", \"ease\"], [1, \"#ff0000\"]]", 0.25, int64_t(40) << 16},
        // popups and checkboxes hold, whatever the motion
        {"Standard Figure", "[[0, \"Box\"], [1, \"Star\"]]", 0.9, 1},
        {"Standard Figure", "[[0, \"Box\"], [1, \"Star\"]]", 1.0, 5},
        {"Base layer", "[[0, false, \"linear\"], [1, true]]", 0.99, 0},
        {"Base layer", "[[0, false], [1, true]]", 1.0, 1},
    };
    for (const Case& c : cases) {
        // Each case keys a single parameter by its displayed name, with the keyframes text pasted
        // in as it is.
        const std::string json =
            std::string("{\"params\": {\"") + c.label + "\": {\"keyframes\": " + c.keyframes + "}}}";
        host::Host& h = Applied(json, c.time_s);
        EXPECT_EQ(Raw(h.value(c.label)), c.expected) << c.label << " " << c.keyframes << " at " << c.time_s;
    }
}

TEST_F(SceneAnimation, MasksMovePerVertexAndPathsHold) {
    const std::string json = R"({"masks": [{"keyframes": [
        [0, [[0, 0, 0, 0, 0, 0], [10, 0, 10, 0, 10, 0]]],
        [2, [[20, 40, 20, 40, 20, 40], [30, 0, 30, 0, 30, 0]], "hold"],
        [3, [[0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0]]]]}],
        "params": {"Figure Path": {"keyframes": [[0, 0], [1, 1]]}}})";
    Animation animation(ParseScene(Json::parse(json), "test.json", "."), plugin.host());
    struct Case {
        double time_s;
        double x0, y0, x1;
    };
    // Keyframes at 0 s and 2 s put 0.5 s a quarter of the way, so vertex 0 moves from (0, 0) to
    // (5, 10) and vertex 1's x from 10 to 15. At 2.5 s the hold keeps the 2 s shape, and at -1 s
    // and 3 s the first and last shapes apply.
    const Case cases[] = {{-1, 0, 0, 10}, {0.5, 5, 10, 15}, {2.5, 20, 40, 30}, {3, 0, 0, 0}};
    for (const Case& c : cases) {
        const auto masks = animation.MasksAt(c.time_s);
        ASSERT_EQ(masks.size(), 1u);
        ASSERT_EQ(masks[0].size(), 2u);
        EXPECT_EQ(masks[0][0][0], c.x0) << c.time_s;
        EXPECT_EQ(masks[0][0][1], c.y0) << c.time_s;
        // Index 5 is compared with y0 because, in these keyframes, each vertex's sixth coordinate
        // moves exactly as its y does.
        EXPECT_EQ(masks[0][0][5], c.y0) << c.time_s;
        EXPECT_EQ(masks[0][1][0], c.x1) << c.time_s;
    }
    animation.Prepare(plugin.host());
    animation.Apply(plugin.host(), TimeAt(animation.rate(), 0.5));
    // The path parameter, keyed from 0 to 1, does not interpolate: it is still 0 at 0.5 s and
    // switches only at the 1 s keyframe.
    EXPECT_EQ(plugin.host().value("Figure Path").u.path_d.path_id, 0u);
    animation.Apply(plugin.host(), TimeAt(animation.rate(), 1.0));
    EXPECT_EQ(plugin.host().value("Figure Path").u.path_d.path_id, 1u);
}

// Instances prepared from one animation get the same input layer, byte for byte (padding too), whether
// it is copied, made again or handed over: a layer of one colour (transparent, coloured, 16-bit,
// shrunk for a downsampled render) and a picture.
TEST_F(SceneAnimation, EveryInstanceGetsTheSameInputLayer) {
    const std::filesystem::path dir = testing::TestFolder("animation", "input_layers");
    PngImage picture;
    picture.width = 7;
    picture.height = 5;
    // The bytes k * 37 + 11 give a 7 by 5 picture whose colour and alpha vary from pixel to pixel.
    for (int k = 0; k < 7 * 5 * 4; ++k) picture.rgba.push_back(uint8_t(k * 37 + 11));
    WritePng((dir / "picture.png").string(), picture);
    const char* inputs[] = {
        R"({"input": {"width": 9, "height": 4}})",
        R"({"input": {"width": 9, "height": 4, "color": "#80402010"}})",
        R"({"input": {"width": 9, "height": 4, "color": "#00ff00"}, "depth": 16})",
        R"({"input": {"width": 9, "height": 4, "color": "#ff800040"}, "downsample": [[1, 2], [2, 3]]})",
        R"({"input": "picture.png"})",
    };
    for (const char* json : inputs) {
        Animation animation(ParseScene(Json::parse(json), "test.json", dir.string()), plugin.host());
        std::vector<std::unique_ptr<host::Host>> instances;
        // All three instances come from one plugin. The first two go through Prepare and the last
        // through PrepareLast. The last one's layer is the reference, and its width must equal
        // frame_width, the downsampled case included.
        for (int k = 0; k < 3; ++k) instances.push_back(plugin.NewInstance());
        animation.Prepare(*instances[0]);
        animation.Prepare(*instances[1]);
        animation.PrepareLast(*instances[2]);
        const host::World& handed_over = instances[2]->input_layer();
        EXPECT_EQ(handed_over.width(), animation.frame_width()) << json;
        for (int k = 0; k < 2; ++k) {
            const host::World& layer = instances[size_t(k)]->input_layer();
            EXPECT_EQ(layer.pf.world_flags, handed_over.pf.world_flags) << json;
            EXPECT_EQ(layer.width(), handed_over.width()) << json;
            EXPECT_EQ(layer.height(), handed_over.height()) << json;
            // The whole storage is compared, row padding included, so layers that agree in pixels
            // but differ in padding bytes still fail.
            EXPECT_TRUE(std::equal(layer.storage.begin(), layer.storage.end(), handed_over.storage.begin(),
                                   handed_over.storage.end()))
                << json;
        }
    }
}

TEST(SceneTime, FrameTimesAreExactTicks) {
    struct Case {
        Rate rate;
        int64_t frame;
        int32_t ticks, step;
        uint32_t scale;
    };
    // The scale is chosen so each frame is a whole number of ticks. At 30 fps, 3000 gives 100
    // ticks, so frame 7 is at 700. At 7 fps, 3000 / 7 is not whole, so the scale becomes 21000
    // with a step of 3000. At 30000/1001 the scale is 30000 and the step 1001.
    const Case cases[] = {
        {{30, 1}, 7, 700, 100, 3000},
        {{25, 1}, 3, 360, 120, 3000},
        {{30000, 1001}, 2, 2002, 1001, 30000},
        {{7, 1}, 1, 3000, 3000, 21000},
    };
    for (const Case& c : cases) {
        const FrameTime t = FrameAt(c.rate, c.frame);
        EXPECT_EQ(t.current_time, c.ticks) << c.rate.num << "/" << c.rate.den;
        EXPECT_EQ(t.time_step, c.step);
        EXPECT_EQ(t.time_scale, c.scale);
        EXPECT_EQ(t.time_s, double(c.frame) * double(c.rate.den) / double(c.rate.num));
        // The same instant as a still render would place it, where the scale allows.
        if (c.scale == 3000) {
            EXPECT_EQ(TimeAt(c.rate, t.time_s).current_time, t.current_time);
        }
    }
    // Frame 3000000 at 30000/1001 would be 3000000 × 1001 = 3003000000 ticks, past the int32
    // range, so FrameAt must throw.
    EXPECT_THROW(FrameAt({30000, 1001}, 3000000), InputError);
    struct RateCase {
        Json value;
        int64_t num, den; // 0: refused
    };
    // 29.97 is taken as 2997/100 and "50/2" reduces to 25/1. Zero, a zero denominator, text, a
    // negative number and 100000 are all refused.
    const RateCase rates[] = {{30, 30, 1}, {"30000/1001", 30000, 1001}, {29.97, 2997, 100}, {"50/2", 25, 1},
                              {0, 0, 0}, {"30/0", 0, 0}, {"abc", 0, 0}, {-5, 0, 0}, {100000, 0, 0}};
    for (const RateCase& c : rates) {
        if (c.num == 0) {
            EXPECT_THROW(ParseRate(c.value, "fps"), InputError) << c.value;
        } else {
            const Rate r = ParseRate(c.value, "fps");
            EXPECT_EQ(r.num, c.num) << c.value;
            EXPECT_EQ(r.den, c.den) << c.value;
        }
    }
}

TEST(SceneFramePattern, OneIntegerConversion) {
    struct Case {
        const char* text;
        bool ok;
        const char* frame_12; // the name of frame 12
    };
    // %3i pads 12 to " 12" and %% yields one literal percent sign. A name with no conversion is
    // accepted, and frame 12 keeps that name. A second conversion, a string conversion, a bare %
    // or a length modifier is refused.
    const Case cases[] = {
        {"out/frame_%05d.png", true, "out/frame_00012.png"},
        {"f%d.png", true, "f12.png"},
        {"100%%_%3i.png", true, "100%_ 12.png"},
        {"plain.png", true, "plain.png"},
        {"f%s.png", false, ""},
        {"f%d_%d.png", false, ""},
        {"f%.png", false, ""},
        {"f%ld.png", false, ""},
        {"f%", false, ""},
    };
    for (const Case& c : cases) {
        FramePattern p;
        std::string why;
        // A refused pattern must also fill in why it was refused.
        EXPECT_EQ(ParseFramePattern(c.text, p, why), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(p.Format(12), c.frame_12) << c.text;
        else EXPECT_FALSE(why.empty()) << c.text;
    }
}

} // namespace
} // namespace tessel::scene
