// The frei0r filter driven in-process as a host drives it: tessel.so loaded by path, its parameter
// table against the plug-in's registration, the value mappings, frames against the emulated host's
// render, pass-through on failure with once-only messages (several instances on several threads:
// frei0r_parallel_test.cpp).
#ifdef TESSEL_FREI0R_PATH

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frei0r/frei0r_support.h"
#include "frei0r/time_unit.h"
#include "host/host.h"

namespace {

using tessel::host::Host;
using tessel::test::CaptureStderr;
using tessel::test::Count;
using tessel::test::Frei0rFilter;
using tessel::test::TestFrame;

Frei0rFilter& Filter() {
    return Frei0rFilter::Get(TESSEL_FREI0R_PATH);
}

// A set-up instance of the plug-in, as the reference the filter's frames are compared with.
struct Reference {
    Host h{TESSEL_PLUGIN_PATH};
    Reference() {
        EXPECT_EQ(h.GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(h.ParamsSetup(), PF_Err_NONE);
    }
    ~Reference() { h.GlobalSetdown(); }

    // Renders the RGBA frame as the input layer with the values set so far; the result as RGBA.
    std::vector<uint32_t> Render(const std::vector<uint32_t>& frame, int w, int h_px) {
        tessel::host::World input(w, h_px, false);
        const auto* b = reinterpret_cast<const uint8_t*>(frame.data());
        for (int y = 0; y < h_px; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = b + (size_t(y) * size_t(w) + size_t(x)) * 4;
                input.Set8(x, y, PF_Pixel8{p[3], p[0], p[1], p[2]});
            }
        h.SetInputLayer(input);
        EXPECT_EQ(h.Render({}), PF_Err_NONE);
        std::vector<uint32_t> out(frame.size());
        auto* o = reinterpret_cast<uint8_t*>(out.data());
        for (int y = 0; y < h_px; ++y)
            for (int x = 0; x < w; ++x) {
                const PF_Pixel8 p = h.output().Get8(x, y);
                uint8_t* d = o + (size_t(y) * size_t(w) + size_t(x)) * 4;
                d[0] = p.red;
                d[1] = p.green;
                d[2] = p.blue;
                d[3] = p.alpha;
            }
        return out;
    }
};

size_t FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

// ---- the parameter table --------------------------------------------------------------------------

TEST(Frei0rTable, ParametersFollowTheRegisteredControls) {
    Frei0rFilter& f = Filter();
    f0r_plugin_info_t info{};
    f.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "tessel");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);

    // What the table must be, derived from the registration the emulated host reads.
    std::vector<std::pair<std::string, int>> expected = {{"scene", F0R_PARAM_STRING}, {"time unit", F0R_PARAM_STRING}};
    Reference ref;
    for (const tessel::host::ParamInfo& p : ref.h.params()) {
        switch (p.def.param_type) {
        case PF_Param_CHECKBOX: expected.emplace_back(p.label, F0R_PARAM_BOOL); break;
        case PF_Param_POPUP:
        case PF_Param_LAYER: expected.emplace_back(p.label, F0R_PARAM_STRING); break;
        case PF_Param_COLOR: expected.emplace_back(p.label, F0R_PARAM_COLOR); break;
        case PF_Param_FIX_SLIDER:
        case PF_Param_SLIDER:
        case PF_Param_ANGLE: expected.emplace_back(p.label, F0R_PARAM_DOUBLE); break;
        case PF_Param_POINT:
            expected.emplace_back(p.label + " X", F0R_PARAM_DOUBLE);
            expected.emplace_back(p.label + " Y", F0R_PARAM_DOUBLE);
            break;
        default: break; // Info strip, groups, the mask path
        }
    }
    ASSERT_EQ(info.num_params, int(expected.size()));
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t p{};
        f.get_param_info(&p, i);
        ASSERT_NE(p.name, nullptr) << i;
        EXPECT_EQ(p.name, expected[size_t(i)].first) << i;
        EXPECT_EQ(p.type, expected[size_t(i)].second) << p.name;
        EXPECT_NE(p.explanation, nullptr) << p.name;
    }
    // A few names hosts refer to, by hand.
    for (const char* name : {"Glow Radius", "Center X", "Center Y", "Callout Anchor X", "Callout Anchor Y",
                             "Standard Figure", "Solid Texture Layer", "Base layer"}) {
        EXPECT_GE(f.Index(name), 2) << name;
    }
    EXPECT_EQ(f.Index("Figure Path"), -1);
    EXPECT_EQ(f.Index("Info"), -1);
    f0r_param_info_t none{};
    f.get_param_info(&none, info.num_params); // beyond the table: left empty, no crash
    EXPECT_EQ(none.name, nullptr);
}

TEST(Frei0rTable, DefaultsReadBackInFrei0rUnits) {
    Frei0rFilter& f = Filter();
    f0r_instance_t inst = f.construct(64, 48);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(f.GetString(inst, "scene"), "");
    EXPECT_EQ(f.GetString(inst, "time unit"), "auto");
    EXPECT_EQ(f.GetDouble(inst, "Horizontal Size"), 0.75);   // 150 on a slider of 0..200
    EXPECT_EQ(f.GetDouble(inst, "Star Internal Size"), 0.75); // 50 on -100..100
    EXPECT_EQ(f.GetDouble(inst, "Star Node Count"), 2.0 / 97.0); // 5 on 3..100
    EXPECT_EQ(f.GetDouble(inst, "Shadow Direction"), 0.375);   // 135 degrees
    EXPECT_EQ(f.GetDouble(inst, "Callout Anchor X"), 0.9);
    EXPECT_EQ(f.GetDouble(inst, "Callout Anchor Y"), 0.8);
    EXPECT_EQ(f.GetDouble(inst, "Rasterization"), 1.0);
    EXPECT_EQ(f.GetString(inst, "Standard Figure"), "Wow! Star");
    const f0r_param_color_t glow = f.GetColor(inst, "Glow Color");
    EXPECT_EQ(glow.r, 1.0f);
    EXPECT_EQ(glow.g, 1.0f);
    EXPECT_EQ(glow.b, 0.0f);
    EXPECT_EQ(f.GetString(inst, "Solid Texture Layer"), "");
    f.destruct(inst);
}

// ---- values: accepted, refused, said once ---------------------------------------------------------

TEST(Frei0rValues, AcceptedValuesReadBackAndRefusedOnesKeepTheLastGood) {
    Frei0rFilter& f = Filter();
    f0r_instance_t inst = f.construct(64, 48);
    struct Case {
        const char* name;
        double value;
        double reads_back; // the value itself when accepted, the last good one when refused
        bool refused;
    };
    const Case cases[] = {
        {"Glow Radius", 0.4, 0.4, false},
        {"Glow Radius", 2.0, 2.0, false},   // 100: beyond the slider, inside the valid range (0..1000)
        {"Glow Radius", 25.0, 2.0, true},   // 1250: beyond the valid range
        {"Glow Radius", -0.1, 2.0, true},
        {"Glow Radius", NAN, 2.0, true},
        {"Star Node Count", 1.0, 1.0, false},  // 100
        {"Star Node Count", 1.1, 1.0, true},   // 109.7
        {"Star Internal Size", 0.0, 0.0, false}, // -100
        {"Rotation", -2.5, -2.5, false},       // -900 degrees: angles turn any number of times
        {"Rotation", 1000.0, -2.5, true},      // beyond what a 16.16 angle holds
        {"Base layer", 0.7, 0.7, false},       // on
        {"Center X", 1.5, 1.5, false},         // points may leave the frame
        {"Center X", 3.0, 1.5, true},
    };
    for (const Case& c : cases) {
        const std::string said = CaptureStderr([&] { f.SetDouble(inst, c.name, c.value); });
        EXPECT_EQ(f.GetDouble(inst, c.name), c.reads_back) << c.name << " = " << c.value;
        if (c.refused) {
            EXPECT_NE(said.find(std::string("\"") + c.name + "\""), std::string::npos) << said;
            EXPECT_NE(said.find("the last good value is kept"), std::string::npos) << said;
            // The same refusal again is not said again.
            EXPECT_EQ(CaptureStderr([&] { f.SetDouble(inst, c.name, c.value); }), "");
        } else {
            EXPECT_EQ(said, "") << c.name;
        }
    }

    const std::string popup_said = CaptureStderr([&] {
        f.SetString(inst, "Standard Figure", "cLOUD with ANCHOR");
        f.SetString(inst, "Standard Figure", "Triangle");
        f.SetString(inst, "Standard Figure", "-");
    });
    EXPECT_EQ(f.GetString(inst, "Standard Figure"), "Cloud With Anchor"); // the item's own text
    EXPECT_EQ(Count(popup_said, "\"Standard Figure\" = \"Triangle\": expected one of \"Box\""), 1) << popup_said;
    EXPECT_EQ(Count(popup_said, "\"Standard Figure\" = \"-\""), 1) << popup_said;

    const std::string color_said = CaptureStderr([&] {
        f.SetColor(inst, "Solid Color", 0.2f, 0.4f, 0.6f);
        f.SetColor(inst, "Solid Color", 1.5f, 0.0f, 0.0f);
    });
    const f0r_param_color_t solid = f.GetColor(inst, "Solid Color");
    EXPECT_EQ(solid.r, 0.2f);
    EXPECT_EQ(solid.g, 0.4f);
    EXPECT_EQ(solid.b, 0.6f);
    EXPECT_EQ(Count(color_said, "\"Solid Color\" = 1.5/0/0"), 1) << color_said;

    const std::string unit_said = CaptureStderr([&] {
        f.SetString(inst, "time unit", "MS");
        f.SetString(inst, "time unit", "minutes");
    });
    EXPECT_EQ(f.GetString(inst, "time unit"), "MS");
    EXPECT_EQ(Count(unit_said, "expected \"auto\", \"s\" or \"ms\""), 1) << unit_said;

    const std::string layer_said =
        CaptureStderr([&] { f.SetString(inst, "Solid Texture Layer", "/no/such/texture.png"); });
    EXPECT_EQ(f.GetString(inst, "Solid Texture Layer"), "");
    EXPECT_EQ(Count(layer_said, "/no/such/texture.png"), 1) << layer_said;

    const std::string index_said = CaptureStderr([&] {
        double v = 0.5;
        f.set_param_value(inst, &v, 9999);
        f.get_param_value(inst, &v, -1);
    });
    EXPECT_NE(index_said.find("no parameter 9999"), std::string::npos) << index_said;
    f.destruct(inst);
}

// ---- frames ---------------------------------------------------------------------------------------

TEST(Frei0rFrames, FrameEqualsTheHostRenderOfTheMappedValues) {
    Frei0rFilter& f = Filter();
    const int w = 96, h = 64;
    const std::vector<uint32_t> in = TestFrame(w, h);
    f0r_instance_t inst = f.construct(w, h);
    f.SetString(inst, "Standard Figure", "ellipse");
    f.SetDouble(inst, "Horizontal Size", 0.25);   // 50
    f.SetDouble(inst, "Glow Radius", 0.1);        // 5
    f.SetDouble(inst, "Glow Transparency", 0.25); // 25
    f.SetColor(inst, "Solid Color", 0.2f, 0.4f, 0.6f);
    f.SetDouble(inst, "Center X", 0.25);          // 24 pixels
    f.SetDouble(inst, "Base layer", 1.0);
    f.SetDouble(inst, "Rotation", 0.125);         // 45 degrees
    f.SetDouble(inst, "Star Node Count", 0.5);    // 51.5 -> 52
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    f.update(inst, 0.0, in.data(), out.data());

    Reference ref;
    ref.h.SetPopup("Standard Figure", 3);
    ref.h.SetNumber("Horizontal Size", 50);
    ref.h.SetNumber("Glow Radius", 5);
    ref.h.SetNumber("Glow Transparency", 25);
    ref.h.SetColor("Solid Color", PF_Pixel8{255, 51, 102, 153});
    ref.h.SetCheckbox("Base layer", true);
    ref.h.SetNumber("Rotation", 45);
    ref.h.SetNumber("Star Node Count", 52);
    tessel::host::World input(w, h, false);
    ref.h.SetInputLayer(input);
    ref.h.SetPoint("Center", 24, 32);
    const std::vector<uint32_t> expected = ref.Render(in, w, h);
    EXPECT_EQ(FirstDifference(out, expected), SIZE_MAX);
    EXPECT_NE(out, in);

    // f0r_update2 (MLT's entry for filters that have it) gives the same frame.
    std::vector<uint32_t> out2(in.size(), 0);
    f.update2(inst, 0.0, in.data(), nullptr, nullptr, out2.data());
    EXPECT_EQ(out2, out);

    // Back at the defaults the controls no longer override anything: the default render.
    f.SetString(inst, "Standard Figure", "Wow! Star");
    for (const char* name : {"Horizontal Size", "Glow Radius", "Glow Transparency", "Center X", "Base layer",
                             "Rotation", "Star Node Count"}) {
        double d = 0;
        f0r_instance_t fresh = f.construct(8, 8);
        f.get_param_value(fresh, &d, f.Index(name));
        f.destruct(fresh);
        f.SetDouble(inst, name, d);
    }
    f.SetColor(inst, "Solid Color", 1.0f, 0.0f, 0.0f);
    f.update(inst, 0.0, in.data(), out.data());
    Reference plain;
    EXPECT_EQ(FirstDifference(out, plain.Render(in, w, h)), SIZE_MAX);
    f.destruct(inst);
}

// A scene gives the values; a control overrides the scene's value only when it differs from its
// registered default. The time unit says how the host's time reads against the scene's keyframes.
TEST(Frei0rFrames, ControlsOverrideTheSceneOnlyAwayFromTheirDefaults) {
    Frei0rFilter& f = Filter();
    const int w = 80, h = 60;
    const std::string dir = std::string(TESSEL_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(dir);
    const std::string scene = dir + "/frei0r-override.json";
    std::ofstream(scene) << R"({"params": {"Standard Figure": "Heart", "Base layer": true,
        "Glow Radius": {"keyframes": [[0, 0], [1, 20]]}}})";
    const std::vector<uint32_t> in = TestFrame(w, h);
    auto render = [&](const std::vector<std::pair<const char*, double>>& numbers, const char* figure, double time,
                      const char* unit) {
        f0r_instance_t inst = f.construct(w, h);
        f.SetString(inst, "scene", scene);
        f.SetString(inst, "time unit", unit);
        if (figure != nullptr) f.SetString(inst, "Standard Figure", figure);
        for (const auto& [name, v] : numbers) f.SetDouble(inst, name, v);
        std::vector<uint32_t> out(in.size());
        f.update(inst, time, in.data(), out.data());
        f.destruct(inst);
        return out;
    };
    auto expected = [&](int32_t figure, double glow) {
        Reference ref;
        ref.h.SetPopup("Standard Figure", figure);
        ref.h.SetCheckbox("Base layer", true);
        ref.h.SetNumber("Glow Radius", glow);
        return ref.Render(in, w, h);
    };
    // The scene alone, half way through the glow's keyframes; seconds and milliseconds alike.
    EXPECT_EQ(FirstDifference(render({}, nullptr, 0.5, "s"), expected(8, 10)), SIZE_MAX);
    EXPECT_EQ(FirstDifference(render({}, nullptr, 500.0, "ms"), expected(8, 10)), SIZE_MAX);
    // Controls at their defaults leave the scene alone; away from them they win.
    EXPECT_EQ(FirstDifference(render({{"Glow Radius", 0.0}}, "Wow! Star", 0.5, "auto"), expected(8, 10)), SIZE_MAX);
    EXPECT_EQ(FirstDifference(render({{"Glow Radius", 0.1}}, "ellipse", 0.5, "auto"), expected(3, 5)), SIZE_MAX);
}

TEST(Frei0rFrames, OddSizesAndOneByOneFrames) {
    Frei0rFilter& f = Filter();
    for (auto [w, h] : {std::pair{1, 1}, std::pair{317, 3}, std::pair{2, 259}}) {
        const std::vector<uint32_t> in = TestFrame(w, h);
        f0r_instance_t inst = f.construct(unsigned(w), unsigned(h));
        f.SetDouble(inst, "Base layer", 1.0);
        std::vector<uint32_t> out(in.size(), 0);
        f.update(inst, 0.0, in.data(), out.data());
        Reference ref;
        ref.h.SetCheckbox("Base layer", true);
        EXPECT_EQ(FirstDifference(out, ref.Render(in, w, h)), SIZE_MAX) << w << " x " << h;
        f.destruct(inst);
    }
}

TEST(Frei0rFrames, UnreadableScenePassesFramesThroughAndSaysSoOnce) {
    Frei0rFilter& f = Filter();
    const int w = 40, h = 30;
    const std::vector<uint32_t> in = TestFrame(w, h);
    std::vector<uint32_t> out(in.size(), 0);
    const std::string said = CaptureStderr([&] {
        for (int k = 0; k < 2; ++k) { // two instances, as MLT makes one per thread
            f0r_instance_t inst = f.construct(w, h);
            f.SetString(inst, "scene", "/no/such/folder/scene.json");
            for (int frame = 0; frame < 3; ++frame) {
                std::fill(out.begin(), out.end(), 0u);
                f.update(inst, frame / 25.0, in.data(), out.data());
                EXPECT_EQ(out, in);
            }
            EXPECT_EQ(f.GetString(inst, "scene"), "/no/such/folder/scene.json");
            // A scene no longer named: the effect renders again.
            f.SetString(inst, "scene", "");
            f.update(inst, 0.0, in.data(), out.data());
            EXPECT_NE(out, in);
            f.destruct(inst);
        }
    });
    EXPECT_EQ(Count(said, "/no/such/folder/scene.json"), 1) << said;
    EXPECT_NE(said.find("frames pass through unchanged"), std::string::npos) << said;
}

TEST(Frei0rFrames, FailedRenderPassesTheFrameThroughAndSaysSoOnce) {
    Frei0rFilter& f = Filter();
    const int w = 200, h = 150;
    const std::vector<uint32_t> in = TestFrame(w, h);
    std::vector<uint32_t> out(in.size(), 0);
    setenv("TESSEL_HOST_MEMORY", "20000", 1); // far too little for a supersampled figure
    f0r_instance_t inst = f.construct(w, h);
    unsetenv("TESSEL_HOST_MEMORY");
    const std::string said = CaptureStderr([&] {
        for (int frame = 0; frame < 3; ++frame) {
            f.update(inst, frame, in.data(), out.data());
            EXPECT_EQ(out, in);
        }
    });
    EXPECT_EQ(Count(said, "out of memory"), 1) << said;
    f.destruct(inst);
}

// ---- the library ---------------------------------------------------------------------------------

// f0r_deinit with an instance still alive (MLT destroys instances on other threads) keeps the library
// until the last instance goes; a later f0r_init loads it again.
TEST(Frei0rLibrary, DeinitKeepsTheLibraryUntilTheLastInstanceGoes) {
    Frei0rFilter& f = Filter();
    const int w = 40, h = 30;
    const std::vector<uint32_t> in = TestFrame(w, h);
    std::vector<uint32_t> first(in.size()), later(in.size());
    f0r_instance_t inst = f.construct(w, h);
    f.SetString(inst, "scene", "");
    f.update(inst, 0.0, in.data(), first.data());
    f.deinit();
    f.update(inst, 0.0, in.data(), later.data());
    EXPECT_EQ(later, first);
    f.destruct(inst); // the last one: the library goes
    f.init();
    f0r_instance_t again = f.construct(w, h);
    f.update(again, 0.0, in.data(), later.data());
    EXPECT_EQ(later, first);
    EXPECT_NE(later, in);
    f.destruct(again);
    f.deinit();
}

// ---- time -----------------------------------------------------------------------------------------

TEST(Frei0rTime, HostTimesSnapToTheFrameFractions) {
    using tessel::frei0r::SnapTime;
    // ffmpeg: milliseconds from pts * time base * 1000; then divided back to seconds.
    for (int64_t n = 0; n < 3000; n += 7) {
        const double ms_25 = double(n) * (1.0 / 25.0) * 1000.0;
        const auto t25 = SnapTime(ms_25 / 1000.0);
        EXPECT_EQ(t25.num * 25, n * t25.den) << n;
        const double ms_ntsc = double(n) * (1001.0 / 30000.0) * 1000.0;
        const auto tn = SnapTime(ms_ntsc / 1000.0);
        EXPECT_EQ(tn.num * 30000, n * 1001 * tn.den) << n;
        // MLT: position / fps; GStreamer: nanoseconds / 1e9.
        const auto tm = SnapTime(double(n) / (30000.0 / 1001.0));
        EXPECT_EQ(tm.num * 30000, n * 1001 * tm.den) << n;
        const auto tg = SnapTime(double(n * 40000000) / 1e9);
        EXPECT_EQ(tg.num * 25, n * tg.den) << n;
    }
    EXPECT_EQ(SnapTime(-1.0).num, 0);
    EXPECT_EQ(SnapTime(NAN).num, 0);
    EXPECT_EQ(SnapTime(4.78719e+180).num, 1000000000000000); // far times stay within 64 bits
    const auto odd = SnapTime(0.123456789); // no small fraction: the nearest microsecond
    EXPECT_EQ(odd.den, tessel::frei0r::kMaxTimeDenominator);
    EXPECT_EQ(odd.num, 123457);
}

TEST(Frei0rTime, UnitsReadMillisecondsOnlyWhenAsked) {
    using namespace tessel::frei0r;
    EXPECT_EQ(TimeInSeconds(40.0, TimeUnit::kMilliseconds, false), 0.04);
    EXPECT_EQ(TimeInSeconds(0.04, TimeUnit::kSeconds, true), 0.04);
    EXPECT_EQ(TimeInSeconds(40.0, TimeUnit::kAuto, true), 0.04);
    EXPECT_EQ(TimeInSeconds(0.04, TimeUnit::kAuto, false), 0.04);
    EXPECT_EQ(ParseTimeUnit("Auto"), TimeUnit::kAuto);
    EXPECT_EQ(ParseTimeUnit("ms"), TimeUnit::kMilliseconds);
    EXPECT_EQ(ParseTimeUnit("S"), TimeUnit::kSeconds);
    EXPECT_FALSE(ParseTimeUnit("sec").has_value());
    // This test program is not libavfilter.
    EXPECT_FALSE(CalledFromLibavfilter(__builtin_return_address(0)));
}

} // namespace

#endif // TESSEL_FREI0R_PATH
