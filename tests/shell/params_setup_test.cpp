// Parameter registration as the emulated host records it from the real library.
#include <gtest/gtest.h>

#include <cstring>

#include "core/param_indices.h"
#include "host/host.h"
#include "support/plugin_copy.h"

namespace tessel {
namespace {

using host::Host;

// Short aliases keep each table row on one line.
constexpr int32_t C = PF_ParamFlag_COLLAPSE_TWIRLY;
constexpr int32_t S = PF_ParamFlag_SUPERVISE;

// Expected registration of one parameter: its label, type, id and flag word.
struct Row {
    const char* label;
    PF_ParamType type;
    int32_t id;
    // Compared for equality, so in this table fixed sliders, sliders, angles and the Info control
    // carry only C, popups and the path only S, and everything else no flags.
    int32_t flags;
};

// Every registered parameter, in registration order (index = position + 1).
const Row kTable[] = {
    {"Info", PF_Param_NO_DATA, 0, C},
    {"Geometry", PF_Param_GROUP_START, 0, 0},
    {"Figure Path", PF_Param_PATH, 998, S},
    {"Standard Figure", PF_Param_POPUP, 997, S},
    {"Center", PF_Param_POINT, 996, 0},
    {"Horizontal Size", PF_Param_FIX_SLIDER, 995, C},
    {"Vertical Size", PF_Param_FIX_SLIDER, 994, C},
    {"Box Round Size", PF_Param_FIX_SLIDER, 993, C},
    {"Star Node Count", PF_Param_SLIDER, 992, C},
    {"Star Internal Size", PF_Param_FIX_SLIDER, 991, C},
    {"Callout Anchor", PF_Param_POINT, 969, 0},
    {"Callout Width", PF_Param_FIX_SLIDER, 968, C},
    {"Rotation", PF_Param_ANGLE, 990, C},
    {"Base layer", PF_Param_CHECKBOX, 989, 0},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Rendering", PF_Param_GROUP_START, 0, 0},
    {"Style", PF_Param_POPUP, 988, S},
    {"Rasterization", PF_Param_CHECKBOX, 980, 0},
    {"Blurriness", PF_Param_FIX_SLIDER, 979, C},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Solid", PF_Param_GROUP_START, 0, 0},
    {"Solid Fill", PF_Param_POPUP, 920, S},
    {"Solid Color", PF_Param_COLOR, 987, 0},
    {"Solid Unused Color 2", PF_Param_COLOR, 919, 0},
    {"Solid Unused Color 3", PF_Param_COLOR, 918, 0},
    {"Solid Unused Color 4", PF_Param_COLOR, 917, 0},
    {"Solid Fill Direction", PF_Param_ANGLE, 915, C},
    {"Solid Texture Layer", PF_Param_LAYER, 916, 0},
    {"Solid Fill Transparency", PF_Param_FIX_SLIDER, 986, C},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Outline", PF_Param_GROUP_START, 0, 0},
    {"Outline Fill", PF_Param_POPUP, 911, S},
    {"Outline Color", PF_Param_COLOR, 985, 0},
    {"Outline Unused Color 2", PF_Param_COLOR, 914, 0},
    {"Outline Unused Color 3", PF_Param_COLOR, 913, 0},
    {"Outline Unused Color 4", PF_Param_COLOR, 912, 0},
    {"Outline Fill Direction", PF_Param_ANGLE, 910, C},
    {"Outline Texture Layer", PF_Param_LAYER, 909, 0},
    {"Outline Fill Transparency", PF_Param_FIX_SLIDER, 908, C},
    {"Outline Width", PF_Param_FIX_SLIDER, 984, C},
    {"Outline Inner Gap", PF_Param_FIX_SLIDER, 983, C},
    {"Outline Inner Line", PF_Param_FIX_SLIDER, 982, C},
    {"Outline Gap", PF_Param_CHECKBOX, 981, 0},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Extrude", PF_Param_GROUP_START, 0, 0},
    {"Extrude Distance", PF_Param_FIX_SLIDER, 897, C},
    {"Extrude Cover Press", PF_Param_FIX_SLIDER, 889, C},
    {"Extrude Fill", PF_Param_POPUP, 896, S},
    {"Extrude Color", PF_Param_COLOR, 895, 0},
    {"Extrude Unused Color 2", PF_Param_COLOR, 894, 0},
    {"Extrude Unused Color 3", PF_Param_COLOR, 893, 0},
    {"Extrude Unused Color 4", PF_Param_COLOR, 892, 0},
    {"Extrude Direction", PF_Param_ANGLE, 898, C},
    {"Extrude Fill Rotation", PF_Param_ANGLE, 891, C},
    {"Extrude Texture Layer", PF_Param_LAYER, 890, 0},
    {"Extrude Fill Transparency", PF_Param_FIX_SLIDER, 888, C},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Shadow", PF_Param_GROUP_START, 0, 0},
    {"Shadow Distance", PF_Param_FIX_SLIDER, 904, C},
    {"Shadow Direction", PF_Param_ANGLE, 907, C},
    {"Shadow Color", PF_Param_COLOR, 906, 0},
    {"Shadow Transparency", PF_Param_FIX_SLIDER, 905, C},
    {"Shadow Blurriness", PF_Param_FIX_SLIDER, 903, C},
    {"", PF_Param_GROUP_END, 0, 0},
    {"Glow", PF_Param_GROUP_START, 0, 0},
    {"Glow Color", PF_Param_COLOR, 902, 0},
    {"Glow Transparency", PF_Param_FIX_SLIDER, 900, C},
    {"Glow Radius", PF_Param_FIX_SLIDER, 899, C},
    {"", PF_Param_GROUP_END, 0, 0},
};
// A dropped or extra row fails the build, and the loop over 69 rows cannot read past the table.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 69);

class ShellParams : public ::testing::Test {
protected:
    // Every test here starts after a successful global set-up; ParamsSetup is left to each test.
    void SetUp() override { ASSERT_EQ(h.GlobalSetup(), 0); }
    // The library is loaded from its build path rather than as a fresh copy; only the refusal test
    // that depends on the module's untouched parameter count loads a fresh copy.
    Host h{TESSEL_PLUGIN_PATH};
};

TEST_F(ShellParams, RegistersSixtyNineParametersAndTheCustomControl) {
    ASSERT_EQ(h.ParamsSetup(), 0);
    EXPECT_EQ(h.add_param_calls(), 69);
    EXPECT_EQ(h.register_ui_calls(), 1);
    // 70 is the 69 registered parameters plus the input layer at index 0.
    EXPECT_EQ(h.out_data().num_params, 70);
    ASSERT_EQ(h.params().size(), 69u);
    for (int k = 0; k < 69; ++k) {
        const host::ParamInfo& p = h.params()[size_t(k)];
        const Row& row = kTable[k];
        // Recorded indices start at 1 because index 0 is the input layer.
        EXPECT_EQ(p.index, k + 1);
        EXPECT_EQ(p.label, row.label) << "index " << k + 1;
        EXPECT_EQ(p.def.param_type, row.type) << row.label;
        EXPECT_EQ(p.def.id, row.id) << row.label;
        EXPECT_EQ(p.def.flags, row.flags) << row.label;
        // Only the Info row at index 1 is a custom control; every other row has no UI flags.
        EXPECT_EQ(p.def.ui_flags, k == 0 ? PF_PUI_CONTROL : 0) << row.label;
    }
    const PF_ParamDef& info = h.params()[0].def;
    // 1000 by 24 is the same strip size the Info strip tests use as the control's frame.
    EXPECT_EQ(info.ui_width, 1000);
    EXPECT_EQ(info.ui_height, 24);

    ASSERT_EQ(h.registered_ui().size(), 1u);
    const PF_CustomUIInfo& ui = h.registered_ui()[0];
    // The event mask is compared as a whole word.
    EXPECT_EQ(ui.events, 7);
    const int32_t sizes[] = {ui.comp_ui_width, ui.comp_ui_height, ui.layer_ui_width, ui.layer_ui_height,
                             ui.preview_ui_width, ui.preview_ui_height};
    // All six window sizes are registered as 10.
    for (int32_t v : sizes) EXPECT_EQ(v, 10);
    EXPECT_EQ(ui.comp_ui_alignment | ui.layer_ui_alignment | ui.preview_ui_alignment, 0);
}

TEST_F(ShellParams, SliderDefaultsAndRangesInFixedPoint) {
    ASSERT_EQ(h.ParamsSetup(), 0);
    struct Case {
        int32_t index;
        uint32_t dflt, valid_min, valid_max, slider_min, slider_max;
    };
    // Values are 16.16 fixed point, for example 0x00960000 is 150 << 16, a default of 150;
    // 0xFF9C0000 is -100 << 16, so the star's inner size ranges from -100 to 100.
    const Case cases[] = {
        {kParamHorizontalSize, 0x00960000, 0, 0x4E200000, 0, 0x00C80000},
        {kParamVerticalSize, 0x00640000, 0, 0x4E200000, 0, 0x00C80000},
        {kParamBoxRoundSize, 0x00190000, 0, 0x4E200000, 0, 0x00C80000},
        {kParamStarInternalSize, 0x00320000, 0xFF9C0000, 0x00640000, 0xFF9C0000, 0x00640000},
        {kParamCalloutWidth, 0x00190000, 0, 0x4E200000, 0, 0x00C80000},
        {kParamBlurriness, 0, 0, 0x03E80000, 0, 0x00320000},
        {kParamSolidFillTransparency, 0, 0, 0x00640000, 0, 0x00640000},
        {kParamOutlineWidth, 0x00010000, 0, 0x00640000, 0, 0x000A0000},
        {kParamOutlineInnerLine, 0, 0, 0x00640000, 0, 0x000A0000},
        {kParamExtrudeDistance, 0, 0, 0x03E80000, 0, 0x00640000},
        {kParamExtrudeCoverPress, 0x00320000, 0, 0x00640000, 0, 0x00640000},
        {kParamShadowDistance, 0, 0, 0x03E80000, 0, 0x00320000},
        {kParamShadowTransparency, 0x00320000, 0, 0x00640000, 0, 0x00640000},
        {kParamGlowRadius, 0, 0, 0x03E80000, 0, 0x00320000},
    };
    for (const Case& c : cases) {
        const PF_FixedSliderDef& fd = h.param(c.index).def.u.fd;
        // Casting to uint32_t compares negative bounds by their bit patterns, matching the table.
        EXPECT_EQ(uint32_t(fd.dephault), c.dflt) << c.index;
        EXPECT_EQ(uint32_t(fd.valid_min), c.valid_min) << c.index;
        EXPECT_EQ(uint32_t(fd.valid_max), c.valid_max) << c.index;
        EXPECT_EQ(uint32_t(fd.slider_min), c.slider_min) << c.index;
        EXPECT_EQ(uint32_t(fd.slider_max), c.slider_max) << c.index;
        // Every fixed slider in the list uses one decimal place and no display flags.
        EXPECT_EQ(fd.precision, 1) << c.index;
        EXPECT_EQ(fd.display_flags, 0) << c.index;
        // Straight after set-up the host's current value equals the registered default.
        EXPECT_EQ(uint32_t(h.value(c.index).u.fd.value), c.dflt) << c.index;
    }
    // The node count is a plain integer slider, so its numbers are not shifted by 16.
    const PF_SliderDef& sd = h.param(kParamStarNodeCount).def.u.sd;
    EXPECT_EQ(sd.dephault, 5);
    EXPECT_EQ(sd.valid_min, 3);
    EXPECT_EQ(sd.valid_max, 100);
    EXPECT_EQ(sd.slider_min, 3);
    EXPECT_EQ(sd.slider_max, 100);

    // Angle defaults are fixed point too: 0x002D0000 is 45 << 16 and 0x00870000 is 135 << 16.
    const std::pair<int32_t, uint32_t> angles[] = {{kParamRotation, 0},           {kParamSolidFillDirection, 0},
                                                   {kParamExtrudeDirection, 0x002D0000}, {kParamExtrudeFillRotation, 0},
                                                   {kParamShadowDirection, 0x00870000}};
    for (auto [index, dflt] : angles) EXPECT_EQ(uint32_t(h.param(index).def.u.ad.dephault), dflt) << index;
}

TEST_F(ShellParams, PopupsCheckboxesColoursPointsAndLayers) {
    ASSERT_EQ(h.ParamsSetup(), 0);
    // The "-" entries are separators, and they count among the ten choices.
    const std::vector<std::string> fills = {"One Color Solid Fill", "-", "Two Color Linear Gradient",
                                            "Three Color Linear Gradient", "Four Color Linear Gradient", "-",
                                            "Three Color Circle Gradient", "Four Color Circle Gradient", "-",
                                            "Texture Layer Fill"};
    struct PopupCase {
        int32_t index, dflt, count;
        std::string first, last;
    };
    // Popup defaults count from 1: Standard Figure's default 6 is the item at position 5, "Wow!
    // Star", and Extrude Fill's default 5 is "Four Color Linear Gradient".
    const PopupCase popups[] = {
        {kParamStandardFigure, 6, 12, "Box", "Callout"},
        {kParamStyle, 3, 5, "Solid", "Outline Under Fill"},
        {kParamSolidFill, 1, 10, fills.front(), fills.back()},
        {kParamOutlineFill, 1, 10, fills.front(), fills.back()},
        {kParamExtrudeFill, 5, 10, fills.front(), fills.back()},
    };
    for (const PopupCase& c : popups) {
        const host::ParamInfo& p = h.param(c.index);
        EXPECT_EQ(p.def.u.pd.dephault, c.dflt) << p.label;
        EXPECT_EQ(p.def.u.pd.num_choices, c.count) << p.label;
        // ASSERT rather than EXPECT, because front() and back() on an empty list would be
        // undefined.
        ASSERT_EQ(p.popup_items.size(), size_t(c.count)) << p.label;
        EXPECT_EQ(p.popup_items.front(), c.first);
        EXPECT_EQ(p.popup_items.back(), c.last);
        EXPECT_EQ(h.value(c.index).u.pd.value, c.dflt);
    }
    // The whole list is compared for one fill popup; the other two are checked only by count and
    // by their ends.
    EXPECT_EQ(h.param(kParamExtrudeFill).popup_items, fills);
    EXPECT_EQ(h.param(kParamStandardFigure).popup_items[5], "Wow! Star");

    struct CheckCase {
        int32_t index, dflt;
        const char* text;
    };
    const CheckCase checks[] = {{kParamBaseLayer, 0, "Composite On Original"},
                                {kParamRasterization, 1, "Round Corners"},
                                {kParamOutlineGap, 0, "Cut Solid"}};
    for (const CheckCase& c : checks) {
        // Defaults are 0 or 1, and the text is the label shown beside the box.
        EXPECT_EQ(h.param(c.index).def.u.bd.dephault, c.dflt) << c.index;
        EXPECT_EQ(h.param(c.index).checkbox_text, c.text) << c.index;
    }

    struct ColorCase {
        int32_t index;
        uint8_t r, g, b;
    };
    const ColorCase colors[] = {
        {kParamSolidColor1, 255, 0, 0},     {kParamSolidColor2, 0, 255, 0},     {kParamSolidColor3, 0, 0, 255},
        {kParamSolidColor4, 255, 255, 255}, {kParamOutlineColor1, 128, 0, 0},   {kParamOutlineColor2, 0, 128, 0},
        {kParamOutlineColor3, 0, 0, 128},   {kParamOutlineColor4, 128, 128, 128}, {kParamExtrudeColor1, 0, 192, 192},
        {kParamExtrudeColor2, 192, 192, 0}, {kParamExtrudeColor3, 192, 0, 192}, {kParamExtrudeColor4, 192, 0, 0},
        {kParamShadowColor, 128, 128, 128}, {kParamGlowColor, 255, 255, 0},
    };
    for (const ColorCase& c : colors) {
        // Only red, green and blue are compared; alpha is not checked.
        const PF_Pixel d = h.param(c.index).def.u.cd.dephault;
        EXPECT_EQ(d.red, c.r) << c.index;
        EXPECT_EQ(d.green, c.g) << c.index;
        EXPECT_EQ(d.blue, c.b) << c.index;
    }

    // Point defaults are registered in percent of the layer.
    EXPECT_EQ(h.param(kParamCenter).def.u.td.x_dephault, 50 << 16);
    // 50 << 16 is 50 percent in 16.16 fixed point.
    EXPECT_EQ(h.param(kParamCenter).def.u.td.y_dephault, 50 << 16);
    EXPECT_EQ(h.param(kParamCalloutAnchor).def.u.td.x_dephault, 90 << 16);
    EXPECT_EQ(h.param(kParamCalloutAnchor).def.u.td.y_dephault, 80 << 16);
    // The callout anchor is not restricted to the layer's bounds.
    EXPECT_EQ(h.param(kParamCalloutAnchor).def.u.td.restrict_bounds, 0);

    for (int32_t index : {kParamSolidTextureLayer, kParamOutlineTextureLayer, kParamExtrudeTextureLayer})
        EXPECT_EQ(h.param(index).def.u.ld.dephault, PF_LayerDefault_NONE);
    // The path parameter starts with no path selected.
    EXPECT_EQ(h.param(kParamFigurePath).def.u.path_d.dephault, 0);
}

// A second ParamsSetup without a set-down in between must give the same list, not a longer one.
TEST_F(ShellParams, SetUpTwiceRegistersTheSameSet) {
    ASSERT_EQ(h.ParamsSetup(), 0);
    const std::vector<host::ParamInfo> first = h.params();
    ASSERT_EQ(h.ParamsSetup(), 0);
    // Equal sizes show the second run replaced the records instead of appending to them.
    ASSERT_EQ(h.params().size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(h.params()[k].label, first[k].label);
        EXPECT_EQ(h.params()[k].def.id, first[k].def.id);
        EXPECT_EQ(h.params()[k].def.param_type, first[k].def.param_type);
    }
}

TEST(ShellParamsRefused, RefusalStopsRegistrationAndKeepsTheRenderOff) {
    // A fresh copy is needed because the test checks that the module's parameter count was never
    // set, which an earlier set-up in the same copy could already have done.
    Host h(testing::FreshPluginCopy());
    ASSERT_EQ(h.GlobalSetup(), 0);
    // The tenth add_param call fails: nine parameters are recorded and registration stops there.
    h.RefuseAddParam(10, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h.ParamsSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h.add_param_calls(), 10);
    EXPECT_EQ(h.params().size(), 9u);
    // "Star Node Count" is the ninth row of kTable, so the refused call was the tenth row, "Star
    // Internal Size".
    EXPECT_EQ(h.params().back().label, "Star Node Count");
    // The custom UI is never registered and the output count stays at 0 after the refusal.
    EXPECT_EQ(h.register_ui_calls(), 0);
    EXPECT_EQ(h.out_data().num_params, 0);
    // The module's parameter count was not set, so a render is refused.
    EXPECT_EQ(h.Render(), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// There is no GlobalSetup here; ParamsSetup alone registers the parameters.
TEST(ShellParamsRefused, FailingRegisterUIIsTheResultAfterEveryParameter) {
    Host h(TESSEL_PLUGIN_PATH);
    h.RefuseRegisterUI(PF_Err_BAD_CALLBACK_PARAM);
    // The UI registration comes after all 69 parameters, so its error is the result while the
    // parameter count is already 70.
    EXPECT_EQ(h.ParamsSetup(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(h.add_param_calls(), 69);
    EXPECT_EQ(h.register_ui_calls(), 1);
    EXPECT_EQ(h.out_data().num_params, 70);
}

} // namespace
} // namespace tessel
