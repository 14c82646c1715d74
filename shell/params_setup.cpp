/*
 * Registers the effect's parameters with the host from a constant table whose row order fixes each
 * parameter's index. SetUpParams clears one record per row, lets DescribeParam fill it, and adds
 * it, stopping at the first error the host reports. After every row is added, it registers the
 * custom UI and records the parameter count in the module state. Render and supervision compare
 * that count before they read the array, so they stay inactive until a set-up has added every row.
 */
#include "shell/params_setup.h"

#include <cstring>

#include "core/param_indices.h"
#include "shell/module_state.h"

namespace tessel {
namespace {

// ---- the parameter table ------------------------------------------------------------------------

constexpr PF_ParamFlags C = PF_ParamFlag_COLLAPSE_TWIRLY; // starts folded
// Only popup rows and the Figure Path row carry this flag; the other builders set C or no flags.
constexpr PF_ParamFlags S = PF_ParamFlag_SUPERVISE;       // changes reported to the supervision

// One registration row. Numbers are in user units (whole numbers throughout, so the fixed-point
// forms are exact); colours are R, G, B; point defaults are percent of the layer's size.
struct ParamRow {
    PF_ParamType type;
    // When the label is null, DescribeParam skips the copy, so the name keeps the zeroes from the
    // cleared record.
    const char* label; // null: no label (group ends)
    int32_t id;
    PF_ParamFlags flags;
    int32_t dflt;                 // default; popup item; checkbox 0/1; point x percent
    int32_t dflt2;                // point y percent
    // Read only for the two slider types. The valid range bounds the value, and the slider range
    // is the span the control shows; Horizontal Size, for example, accepts 0 to 20000 but shows 0
    // to 200.
    int32_t valid_min, valid_max; // sliders
    int32_t slider_min, slider_max;
    // Popup items are separated by '|', and CountItems turns them into the choice count.
    const char* text;  // popup items or checkbox text
    uint8_t r, g, b;   // colour default
};

// The Info strip has no value. DescribeParam gives it a custom control of the strip's size, and
// its events reach the handlers in shell/info_strip.cpp.
constexpr ParamRow Info() { return {PF_Param_NO_DATA, "Info", 0, C, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0}; }
constexpr ParamRow GroupStart(const char* label) {
    return {PF_Param_GROUP_START, label, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
}
constexpr ParamRow GroupEnd() { return {PF_Param_GROUP_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0}; }
// Unlike the other builders, this one takes its flags from the caller, and the Figure Path row
// passes S.
constexpr ParamRow Path(const char* label, int32_t id, PF_ParamFlags f) {
    return {PF_Param_PATH, label, id, f, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
}
// Every popup is supervised, because a change of figure, style or fill reaches Supervise.
constexpr ParamRow Popup(const char* label, int32_t id, int32_t dflt, const char* items) {
    return {PF_Param_POPUP, label, id, S, dflt, 0, 0, 0, 0, 0, items, 0, 0, 0};
}
constexpr ParamRow Point(const char* label, int32_t id, int32_t x_percent, int32_t y_percent) {
    return {PF_Param_POINT, label, id, 0, x_percent, y_percent, 0, 0, 0, 0, nullptr, 0, 0, 0};
}
// Values are whole user units, and Fix scales them into 16.16 fixed point.
constexpr ParamRow FixSlider(const char* label, int32_t id, int32_t dflt, int32_t vmin, int32_t vmax, int32_t smin,
                             int32_t smax) {
    return {PF_Param_FIX_SLIDER, label, id, C, dflt, 0, vmin, vmax, smin, smax, nullptr, 0, 0, 0};
}
// An integer slider, so its values are stored unscaled.
constexpr ParamRow Slider(const char* label, int32_t id, int32_t dflt, int32_t vmin, int32_t vmax, int32_t smin,
                          int32_t smax) {
    return {PF_Param_SLIDER, label, id, C, dflt, 0, vmin, vmax, smin, smax, nullptr, 0, 0, 0};
}
constexpr ParamRow Angle(const char* label, int32_t id, int32_t dflt) {
    return {PF_Param_ANGLE, label, id, C, dflt, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
}
constexpr ParamRow Checkbox(const char* label, int32_t id, int32_t dflt, const char* text) {
    return {PF_Param_CHECKBOX, label, id, 0, dflt, 0, 0, 0, 0, 0, text, 0, 0, 0};
}
constexpr ParamRow Color(const char* label, int32_t id, uint8_t r, uint8_t g, uint8_t b) {
    return {PF_Param_COLOR, label, id, 0, 0, 0, 0, 0, 0, 0, nullptr, r, g, b};
}
constexpr ParamRow Layer(const char* label, int32_t id) {
    return {PF_Param_LAYER, label, id, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};
}

// Registration order is index order: row k is parameter k + 1.
constexpr ParamRow kParams[] = {
    Info(),
    GroupStart("Geometry"),
    Path("Figure Path", 998, S),
    Popup("Standard Figure", 997, kFigureWowStar, kStandardFigureItems),
    Point("Center", 996, 50, 50),
    FixSlider("Horizontal Size", 995, 150, 0, 20000, 0, 200),
    FixSlider("Vertical Size", 994, 100, 0, 20000, 0, 200),
    FixSlider("Box Round Size", 993, 25, 0, 20000, 0, 200),
    Slider("Star Node Count", 992, 5, 3, 100, 3, 100),
    FixSlider("Star Internal Size", 991, 50, -100, 100, -100, 100),
    Point("Callout Anchor", 969, 90, 80),
    FixSlider("Callout Width", 968, 25, 0, 20000, 0, 200),
    Angle("Rotation", 990, 0),
    Checkbox("Base layer", 989, 0, "Composite On Original"),
    GroupEnd(),
    GroupStart("Rendering"),
    Popup("Style", 988, kStyleOutlineOverWideFill, kStyleItems),
    Checkbox("Rasterization", 980, 1, "Round Corners"),
    FixSlider("Blurriness", 979, 0, 0, 1000, 0, 50),
    GroupEnd(),
    GroupStart("Solid"),
    Popup("Solid Fill", 920, kFillOneColor, kFillItems),
    Color("Solid Color", 987, 255, 0, 0),
    Color("Solid Unused Color 2", 919, 0, 255, 0),
    Color("Solid Unused Color 3", 918, 0, 0, 255),
    Color("Solid Unused Color 4", 917, 255, 255, 255),
    Angle("Solid Fill Direction", 915, 0),
    Layer("Solid Texture Layer", 916),
    FixSlider("Solid Fill Transparency", 986, 0, 0, 100, 0, 100),
    GroupEnd(),
    GroupStart("Outline"),
    Popup("Outline Fill", 911, kFillOneColor, kFillItems),
    Color("Outline Color", 985, 128, 0, 0),
    Color("Outline Unused Color 2", 914, 0, 128, 0),
    Color("Outline Unused Color 3", 913, 0, 0, 128),
    Color("Outline Unused Color 4", 912, 128, 128, 128),
    Angle("Outline Fill Direction", 910, 0),
    Layer("Outline Texture Layer", 909),
    FixSlider("Outline Fill Transparency", 908, 0, 0, 100, 0, 100),
    FixSlider("Outline Width", 984, 1, 0, 100, 0, 10),
    FixSlider("Outline Inner Gap", 983, 0, 0, 100, 0, 10),
    FixSlider("Outline Inner Line", 982, 0, 0, 100, 0, 10),
    Checkbox("Outline Gap", 981, 0, "Cut Solid"),
    GroupEnd(),
    GroupStart("Extrude"),
    FixSlider("Extrude Distance", 897, 0, 0, 1000, 0, 100),
    FixSlider("Extrude Cover Press", 889, 50, 0, 100, 0, 100),
    Popup("Extrude Fill", 896, kFillFourColorLinear, kFillItems),
    Color("Extrude Color", 895, 0, 192, 192),
    Color("Extrude Unused Color 2", 894, 192, 192, 0),
    Color("Extrude Unused Color 3", 893, 192, 0, 192),
    Color("Extrude Unused Color 4", 892, 192, 0, 0),
    Angle("Extrude Direction", 898, 45),
    Angle("Extrude Fill Rotation", 891, 0),
    Layer("Extrude Texture Layer", 890),
    FixSlider("Extrude Fill Transparency", 888, 0, 0, 100, 0, 100),
    GroupEnd(),
    GroupStart("Shadow"),
    FixSlider("Shadow Distance", 904, 0, 0, 1000, 0, 50),
    Angle("Shadow Direction", 907, 135),
    Color("Shadow Color", 906, 128, 128, 128),
    FixSlider("Shadow Transparency", 905, 50, 0, 100, 0, 100),
    FixSlider("Shadow Blurriness", 903, 0, 0, 1000, 0, 50),
    GroupEnd(),
    GroupStart("Glow"),
    Color("Glow Color", 902, 255, 255, 0),
    FixSlider("Glow Transparency", 900, 0, 0, 100, 0, 100),
    FixSlider("Glow Radius", 899, 0, 0, 1000, 0, 50),
    GroupEnd(),
};
// 69 rows plus the input layer at index 0 make kParamCount, which is 70.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == kParamCount - 1, "one row per registered parameter");

// ---- helpers ------------------------------------------------------------------------------------

constexpr PF_Fixed Fix(int32_t v) { return static_cast<PF_Fixed>(static_cast<uint32_t>(v) << 16); }

// The count is the number of separators plus one, so "A|B|C" gives 3 and an empty string gives 1.
int16_t CountItems(const char* items) {
    int16_t n = 1;
    for (const char* p = items; *p; ++p) n = static_cast<int16_t>(n + (*p == '|'));
    return n;
}

// Fills the cleared record `def` from a row.
void DescribeParam(const PF_InData& in_data, const ParamRow& row, PF_ParamDef& def) {
    def.param_type = row.type;
    // The host's own string copy is used. SetUpParams checks that it exists before any row is
    // described.
    if (row.label) in_data.utils->ansi.strcpy(def.name, row.label);
    def.id = row.id;
    def.flags = row.flags;
    switch (row.type) {
    case PF_Param_NO_DATA:
        // This flag makes the host route the control's draw, click and cursor events to the
        // effect, where CmdEvent dispatches them.
        def.ui_flags = PF_PUI_CONTROL;
        def.ui_width = kInfoStripWidth;
        def.ui_height = kInfoStripHeight;
        break;
    case PF_Param_PATH:
        def.u.path_d.dephault = 0;
        def.u.path_d.path_id = 0;
        break;
    case PF_Param_POPUP:
        def.u.pd.num_choices = CountItems(row.text);
        // The default fits 16 bits because every popup default in the table is a small item
        // number.
        def.u.pd.dephault = static_cast<int16_t>(row.dflt);
        def.u.pd.value = row.dflt;
        def.u.pd.u_names = row.text;
        break;
    case PF_Param_POINT:
        // Point defaults are percentages in fixed point; for example, Center's 50 becomes 50 << 16
        // = 3276800.
        def.u.td.x_dephault = Fix(row.dflt);
        def.u.td.y_dephault = Fix(row.dflt2);
        def.u.td.x_value = def.u.td.x_dephault;
        def.u.td.y_value = def.u.td.y_dephault;
        def.u.td.restrict_bounds = 0;
        break;
    case PF_Param_FIX_SLIDER:
        // The largest bound, 20000, scales to 1310720000, which is still below INT32_MAX. Negative
        // bounds such as Star Internal Size's -100 are shifted as unsigned, giving the
        // two's-complement pattern of -6553600.
        def.u.fd.valid_min = Fix(row.valid_min);
        def.u.fd.valid_max = Fix(row.valid_max);
        def.u.fd.slider_min = Fix(row.slider_min);
        def.u.fd.slider_max = Fix(row.slider_max);
        def.u.fd.dephault = Fix(row.dflt);
        def.u.fd.value = def.u.fd.dephault;
        // Shows one decimal place for every fixed slider.
        def.u.fd.precision = 1;
        def.u.fd.display_flags = 0;
        break;
    case PF_Param_SLIDER:
        def.u.sd.valid_min = row.valid_min;
        def.u.sd.valid_max = row.valid_max;
        def.u.sd.slider_min = row.slider_min;
        def.u.sd.slider_max = row.slider_max;
        def.u.sd.dephault = row.dflt;
        def.u.sd.value = row.dflt;
        break;
    case PF_Param_ANGLE:
        // Angles are degrees in fixed point, so Extrude Direction's 45 becomes 2949120.
        def.u.ad.dephault = Fix(row.dflt);
        def.u.ad.value = def.u.ad.dephault;
        break;
    case PF_Param_CHECKBOX:
        def.u.bd.dephault = row.dflt;
        def.u.bd.value = row.dflt;
        def.u.bd.u_name = row.text;
        break;
    case PF_Param_COLOR:
        // Only the colour channels are set, and any other member of the pixel keeps the zero from
        // the cleared record.
        def.u.cd.dephault.red = row.r;
        def.u.cd.dephault.green = row.g;
        def.u.cd.dephault.blue = row.b;
        def.u.cd.value = def.u.cd.dephault;
        break;
    case PF_Param_LAYER:
        // Texture layers start unset until the user picks a layer.
        def.u.ld.dephault = PF_LayerDefault_NONE;
        break;
    // Group starts and ends need nothing beyond type, label, id and flags.
    default: // group start and end carry nothing more
        break;
    }
}

} // namespace

PF_Err SetUpParams(PF_InData& in_data, PF_OutData& out_data, PF_ParamList, PF_LayerDef*) {
    // A missing callback fails before anything is added, so the host never sees a partial set of
    // parameters from this path.
    if (!in_data.inter.add_param || !in_data.inter.register_ui || !in_data.utils || !in_data.utils->ansi.strcpy)
        return PF_Err_INVALID_CALLBACK;

    // One record is reused for every row.
    PF_ParamDef def;
    for (const ParamRow& row : kParams) {
        // Clearing the record first keeps a row from inheriting the union fields of the row before
        // it.
        std::memset(&def, 0, sizeof def);
        DescribeParam(in_data, row, def);
        // The -1 index appends, so rows reach the host in table order. On an error the function
        // returns at once and leaves param_count unset, and renders are then refused.
        if (PF_Err err = in_data.inter.add_param(in_data.effect_ref, -1, &def)) return err;
    }

    // Only the effect controls window is served, but the host asks for all three targets' sizes.
    PF_CustomUIInfo ui;
    std::memset(&ui, 0, sizeof ui);
    // The custom UI asks for events in all three windows, but the Info strip handlers act only on
    // the effect controls window.
    ui.events = PF_CustomEFlag_COMP | PF_CustomEFlag_LAYER | PF_CustomEFlag_EFFECT;
    ui.comp_ui_width = ui.comp_ui_height = 10;
    ui.layer_ui_width = ui.layer_ui_height = 10;
    ui.preview_ui_width = ui.preview_ui_height = 10;
    // The registration result is held so that the count below is recorded even when the host
    // refuses the UI.
    const PF_Err err = in_data.inter.register_ui(in_data.effect_ref, &ui);

    out_data.num_params = kParamCount;
    // Writing this value enables renders and supervision; render threads of other instances may
    // read it while this write happens.
    Module().param_count = kParamCount;
    return err;
}

} // namespace tessel
