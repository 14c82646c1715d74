#include "shell/supervision.h"

#include <cstddef>

#include "core/param_indices.h"
#include "hostapi/pf_suites.h"
#include "services/host_services.h"

namespace tessel {

namespace {

// ---- tables ---------------------------------------------------------------------------------------

constexpr int kColorSlots = 4;

// Label suffix of each colour slot per fill item; null means the slot plays no part and is greyed.
// Divider items get the roles the render gives them. The four-colour circle gradient names slot 2
// "Top Right" and slot 3 "Bottom Left" because that is where the render lays those two colours.
constexpr const char* kColorRoles[kFillTexture + 1][kColorSlots] = {
    {nullptr, nullptr, nullptr, nullptr}, // 0: never used, out-of-range items fall back to item 1
    {"Color", nullptr, nullptr, nullptr},
    {"Top Color", "Bottom Left Color", "Top Right Color", nullptr},
    {"Top Color", "Bottom Color", nullptr, nullptr},
    {"Top Color", "Middle Color", "Bottom Color", nullptr},
    {"Topmost Color", "Top Color", "Bottom Color", "Bottommost Color"},
    {"Top Color", "Bottom Left Color", "Top Right Color", nullptr},
    {"Top Color", "Bottom Left Color", "Bottom Right Color", nullptr},
    {"Top Left Color", "Top Right Color", "Bottom Left Color", "Bottom Right Color"},
    {"Top Left Color", "Bottom Left Color", "Top Right Color", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
static_assert(sizeof(kColorRoles) / sizeof(kColorRoles[0]) == kFillTexture + 1,
              "one row of colour roles per fill item");

// ---- helpers --------------------------------------------------------------------------------------

// What one pass of the rules needs: the host's callbacks and the acquired suite.
struct Supervisor {
    PF_InData* in_data;
    const PF_ParamUtilsSuite1* suite;
};

// Copies text into a parameter label, cut at the label's capacity and always terminated.
void SetLabel(PF_ParamDef& def, const char* text) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < sizeof(def.name); ++i) def.name[i] = text[i];
    def.name[i] = '\0';
}

// Appends text at `at` inside a label buffer; returns the new end.
size_t Append(char* buffer, size_t capacity, size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0' && at + 1 < capacity; ++i) buffer[at++] = text[i];
    buffer[at] = '\0';
    return at;
}

// One update: the parameter as the host holds it now, with only the enabled state and, when `label`
// is given, the label changed. A parameter that cannot be checked out is left as it is.
void UpdateParam(const Supervisor& sv, int32_t index, bool enabled, const char* label) {
    PF_InData& in = *sv.in_data;
    if (!in.inter.checkout_param) return;
    PF_ParamDef checked_out{};
    if (in.inter.checkout_param(in.effect_ref, index, in.current_time, in.time_step, in.time_scale,
                                &checked_out) != PF_Err_NONE) {
        return;
    }
    if (in.inter.checkin_param) in.inter.checkin_param(in.effect_ref, &checked_out);

    PF_ParamDef copy = checked_out;
    if (enabled) {
        copy.ui_flags &= ~PF_PUI_DISABLED;
    } else {
        copy.ui_flags |= PF_PUI_DISABLED;
    }
    if (label) SetLabel(copy, label);
    sv.suite->PF_UpdateParamUI(in.effect_ref, index, &copy);
}

// Popup item of parameter `index` as the command handed it over; 0 when the array lacks it.
int32_t PopupValue(PF_ParamList params, int32_t index) {
    const PF_ParamDef* def = params[index];
    return def ? def->u.pd.value : 0;
}

// The four colour slots of one group (first slot index, group word) for fill item `fill`; every slot
// greyed when the whole group is off.
void UpdateColorSlots(const Supervisor& sv, int32_t first_slot, const char* group, int32_t fill,
                      bool group_off) {
    // The render draws items outside the list as one colour; label them so.
    if (fill < kFillOneColor || fill > kFillTexture) fill = kFillOneColor;
    for (int k = 0; k < kColorSlots; ++k) {
        const char* role = group_off ? nullptr : kColorRoles[fill][k];
        char label[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
        size_t at = Append(label, sizeof(label), 0, group);
        if (role) {
            at = Append(label, sizeof(label), at, " ");
            Append(label, sizeof(label), at, role);
        } else {
            const char number[2] = {static_cast<char>('1' + k), '\0'};
            at = Append(label, sizeof(label), at, " Unused Color ");
            Append(label, sizeof(label), at, number);
        }
        UpdateParam(sv, first_slot + k, role != nullptr, label);
    }
}

// ---- rules ----------------------------------------------------------------------------------------

void FigureRules(const Supervisor& sv, int32_t f) {
    UpdateParam(sv, kParamCalloutAnchor, f >= kFigureCloudWithAnchor, nullptr);
    UpdateParam(sv, kParamCalloutWidth, f == kFigureCallout, nullptr);

    const char* round_label = "Round Size";
    if (f == kFigureRoundBox) round_label = "Box Round Size";
    if (f == kFigureTag) round_label = "Tag Cut Size";
    if (f == kFigureCallout) round_label = "Callout Round Size";
    UpdateParam(sv, kParamBoxRoundSize, f == kFigureRoundBox || f == kFigureTag || f == kFigureCallout,
                round_label);

    UpdateParam(sv, kParamStarNodeCount, f == kFigureStar, nullptr);
    UpdateParam(sv, kParamStarInternalSize, f == kFigureStar, nullptr);
}

void StyleAndFillRules(const Supervisor& sv, int32_t style, int32_t solid_fill, int32_t outline_fill,
                       int32_t extrude_fill) {
    const bool solid_off = style == kStyleOutline;
    const bool outline_off = style == kStyleSolid;

    UpdateParam(sv, kParamSolidFillTransparency, !solid_off, nullptr);
    UpdateParam(sv, kParamOutlineInnerGap, !outline_off, nullptr);
    UpdateParam(sv, kParamOutlineInnerLine, !outline_off, nullptr);
    UpdateParam(sv, kParamOutlineGap, !outline_off, nullptr);
    UpdateParam(sv, kParamSolidFill, !solid_off, nullptr);
    UpdateParam(sv, kParamSolidFillDirection, !solid_off && solid_fill != kFillOneColor, nullptr);
    UpdateParam(sv, kParamSolidTextureLayer, !solid_off && solid_fill == kFillTexture,
                "Solid Texture Layer");
    UpdateColorSlots(sv, kParamSolidColor1, "Solid", solid_fill, solid_off);

    UpdateParam(sv, kParamOutlineFillTransparency, !outline_off, nullptr);
    UpdateParam(sv, kParamOutlineFill, !outline_off, nullptr);
    UpdateParam(sv, kParamOutlineFillDirection, !outline_off && outline_fill != kFillOneColor, nullptr);
    UpdateParam(sv, kParamOutlineTextureLayer, !outline_off && outline_fill == kFillTexture,
                "Outline Texture Layer");
    UpdateColorSlots(sv, kParamOutlineColor1, "Outline", outline_fill, outline_off);

    // The extrusion is drawn under every style; only its own fill decides.
    UpdateParam(sv, kParamExtrudeCoverPress, !solid_off, nullptr);
    UpdateParam(sv, kParamExtrudeDirection, extrude_fill != kFillOneColor, nullptr);
    UpdateParam(sv, kParamExtrudeFillRotation, extrude_fill != kFillOneColor, nullptr);
    UpdateParam(sv, kParamExtrudeTextureLayer, extrude_fill == kFillTexture, "Extrude Texture Layer");
    UpdateColorSlots(sv, kParamExtrudeColor1, "Extrude", extrude_fill, false);

    UpdateParam(sv, kParamOutlineWidth, !outline_off, nullptr);
}

} // namespace

// ---- entry ----------------------------------------------------------------------------------------

PF_Err Supervise(PF_InData* in_data, PF_OutData*, PF_ParamList params, PF_LayerDef*, int32_t index) {
    const bool figure = index == kParamStandardFigure;
    const bool style_or_fill = index == kParamStyle || index == kParamSolidFill ||
                               index == kParamOutlineFill || index == kParamExtrudeFill;
    if (!figure && !style_or_fill) return PF_Err_NONE;
    // Without the records the command should carry there is nothing to read the choices from.
    if (!in_data || !params) return PF_Err_NONE;

    const auto* suite = static_cast<const PF_ParamUtilsSuite1*>(
        AcquireSuite(*in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion1));
    if (!suite) return PF_Err_NONE;
    if (suite->PF_UpdateParamUI) {
        const Supervisor sv{in_data, suite};
        if (figure) {
            FigureRules(sv, PopupValue(params, kParamStandardFigure));
        } else {
            StyleAndFillRules(sv, PopupValue(params, kParamStyle), PopupValue(params, kParamSolidFill),
                              PopupValue(params, kParamOutlineFill), PopupValue(params, kParamExtrudeFill));
        }
    }
    ReleaseSuite(*in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion1);
    return PF_Err_NONE;
}

} // namespace tessel
