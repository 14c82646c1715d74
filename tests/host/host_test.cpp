// The emulated host itself: loading, fixed point, value clamping, worlds and the pixel utilities,
// checkout, path suites, memory accounting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "host/host.h"
#include "hostapi/pf_suites.h"
#include "support/plugin_copy.h"

namespace tessel::host {
namespace {

// ---- loading ----------------------------------------------------------------------------------

std::string LoadError(const std::string& path) {
    // Constructing a Host loads the plug-in and reports failure by throwing HostError; its message
    // is returned, and an empty string means the path loaded.
    try {
        Host h(path);
    } catch (const HostError& e) {
        return e.what();
    }
    return "";
}

TEST(HostLoad, BadPathsAreReportedByName) {
    // The cases are a missing file, a directory, a text file that cannot be loaded as a library, a
    // library that is not a Tessel plug-in, and one whose PiPL declares another kind.
    const std::string dir = tessel::testing::MakeTempDir();
    const std::string text_file = dir + "/notes.AEX";
    std::ofstream(text_file) << "not a library\n";
    struct Case {
        std::string path;
        std::string expected; // part of the message
    };
    const Case cases[] = {
        {dir + "/missing/CRVTessel.AEX", "plug-in not found: " + dir + "/missing/CRVTessel.AEX"},
        {dir, "plug-in is not a regular file: " + dir},
        {text_file, "cannot load plug-in " + text_file},
        {TESSEL_NOT_A_PLUGIN_PATH, std::string(TESSEL_NOT_A_PLUGIN_PATH) + " is not a Tessel plug-in"},
        {TESSEL_WRONG_PIPL_PATH, std::string(TESSEL_WRONG_PIPL_PATH) + ": PiPL kind is 'AEgx'"},
    };
    for (const Case& c : cases) {
        const std::string message = LoadError(c.path);
        // Only part of each message is matched, so the wording around the path can change without
        // breaking the test.
        EXPECT_NE(message.find(c.expected), std::string::npos) << "path " << c.path << " gave: " << message;
    }
}

TEST(HostLoad, RealPluginLoadsWithItsEntryPoint) {
    Host h(TESSEL_PLUGIN_PATH);
    EXPECT_NE(h.entry(), nullptr);
    EXPECT_EQ(h.pipl().entry_name, "main");
    // Constructing a Host makes it the one Host::Current returns.
    EXPECT_EQ(Host::Current(), &h);
}

// ---- PiPL reader ------------------------------------------------------------------------------

TEST(HostPiPL, CorruptBytesAreRefusedWithTheOffset) {
    // Each case truncates, or changes one byte of, a copy of the real plug-in's PiPL bytes, and
    // ParsePiPL must throw a message naming the fault.
    Host h(TESSEL_PLUGIN_PATH);
    const std::vector<uint8_t> good = h.pipl_bytes();
    struct Case {
        const char* what;
        size_t keep;        // bytes kept (truncation)
        size_t poke_at;     // byte changed (SIZE_MAX: none)
        uint8_t poke_value;
        const char* expected;
    };
    // The poke offsets follow the case names: byte 12 lies in a data size and byte 22 in the
    // property count, where one too many reads past the data and one too few leaves bytes over.
    const Case cases[] = {
        {"header cut", 10, SIZE_MAX, 0, "malformed PiPL at byte 8: truncated language"},
        {"data size too big", good.size(), 12, 0xFF, "runs past the end"},
        {"cut inside a property", good.size() - 3, 12, uint8_t(good[12] - 3), "truncated property data"},
        {"property count too high", good.size(), 22, 12, "truncated property vendor"},
        {"property count too low", good.size(), 22, 10, "bytes after the last property"},
        {"counted string too long", good.size(), 26 + 20 + 16, 200, "'name' holds a bad counted string"},
    };
    for (const Case& c : cases) {
        // keep equal to good.size() copies everything, so those cases test only the poked byte.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(c.keep));
        if (c.poke_at != SIZE_MAX) bytes[c.poke_at] = c.poke_value;
        std::string message;
        try {
            // If ParsePiPL does not throw, the message stays empty, the find fails and the case is
            // reported.
            ParsePiPL(bytes.data(), bytes.size());
        } catch (const HostError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << " gave: " << message;
    }
}

// ---- fixed point and value clamping -------------------------------------------------------------

TEST(HostFixed, UserValuesRoundHalfAwayFromZero) {
    struct Case {
        double v;
        PF_Fixed expected;
    };
    // half is exactly half of one fixed-point unit (1/65536), a tie that ToFixed rounds away from
    // zero: half gives 1, -half gives -1, and 3 * half (1.5 units) gives 2.
    const double half = 0.5 / 65536.0;
    // 150 becomes 0x0096 in the high 16 bits, values past the int32 range clamp to its ends, and
    // NaN gives 0.
    const Case cases[] = {
        {150.0, 0x00960000},
        {-100.0, static_cast<PF_Fixed>(0xFF9C0000u)},
        {20000.0, 0x4E200000},
        {half, 1},
        {-half, -1},
        {3 * half, 2},
        {-3 * half, -2},
        {57.6, 3774874}, // 57.6 * 65536 = 3774873.6
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ToFixed(c.v), c.expected) << c.v;
}

// Each test gets a Host with global and parameter set-up already done; h is constructed before
// SetUp runs, so SetUp can use it.
class HostParams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.GlobalSetup(), 0);
        ASSERT_EQ(h.ParamsSetup(), 0);
    }
    Host h{TESSEL_PLUGIN_PATH};
};

// SetNumber clamps to each control's range and stores the raw value: fixed point for sizes and
// angles, a rounded integer for Star Node Count (2 rises to its minimum 3, 7.5 rounds to 8, 1000
// falls to 100), and 30000 clamps to 20000, which is 0x4E200000.
TEST_F(HostParams, ValuesAreClampedToTheValidRange) {
    struct Case {
        const char* label;
        double v;
        int32_t expected; // raw value as handed to the plug-in
    };
    const Case cases[] = {
        {"Horizontal Size", 30000.0, 0x4E200000},
        {"Horizontal Size", -5.0, 0},
        {"Horizontal Size", 12.25, 0x000C4000},
        {"Star Internal Size", -250.0, static_cast<int32_t>(0xFF9C0000u)},
        {"Star Node Count", 2.0, 3},
        {"Star Node Count", 7.5, 8},
        {"Star Node Count", 6.49, 6},
        {"Star Node Count", 1000.0, 100},
        {"Rotation", 720.0, 720 << 16}, // angles are unlimited
        {"Rotation", -45.5, -(45 << 16) - 0x8000},
    };
    for (const Case& c : cases) {
        h.SetNumber(c.label, c.v);
        const PF_ParamDef& p = h.value(c.label);
        // The raw value sits in a different union member by control type: sd for sliders, ad for
        // angles, fd otherwise.
        const int32_t got = p.param_type == PF_Param_SLIDER ? p.u.sd.value
                            : p.param_type == PF_Param_ANGLE ? p.u.ad.value
                                                             : p.u.fd.value;
        EXPECT_EQ(got, c.expected) << c.label << " = " << c.v;
    }
    // Popup choices clamp to the range 1 to 12, so 0 gives 1 and 13 gives 12.
    h.SetPopup("Standard Figure", 0);
    EXPECT_EQ(h.value("Standard Figure").u.pd.value, 1);
    h.SetPopup("Standard Figure", 13);
    EXPECT_EQ(h.value("Standard Figure").u.pd.value, 12);
}

// Setting a value through the wrong kind of setter, naming an unknown label, or reading index 70
// past the parameters all throw HostError.
TEST_F(HostParams, WrongKindsAndUnknownLabelsAreErrors) {
    EXPECT_THROW(h.SetNumber("Style", 2), HostError);
    EXPECT_THROW(h.SetPopup("Rotation", 2), HostError);
    EXPECT_THROW(h.SetPoint("Solid Color", 1, 2), HostError);
    EXPECT_THROW(h.SetNumber("No Such Control", 1), HostError);
    EXPECT_THROW(h.value(70), HostError);
    try {
        h.SetNumber("Style", 2);
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "parameter 'Style' (index 17) is a popup, not a number");
    }
}

// Center defaults to the middle of the layer and Callout Anchor to 90% of its width and 80% of its
// height: 101 x 51 gives a centre at (50.5, 25.5), which is 0x328000 and 0x198000, and an anchor
// at (90.9, 40.8).
TEST_F(HostParams, PointDefaultsFollowTheInputLayer) {
    struct Case {
        int32_t width, height;
        PF_Fixed center_x, center_y, anchor_x, anchor_y;
    };
    const Case cases[] = {
        {64, 64, 32 << 16, 32 << 16, 3774874, 51 << 16 | 0x3333}, // 57.6 and 51.2 pixels
        {101, 51, 0x328000, 0x198000, ToFixed(90.9), ToFixed(40.8)},
    };
    for (const Case& c : cases) {
        h.SetInputLayer(World(c.width, c.height, false));
        EXPECT_EQ(h.value("Center").u.td.x_value, c.center_x) << c.width;
        EXPECT_EQ(h.value("Center").u.td.y_value, c.center_y) << c.height;
        EXPECT_EQ(h.value("Callout Anchor").u.td.x_value, c.anchor_x) << c.width;
        EXPECT_EQ(h.value("Callout Anchor").u.td.y_value, c.anchor_y) << c.height;
    }
    // A point the user placed stays where it was put.
    h.SetPoint("Center", 10.25, 3);
    h.SetInputLayer(World(200, 100, false));
    EXPECT_EQ(h.value("Center").u.td.x_value, 0x000A4000);
    EXPECT_EQ(h.value("Center").u.td.y_value, 3 << 16);
    EXPECT_EQ(h.value("Callout Anchor").u.td.x_value, 180 << 16);
}

// AddLayer stores a world under a returned id and SetLayer points the layer control at it;
// checkout_param takes the index, then time, step and scale (7, 2, 25, as the log checks show),
// and each checkout counts as outstanding until checked in.
TEST_F(HostParams, LayerCheckoutHandsOutTheHostLayer) {
    World texture(5, 3, true);
    texture.Set16(4, 2, {32768, 1, 2, 3});
    const int32_t id = h.AddLayer(texture);
    h.SetLayer("Solid Texture Layer", id);
    PF_InData& in = h.in_data();
    PF_ParamDef p{};
    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, 28, 7, 2, 25, &p), 0);
    EXPECT_EQ(p.u.ld.ld.width, 5);
    EXPECT_EQ(p.u.ld.ld.height, 3);
    EXPECT_TRUE(p.u.ld.ld.world_flags & PF_WorldFlag_DEEP);
    PF_Pixel16 px;
    // The pixel at (4, 2) of the deep layer starts two rows down and 4 pixels of 8 bytes across;
    // the fourth field set earlier, 3, reads back as blue.
    std::memcpy(&px, static_cast<uint8_t*>(p.u.ld.ld.data) + 2 * p.u.ld.ld.rowbytes + 4 * 8, sizeof px);
    EXPECT_EQ(px.blue, 3);
    EXPECT_EQ(h.outstanding_checkouts(), 1);
    EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &p), 0);
    EXPECT_EQ(h.outstanding_checkouts(), 0);

    // No layer chosen: the checkout succeeds and carries no pixels. A bad index is refused.
    PF_ParamDef none{};
    // With no layer chosen the checkout still succeeds, hands out null pixel data and must be
    // checked in like any other; index 70 is past the parameters and is refused.
    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, 38, 0, 1, 30, &none), 0);
    EXPECT_EQ(none.u.ld.ld.data, nullptr);
    in.inter.checkin_param(in.effect_ref, &none);
    EXPECT_EQ(in.inter.checkout_param(in.effect_ref, 70, 0, 1, 30, &none), PF_Err_INVALID_INDEX);
    // The log holds all three checkout calls, the refused one included.
    ASSERT_EQ(h.checkout_log().size(), 3u);
    EXPECT_EQ(h.checkout_log()[0].what_time, 7);
    EXPECT_EQ(h.checkout_log()[0].time_step, 2);
    EXPECT_EQ(h.checkout_log()[0].time_scale, 25u);
}

// Outside parameter set-up, add_param and register_ui return PF_Err_INVALID_CALLBACK and leave the
// 69 registered controls unchanged.
TEST_F(HostParams, RegistrationOnlyDuringParameterSetUp) {
    PF_InData& in = h.in_data();
    PF_ParamDef def{};
    def.param_type = PF_Param_CHECKBOX;
    EXPECT_EQ(in.inter.add_param(in.effect_ref, -1, &def), PF_Err_INVALID_CALLBACK);
    PF_CustomUIInfo ui{};
    EXPECT_EQ(in.inter.register_ui(in.effect_ref, &ui), PF_Err_INVALID_CALLBACK);
    EXPECT_EQ(h.params().size(), 69u);
    // A set-up sent as a raw command registers afresh, like ParamsSetup.
    PF_OutData out{};
    // The raw set-up replaces the controls instead of adding to them: the list stays at 69,
    // add_param_calls reads 69 after two set-ups and a refused call, and num_params is 70 because
    // it also counts the input layer at index 0.
    EXPECT_EQ(h.SendRaw(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(h.params().size(), 69u);
    EXPECT_EQ(h.add_param_calls(), 69);
    EXPECT_EQ(out.num_params, 70);
}

// ---- worlds and pixel utilities -----------------------------------------------------------------

TEST(HostWorld, RowsArePaddedAndPaddingWritesShow) {
    // Rows are padded past their pixels: 7 pixels take 28 bytes of a 40-byte row at 8 bits and 56
    // of 80 at 16 bits.
    World w8(7, 2, false), w16(7, 2, true);
    EXPECT_EQ(w8.pf.rowbytes, 40);
    EXPECT_EQ(w16.pf.rowbytes, 80);
    EXPECT_TRUE(w8.PaddingIntact());
    static_cast<uint8_t*>(w8.pf.data)[28] = 0; // first byte past row 0
    EXPECT_FALSE(w8.PaddingIntact());
    // A copy gets its own buffer with its own intact padding.
    World copy = w16;
    EXPECT_NE(copy.pf.data, w16.pf.data);
    EXPECT_TRUE(copy.PaddingIntact());
}

// A frame-sized world may stand on pages fresh from the system, whose padding is left as they read
// (zero) so that a layer never written is never touched: the padding still counts as intact, in the
// world and in a copy, and a write there shows as in any world. Shaped again in its own storage, the
// world's padding is filled.
TEST(HostWorld, FrameSizedWorldsShowPaddingWritesOnFreshPagesToo) {
    // 1500 x 400 x 4 bytes is 2,400,000 bytes.
    constexpr int32_t kWidth = 1500, kHeight = 400; // 2.4 MB: pages of its own
    World w(kWidth, kHeight, false);
    EXPECT_TRUE(w.PaddingIntact());
    EXPECT_TRUE(World(w).PaddingIntact());
    // This addresses byte 5 of the padding at the end of the last row, just past its 1500 pixels.
    uint8_t* pad = static_cast<uint8_t*>(w.pf.data) + (kHeight - 1) * w.pf.rowbytes + kWidth * 4 + 5;
    // The padding reads 0xA5 when it was filled and 0 when it was left as the fresh pages read.
    EXPECT_EQ(*pad, w.padding_filled ? 0xA5 : 0);
    *pad = uint8_t(*pad ^ 0x5A);
    EXPECT_FALSE(w.PaddingIntact());
    // Shaping the world again in its own storage fills the padding, so it reads intact again.
    w.Reset(kWidth, kHeight, false);
    EXPECT_TRUE(w.padding_filled);
    EXPECT_TRUE(w.PaddingIntact());
}

// Going to 16 bits scales by 32768 / 255 and rounds: 1 gives 128.5, so 129, and 128 gives
// 16448.25, so 16448; going back rounds to the original 8-bit values.
TEST(HostWorld, DepthConversionRoundsBothWays) {
    World w(4, 1, false);
    const uint8_t v[4] = {0, 1, 128, 255};
    const uint16_t wide[4] = {0, 129, 16448, 32768};
    for (int x = 0; x < 4; ++x) w.Set8(x, 0, {v[x], v[x], v[x], v[x]});
    World deep = w.ConvertedTo(true);
    World back = deep.ConvertedTo(false);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(deep.Get16(x, 0).red, wide[x]) << x;
        EXPECT_EQ(back.Get8(x, 0).red, v[x]) << x;
    }
}

// No GlobalSetup here, only the host's callbacks; h is declared first, so in and u bind to an
// already constructed host.
class HostUtils : public ::testing::Test {
protected:
    Host h{TESSEL_PLUGIN_PATH};
    PF_InData& in = h.in_data();
    PF_UtilCallbacks& u = *in.utils;
};

TEST_F(HostUtils, NewWorldCopyFillAndPixelAddresses) {
    PF_EffectWorld a{}, b{}, deep{};
    // The three worlds are cleared 8-bit, uncleared 8-bit and deep; all are counted as live until
    // disposed.
    ASSERT_EQ(u.new_world(in.effect_ref, 3, 2, PF_NewWorldFlag_CLEAR_PIXELS, &a), 0);
    ASSERT_EQ(u.new_world(in.effect_ref, 3, 2, PF_NewWorldFlag_NONE, &b), 0);
    ASSERT_EQ(u.new_world(in.effect_ref, 3, 2, PF_NewWorldFlag_DEEP_PIXELS, &deep), 0);
    EXPECT_EQ(h.live_worlds(), 3);
    EXPECT_GT(a.rowbytes, 3 * 4);
    EXPECT_GT(deep.rowbytes, 3 * 8);

    const PF_Pixel red{255, 200, 0, 0};
    // The rectangle is left, top, right, bottom with exclusive right and bottom, so only x 1 and 2
    // of row 0 are filled, as the expected table shows.
    const PF_Rect r{1, 0, 3, 1};
    EXPECT_EQ(u.fill(in.effect_ref, &red, &r, &a), 0);
    // Null rectangles copy the whole world, so every pixel of the uncleared world b ends up equal
    // to a.
    EXPECT_EQ(u.copy(in.effect_ref, &a, &b, nullptr, nullptr), 0);
    PF_Pixel8* p8 = nullptr;
    ASSERT_EQ(u.get_pixel_data8(&b, nullptr, &p8), 0);
    const PF_Pixel expected[2][3] = {{{0, 0, 0, 0}, red, red}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const PF_Pixel got = reinterpret_cast<PF_Pixel*>(reinterpret_cast<uint8_t*>(p8) + y * b.rowbytes)[x];
            EXPECT_EQ(std::memcmp(&got, &expected[y][x], 4), 0) << x << "," << y;
        }

    EXPECT_EQ(u.fill(in.effect_ref, &red, nullptr, &deep), 0);
    PF_Pixel16* p16 = nullptr;
    ASSERT_EQ(u.get_pixel_data16(&deep, nullptr, &p16), 0);
    EXPECT_EQ(p16[0].alpha, 32768);
    // Filling a deep world converts the 8-bit colour: alpha 255 gives 32768 and red 200 gives
    // 25700.
    EXPECT_EQ(p16[0].red, 25700); // round(200 * 32768 / 255)

    // Depth mismatches are refused.
    EXPECT_NE(u.get_pixel_data8(&deep, nullptr, &p8), 0);
    EXPECT_EQ(p8, nullptr);
    EXPECT_NE(u.get_pixel_data16(&a, nullptr, &p16), 0);
    EXPECT_NE(u.copy(in.effect_ref, &a, &deep, nullptr, nullptr), 0);

    for (PF_EffectWorld* w : {&a, &b, &deep}) EXPECT_EQ(u.dispose_world(in.effect_ref, w), 0);
    EXPECT_EQ(h.live_worlds(), 0);
    // Disposing the same world twice fails and is counted as a bad handle call.
    EXPECT_NE(u.dispose_world(in.effect_ref, &a), 0); // already given back
    EXPECT_EQ(h.bad_handle_calls(), 1);
}

TEST_F(HostUtils, AllocationFailuresCoverHandlesAndWorlds) {
    // Allocation number 2 fails whether it is a handle or a world, so the world fails while the
    // first and third handles succeed.
    h.FailAllocationNumber(2);
    PF_Handle first = u.host_new_handle(8);
    PF_EffectWorld w{};
    EXPECT_EQ(u.new_world(in.effect_ref, 4, 4, 0, &w), PF_Err_OUT_OF_MEMORY);
    PF_Handle third = u.host_new_handle(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(h.live_handles(), 2);
    u.host_dispose_handle(first);
    u.host_dispose_handle(third);

    // With a 100-byte budget, 101 bytes fail, exactly 100 fit, and then even 1 byte or a 1 x 1
    // world fails until the handle is given back.
    h.SetAllocationBudget(100);
    EXPECT_EQ(u.host_new_handle(101), nullptr);
    PF_Handle fits = u.host_new_handle(100);
    EXPECT_NE(fits, nullptr);
    EXPECT_EQ(u.host_new_handle(1), nullptr);
    EXPECT_EQ(u.new_world(in.effect_ref, 1, 1, 0, &w), PF_Err_OUT_OF_MEMORY);
    u.host_dispose_handle(fits);
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.live_bytes(), 0);
}

// A 4 x 2 source with literal pixels for the sampling rule.
World SamplingSource() {
    World w(4, 2, false);
    // Pixels are alpha, red, green, blue; row 0 holds a fully transparent pixel at x 2, which
    // tests that colour is weighted by alpha.
    const PF_Pixel8 px[2][4] = {
        {{255, 100, 0, 0}, {255, 200, 0, 0}, {0, 0, 255, 0}, {51, 10, 20, 30}},
        {{255, 0, 100, 0}, {128, 0, 0, 100}, {255, 255, 255, 255}, {0, 9, 9, 9}},
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) w.Set8(x, y, px[y][x]);
    return w;
}

// A zero radius takes the pixel holding the point; otherwise the pixels whose centres lie in the
// box are averaged, alpha plainly and colour by alpha: pixels 1 and 2 of row 0 give alpha (255 +
// 0) / 2 = 127.5, so 128, and pixel 1's red 200.
TEST_F(HostUtils, AreaSampleAveragesStraightColoursByAlpha) {
    World src = SamplingSource();
    struct Case {
        double x, y, rx, ry;
        PF_Pixel expected;
    };
    // The 2 x 2 case: alpha 893 / 4 = 223.25 gives 223, and red (255 x 100 + 255 x 200) / 893 =
    // 85.7 gives 86.
    const Case cases[] = {
        {0.5, 0.5, 0, 0, {255, 100, 0, 0}},     // one pixel: its centre
        {1.9, 0.1, 0, 0, {255, 200, 0, 0}},     // one pixel: the one containing the point
        {1.0, 0.5, 0.5, 0.5, {255, 100, 0, 0}}, // [0.5, 1.5) holds one centre: pixel 0
        {1.0, 0.5, 1.0, 0.5, {255, 150, 0, 0}}, // pixels 0 and 1 of row 0
        {2.0, 0.5, 1.0, 0.5, {128, 200, 0, 0}}, // pixel 2 has no alpha: only pixel 1's colour counts
        {3.5, 1.5, 0, 0, {0, 0, 0, 0}},         // fully transparent: colour 0
        {1.0, 1.0, 1.0, 1.0, {223, 86, 29, 14}}, // 2 x 2 block: alpha 893 / 4, colours weighted by alpha
        {-5.0, -5.0, 0, 0, {255, 100, 0, 0}},   // outside: the nearest pixel
        {2.0, 1.0, 100, 100, {150, 118, 76, 66}}, // the whole source, clipped
    };
    for (const Case& c : cases) {
        PF_SampPB pb{};
        pb.src = &src.pf;
        pb.x_radius = ToFixed(c.rx);
        pb.y_radius = ToFixed(c.ry);
        // The destination starts non-zero so that a call writing nothing would show.
        PF_Pixel got{1, 2, 3, 4};
        ASSERT_EQ(u.area_sample(in.effect_ref, ToFixed(c.x), ToFixed(c.y), &pb, &got), 0);
        EXPECT_EQ(std::memcmp(&got, &c.expected, 4), 0)
            << "(" << c.x << ", " << c.y << ") r " << c.rx << ": got " << int(got.alpha) << " " << int(got.red) << " "
            << int(got.green) << " " << int(got.blue);
    }
}

// Each refused call returns PF_Err_BAD_CALLBACK_PARAM and leaves its destination untouched.
TEST_F(HostUtils, AreaSampleRefusesMissingSources) {
    World src = SamplingSource();
    World empty;
    PF_Pixel dst{1, 2, 3, 4};
    PF_Pixel16 dst16{1, 2, 3, 4};
    PF_SampPB pb{};
    EXPECT_EQ(u.area_sample(in.effect_ref, 0, 0, nullptr, &dst), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.area_sample(in.effect_ref, 0, 0, &pb, &dst), PF_Err_BAD_CALLBACK_PARAM); // src null
    pb.src = &empty.pf;
    EXPECT_EQ(u.area_sample(in.effect_ref, 0, 0, &pb, &dst), PF_Err_BAD_CALLBACK_PARAM); // no pixels
    pb.src = &src.pf;
    EXPECT_EQ(u.area_sample16(in.effect_ref, 0, 0, &pb, &dst16), PF_Err_BAD_CALLBACK_PARAM); // 8-bit source
    EXPECT_EQ(dst.alpha, 1);
    EXPECT_EQ(dst16.alpha, 1);
}

// ---- suites -------------------------------------------------------------------------------------

TEST_F(HostUtils, PathSuitesServeTheLayerMasks) {
    // Mask ids start at 1: id 1 is the two-vertex mask, whose second vertex has tan_out_y 12, and
    // id 3 names no mask.
    h.SetMasks({Mask{{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}}, Mask{{}}});
    const void* q = nullptr;
    const void* d = nullptr;
    ASSERT_EQ(in.pica_basicP->AcquireSuite(kPFPathQuerySuite, 1, &q), 0);
    ASSERT_EQ(in.pica_basicP->AcquireSuite(kPFPathDataSuite, 1, &d), 0);
    auto* query = static_cast<const PF_PathQuerySuite1*>(q);
    auto* data = static_cast<const PF_PathDataSuite1*>(d);

    PF_PathOutlinePtr outline = nullptr;
    ASSERT_EQ(query->PF_CheckoutPath(in.effect_ref, 1, 0, 1, 30, &outline), 0);
    int32_t n = -1;
    // Two vertices give two segments, and vertex index 2 is out of range.
    EXPECT_EQ(data->PF_PathNumSegments(in.effect_ref, outline, &n), 0);
    EXPECT_EQ(n, 2);
    PF_PathVertex v{};
    EXPECT_EQ(data->PF_PathVertexInfo(in.effect_ref, outline, 1, &v), 0);
    EXPECT_EQ(v.tan_out_y, 12);
    EXPECT_NE(data->PF_PathVertexInfo(in.effect_ref, outline, 2, &v), 0);
    // A checked-out outline counts as outstanding until checked in.
    EXPECT_EQ(h.outstanding_paths(), 1);
    EXPECT_EQ(query->PF_CheckinPath(in.effect_ref, 1, 0, outline), 0);
    EXPECT_EQ(h.outstanding_paths(), 0);

    // none starts non-null so that the failed checkout's clearing of it shows.
    PF_PathOutlinePtr none = reinterpret_cast<PF_PathOutlinePtr>(&v);
    EXPECT_NE(query->PF_CheckoutPath(in.effect_ref, 3, 0, 1, 30, &none), 0);
    EXPECT_EQ(none, nullptr);

    // Releasing both suites balances the two acquisitions.
    in.pica_basicP->ReleaseSuite(kPFPathDataSuite, 1);
    in.pica_basicP->ReleaseSuite(kPFPathQuerySuite, 1);
    EXPECT_EQ(h.outstanding_suites(), 0);
}

TEST_F(HostUtils, SuitesCanBeSwitchedOff) {
    // A switched-off suite, or a version the host lacks, fails to acquire and clears the out
    // pointer.
    h.SetSuiteEnabled(kPFPathDataSuite, false);
    // s starts pointing at itself so the null written on failure shows.
    const void* s = &s;
    EXPECT_NE(in.pica_basicP->AcquireSuite(kPFPathDataSuite, 1, &s), 0);
    EXPECT_EQ(s, nullptr);
    s = &s;
    EXPECT_NE(in.pica_basicP->AcquireSuite(kPFParamUtilsSuite, 2, &s), 0); // no version 2
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(in.pica_basicP->AcquireSuite(kPFParamUtilsSuite, 1, &s), 0);
    EXPECT_NE(s, nullptr);
    in.pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 1);
    // The log records every acquire and release: two refused acquires, one granted, then the
    // release.
    ASSERT_EQ(h.suite_log().size(), 4u);
    EXPECT_FALSE(h.suite_log()[0].granted);
    EXPECT_TRUE(h.suite_log()[2].granted);
    EXPECT_FALSE(h.suite_log()[3].acquire);

    // Without the basic suite, in_data carries no suite pointer at all.
    h.SetBasicSuiteAvailable(false);
    EXPECT_EQ(h.in_data().pica_basicP, nullptr);
}

// ---- platform data and the drawing context ------------------------------------------------------

TEST_F(HostUtils, DrawingContextRecordsWhatIsDrawn) {
    void* window = nullptr;
    ASSERT_EQ(u.get_platform_data(in.effect_ref, PF_PlatData_MAIN_WND, &window), 0);
    EXPECT_EQ(window, h.main_window());
    // Selector 1 is refused.
    EXPECT_NE(u.get_platform_data(in.effect_ref, 1, &window), 0);

    PF_DrawContext* dc = nullptr;
    // Only the port of an event's context yields a draw context; the main window pointer is
    // refused.
    EXPECT_NE(u.get_cgraf_data(in.effect_ref, &window, PF_CGrafData_DC, &dc), 0); // not our port
    // The port of an event's context.
    PF_EventExtra event{};
    host::EventArgs args;
    args.type = PF_Event_IDLE;
    h.Event(args, &event);
    ASSERT_NE(event.contextH, nullptr);
    ASSERT_EQ(u.get_cgraf_data(in.effect_ref, event.contextH->cgrafptr, PF_CGrafData_DC, &dc), 0);

    h.SetBackgroundPixel(0x00123456);
    PF_FontSpec font_request{};
    font_request.height = 10;
    PF_DrawObject font = dc->create_font(dc->refcon, &font_request);
    // select_object and set_text_align each return what was set before, so restoring them
    // afterwards leaves the context as it was.
    PF_DrawObject stock = dc->select_object(dc->refcon, font);
    const uint32_t old_align = dc->set_text_align(dc->refcon, 6);
    dc->text_out(dc->refcon, 3, 4, "Hello", 5);
    EXPECT_EQ(dc->get_pixel(dc->refcon, 1, 2), 0x00123456u);
    dc->set_text_align(dc->refcon, old_align);
    dc->select_object(dc->refcon, stock);
    // After the font is deselected, deleting it returns 1 and the log shows no live fonts.
    EXPECT_EQ(dc->delete_object(dc->refcon, font), 1);

    const host::DrawLog& log = h.draw_log();
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0].text, "Hello");
    EXPECT_EQ(log.texts[0].font, 1);
    EXPECT_EQ(log.texts[0].align, 6u);
    // The selects are the new font's id 1, then the stock object 0.
    EXPECT_EQ(log.selects, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(log.live_fonts(), 0);
    EXPECT_EQ(log.selected_font, 0);
    EXPECT_EQ(log.align, 0u);
}

// The shape calls the companion libraries draw their buttons with: recorded in drawing order among
// the texts, a filled pixel read back in its fill's colour, the text colour restored by its caller.
TEST_F(HostUtils, DrawingContextRecordsShapesInOrder) {
    PF_EventExtra event{};
    host::EventArgs args;
    args.type = PF_Event_IDLE;
    h.Event(args, &event);
    PF_DrawContext* dc = nullptr;
    ASSERT_EQ(u.get_cgraf_data(in.effect_ref, event.contextH->cgrafptr, PF_CGrafData_DC, &dc), 0);
    h.SetBackgroundPixel(0x00101010);
    h.SetTextColor(0x00202020);
    // Clearing the logs drops earlier drawing, so the order counter shared by shapes and texts
    // starts at 0 here.
    h.ClearLogs();

    // Rectangles exclude their right and bottom edges, so plate covers x 2 to 11 and y 3 to 7;
    // empty has zero width.
    const PF_Rect plate{2, 3, 12, 8}, empty{5, 5, 5, 9};
    EXPECT_EQ(dc->fill_rect(dc->refcon, &plate, 0x000000FF), 1);
    // The empty fill and the refused null fill are not logged, so only the plate and the line
    // appear among the shapes.
    EXPECT_EQ(dc->fill_rect(dc->refcon, &empty, 0x0000FF00), 1); // paints nothing
    EXPECT_EQ(dc->fill_rect(dc->refcon, nullptr, 0x0000FF00), 0);
    EXPECT_EQ(dc->line(dc->refcon, 0, 0, 20, 1, 0x00FF0000), 1);
    // set_text_color returns the previous colour, which the caller uses to restore it.
    EXPECT_EQ(dc->set_text_color(dc->refcon, 0x00FFFFFF), 0x00202020u);
    dc->text_out(dc->refcon, 3, 4, "Hi", 2);
    EXPECT_EQ(dc->set_text_color(dc->refcon, 0x00202020), 0x00FFFFFFu);
    dc->text_out(dc->refcon, 3, 14, "there", 5);

    struct Probe {
        int32_t x, y;
        PF_ColorRef answer;
    };
    // The probes check the corners inside the plate, the pixel just past each exclusive edge and
    // one left of it, and (5, 6) under the empty rectangle, which stays the plate's colour.
    for (const Probe& p : {Probe{2, 3, 0x000000FF}, Probe{11, 7, 0x000000FF}, Probe{12, 7, 0x00101010},
                           Probe{11, 8, 0x00101010}, Probe{1, 3, 0x00101010}, Probe{5, 6, 0x000000FF}}) {
        EXPECT_EQ(dc->get_pixel(dc->refcon, p.x, p.y), p.answer) << p.x << "," << p.y;
    }

    const host::DrawLog& log = h.draw_log();
    ASSERT_EQ(log.shapes.size(), 2u);
    EXPECT_EQ(log.shapes[0].kind, host::DrawLog::Shape::kFill);
    EXPECT_EQ(log.shapes[0].order, 0);
    EXPECT_EQ(log.shapes[1].kind, host::DrawLog::Shape::kLine);
    // The line is logged with its end point (20, 1) and order 1, after the fill.
    EXPECT_EQ((std::vector<int32_t>{log.shapes[1].x1, log.shapes[1].y1, log.shapes[1].order}),
              (std::vector<int32_t>{20, 1, 1}));
    ASSERT_EQ(log.texts.size(), 2u);
    // Each text keeps the colour current when it was drawn and its place in the shared order,
    // after the two shapes.
    EXPECT_EQ(log.texts[0].color, 0x00FFFFFFu);
    EXPECT_EQ(log.texts[0].order, 2);
    EXPECT_EQ(log.texts[1].color, 0x00202020u);
    EXPECT_EQ(log.texts[1].order, 3);
}

} // namespace
} // namespace tessel::host
