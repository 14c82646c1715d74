// Parameter supervision: the PF_UpdateParamUI calls a change makes, in order, with their enabled
// states and labels; through the real plug-in, and directly against a small fake host for what the
// emulated host cannot do (out-of-range popup items, refused checkouts).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/param_indices.h"
#include "host/host.h"
#include "hostapi/pf_suites.h"
#include "shell/supervision.h"

namespace tessel::testing {
namespace {

using host::Host;

// Writes an update log as "index+" (enabled) or "index-" (greyed), followed by the label when it
// differs from the registered one, entries separated by ", ".
std::string Render(const std::vector<host::UpdateParamUIRecord>& log, const Host& h) {
    std::string out;
    // Entries are joined in log order, so the rendered string also checks the order of the
    // updates.
    for (const auto& r : log) {
        if (!out.empty()) out += ", ";
        out += std::to_string(r.index) + (r.disabled ? "-" : "+");
        // A label is appended only when it differs from the one the host registered for that
        // index. For example, index 8 enabled and relabelled renders as "8+ Tag Cut Size".
        if (r.label != h.param(r.index).label) out += " " + r.label;
    }
    return out;
}

// The extrusion's slots under its default fill, Four Color Linear Gradient.
#define EXTRUDE_FOUR_LINEAR \
    "49+ Extrude Topmost Color, 50+ Extrude Top Color, 51+ Extrude Bottom Color, 52+ Extrude Bottommost Color"

// Each case starts from defaults, sets some popups, then reports a change to one parameter. The
// expected string is the whole ordered update log, and an empty string means the rules must not
// run.
TEST(ShellSupervision, UpdatesForEachChange) {
    struct Case {
        const char* what;
        std::map<int32_t, int32_t> popups; // index -> item, set before the change (others at default)
        int32_t changed;
        const char* expected;
    };
    // The first cases vary the figure popup (4), so only 8 to 12 update. The next ones vary style
    // (17) or a fill (22, 32, 48), and every one of those redraws the whole style group. The final
    // cases cover untouched controls and indices that lie outside the parameter range.
    const Case cases[] = {
        {"Tag", {{4, 11}}, 4, "11+, 12-, 8+ Tag Cut Size, 9-, 10-"},
        {"Ellipse", {{4, 3}}, 4, "11-, 12-, 8- Round Size, 9-, 10-"},
        {"Round Box", {{4, 2}}, 4, "11-, 12-, 8+, 9-, 10-"},
        {"Star", {{4, 5}}, 4, "11-, 12-, 8- Round Size, 9+, 10+"},
        {"Wow! Star", {{4, 6}}, 4, "11-, 12-, 8- Round Size, 9-, 10-"},
        {"Cloud With Anchor", {{4, 10}}, 4, "11+, 12-, 8- Round Size, 9-, 10-"},
        {"Callout", {{4, 12}}, 4, "11+, 12+, 8+ Callout Round Size, 9-, 10-"},
        {"Style Outline", {{17, 2}}, 17,
         "29-, 41+, 42+, 43+, 22-, 27-, 28-, 23- Solid Unused Color 1, 24-, 25-, 26-, "
         "39+, 32+, 37-, 38-, 33+, 34-, 35-, 36-, "
         "47-, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40+"},
        {"Style Solid", {{17, 1}}, 17,
         "29+, 41-, 42-, 43-, 22+, 27-, 28-, 23+, 24-, 25-, 26-, "
         "39-, 32-, 37-, 38-, 33- Outline Unused Color 1, 34-, 35-, 36-, "
         "47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40-"},
        {"Solid texture fill under Style Solid", {{17, 1}, {22, 10}}, 22,
         "29+, 41-, 42-, 43-, 22+, 27+, 28+, 23- Solid Unused Color 1, 24-, 25-, 26-, "
         "39-, 32-, 37-, 38-, 33- Outline Unused Color 1, 34-, 35-, 36-, "
         "47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40-"},
        {"Extrude one colour", {{48, 1}}, 48,
         "29+, 41+, 42+, 43+, 22+, 27-, 28-, 23+, 24-, 25-, 26-, "
         "39+, 32+, 37-, 38-, 33+, 34-, 35-, 36-, "
         "47+, 53-, 54-, 55-, 49+, 50-, 51-, 52-, 40+"},
        {"Extrude texture", {{48, 10}}, 48,
         "29+, 41+, 42+, 43+, 22+, 27-, 28-, 23+, 24-, 25-, 26-, "
         "39+, 32+, 37-, 38-, 33+, 34-, 35-, 36-, "
         "47+, 53+, 54+, 55+, 49- Extrude Unused Color 1, 50-, 51-, 52-, 40+"},
        {"Outline four-colour linear under Outline Over Fill", {{17, 4}, {32, 5}}, 32,
         "29+, 41+, 42+, 43+, 22+, 27-, 28-, 23+, 24-, 25-, 26-, "
         "39+, 32+, 37+, 38-, 33+ Outline Topmost Color, 34+ Outline Top Color, 35+ Outline Bottom Color, "
         "36+ Outline Bottommost Color, 47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40+"},
        // Slot 2 is drawn at the top right and slot 3 at the bottom left: the labels say so.
        {"Solid four-colour circle", {{22, 8}}, 22,
         "29+, 41+, 42+, 43+, 22+, 27+, 28-, 23+ Solid Top Left Color, 24+ Solid Top Right Color, "
         "25+ Solid Bottom Left Color, 26+ Solid Bottom Right Color, "
         "39+, 32+, 37-, 38-, 33+, 34-, 35-, 36-, 47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40+"},
        {"Solid three-colour circle, outline two-colour linear", {{22, 7}, {32, 3}}, 22,
         "29+, 41+, 42+, 43+, 22+, 27+, 28-, 23+ Solid Top Color, 24+ Solid Bottom Left Color, "
         "25+ Solid Bottom Right Color, 26-, 39+, 32+, 37+, 38-, 33+ Outline Top Color, "
         "34+ Outline Bottom Color, 35-, 36-, 47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40+"},
        {"Divider items and three-colour linear", {{22, 2}, {32, 9}, {48, 4}}, 48,
         "29+, 41+, 42+, 43+, 22+, 27+, 28-, 23+ Solid Top Color, 24+ Solid Bottom Left Color, "
         "25+ Solid Top Right Color, 26-, 39+, 32+, 37+, 38-, 33+ Outline Top Left Color, "
         "34+ Outline Bottom Left Color, 35+ Outline Top Right Color, 36-, 47+, 53+, 54+, 55-, "
         "49+ Extrude Top Color, 50+ Extrude Middle Color, 51+ Extrude Bottom Color, 52-, 40+"},
        {"Divider 6 under Outline Under Fill", {{17, 5}, {22, 6}}, 17,
         "29+, 41+, 42+, 43+, 22+, 27+, 28-, 23+ Solid Top Color, 24+ Solid Bottom Left Color, "
         "25+ Solid Top Right Color, 26-, 39+, 32+, 37-, 38-, 33+, 34-, 35-, 36-, "
         "47+, 53+, 54+, 55-, " EXTRUDE_FOUR_LINEAR ", 40+"},
        // Controls the rules never touch: no suite is acquired, nothing changes.
        {"Figure Path", {}, 3, ""},
        {"Horizontal Size slider", {}, 6, ""},
        {"Info", {}, 1, ""},
        {"Glow group end", {}, 69, ""},
        {"beyond the parameters", {}, 70, ""},
        {"negative index", {}, -1, ""},
    };

    Host h(TESSEL_PLUGIN_PATH);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values are reset for each case, so popups set by an earlier case cannot leak into a
        // later one.
        h.ResetToDefaults();
        for (const auto& [index, item] : c.popups) h.SetPopup(index, item);
        // Logs are cleared after SetPopup, so only the change itself is rendered and counted.
        h.ClearLogs();
        EXPECT_EQ(h.UserChangedParam(c.changed), PF_Err_NONE);
        EXPECT_EQ(Render(h.update_ui_log(), h), c.expected);
        // Every checkout must have been checked back in, and every acquired suite must have been
        // released, by the time the change returns.
        EXPECT_EQ(h.outstanding_checkouts(), 0);
        EXPECT_EQ(h.outstanding_suites(), 0);
        // Whether the rules ran is read from the expected string, so the empty cases also demand
        // an empty suite log.
        const bool supervised = std::string(c.expected).size() > 0;
        // One acquisition and one release of the parameter suite when the rules run, none otherwise.
        ASSERT_EQ(h.suite_log().size(), supervised ? 2u : 0u);
        if (supervised) {
            EXPECT_TRUE(h.suite_log()[0].acquire);
            EXPECT_EQ(h.suite_log()[0].name, "PF Param Utils Suite");
            EXPECT_EQ(h.suite_log()[0].version, 1);
            EXPECT_FALSE(h.suite_log()[1].acquire);
            EXPECT_EQ(h.suite_log()[1].name, "PF Param Utils Suite");
        }
    }
    h.GlobalSetdown();
}

// The supervision leaves every value as it was; the host's controls show what the last pass said.
TEST(ShellSupervision, ChangesOnlyLabelsAndStates) {
    Host h(TESSEL_PLUGIN_PATH);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
    // Fill item 8 is the four-colour circle, so slot 24 becomes the top-right colour.
    h.SetPopup(22, 8);
    const PF_ParamDef before = h.value(24);
    h.UserChangedParam(22);
    const PF_ParamDef after = h.value(24);
    // The colour stored in slot 24 is compared channel by channel to show that supervision rewrote
    // only its label and enabled state.
    EXPECT_EQ(after.u.cd.value.red, before.u.cd.value.red);
    EXPECT_EQ(after.u.cd.value.green, before.u.cd.value.green);
    EXPECT_EQ(after.u.cd.value.blue, before.u.cd.value.blue);
    EXPECT_EQ(h.value(22).u.pd.value, 8);
    EXPECT_EQ(h.param(24).ui_label, "Solid Top Right Color");
    EXPECT_TRUE(h.param(24).ui_enabled);
    // Under fill 8, the texture layer at 28 keeps its registered label but is greyed, matching the
    // "28-" entry in the first test.
    EXPECT_EQ(h.param(28).ui_label, "Solid Texture Layer");
    EXPECT_FALSE(h.param(28).ui_enabled);
    h.GlobalSetdown();
}

// For each case, one of the two suites is withheld, and all five supervised popups are then
// changed.
TEST(ShellSupervision, NothingWithoutTheSuite) {
    struct Case {
        const char* what;
        bool basic_suite, param_suite;
    };
    const Case cases[] = {{"no basic suite", false, true}, {"no parameter suite", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h(TESSEL_PLUGIN_PATH);
        ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
        h.SetBasicSuiteAvailable(c.basic_suite);
        h.SetSuiteEnabled("PF Param Utils Suite", c.param_suite);
        h.ClearLogs();
        // Each change must still return no error even though the rules cannot run.
        for (int32_t index : {4, 17, 22, 32, 48}) EXPECT_EQ(h.UserChangedParam(index), PF_Err_NONE);
        EXPECT_TRUE(h.update_ui_log().empty());
        EXPECT_TRUE(h.checkout_log().empty());
        EXPECT_EQ(h.outstanding_suites(), 0);
        // An acquire attempt may be logged, but no release may follow it.
        for (const auto& r : h.suite_log()) EXPECT_TRUE(r.acquire) << "released a suite never obtained";
        h.GlobalSetdown();
    }
}

// ---- against a fake host --------------------------------------------------------------------------

// Just enough of a host for Supervise: popup values, checkouts that can be refused, one suite.
struct FakeHost {
    // Every parameter is a popup. `list` holds pointers into `defs`, so `defs` must not be resized
    // after construction.
    std::vector<PF_ParamDef> defs = std::vector<PF_ParamDef>(kParamCount);
    std::vector<PF_ParamDef*> list;
    std::vector<int32_t> refused;  // indices whose checkout fails
    std::vector<int32_t> checkouts, checkins;
    std::vector<std::string> updates; // "index+label" or "index-label"
    std::vector<std::string> times;   // "time/step/scale" of each checkout
    PF_InData in{};
    PF_ParamUtilsSuite1 suite{};
    SPBasicSuite basic{};

    // The callbacks are captureless lambdas used as plain function pointers, so they reach the
    // fake through this pointer. The most recently constructed FakeHost receives every callback.
    static FakeHost* current;

    FakeHost() {
        current = this;
        for (int32_t i = 0; i < kParamCount; ++i) {
            defs[i].param_type = PF_Param_POPUP;
            // This bit is set so the update callback can confirm that Supervise preserves flag
            // bits other than the disabled one.
            defs[i].ui_flags = PF_PUI_CONTROL; // a bit that must stay
            // Names are unique ("P0", "P1", and so on), which lets checkin map a returned
            // definition back to its index.
            std::snprintf(defs[i].name, sizeof defs[i].name, "P%d", i);
            list.push_back(&defs[i]);
        }
        defs[kParamStandardFigure].u.pd.value = 6;
        defs[kParamStyle].u.pd.value = 3;
        defs[kParamSolidFill].u.pd.value = 1;
        defs[kParamOutlineFill].u.pd.value = 1;
        defs[kParamExtrudeFill].u.pd.value = 5;
        // These times must reach every checkout unchanged; one test expects "120/4/24" for each.
        in.current_time = 120;
        in.time_step = 4;
        in.time_scale = 24;
        // The index and time are recorded before the refusal check, so a refused index still
        // appears in `checkouts`.
        in.inter.checkout_param = [](PF_ProgPtr, int32_t index, int32_t t, int32_t step, uint32_t scale,
                                     PF_ParamDef* out) -> PF_Err {
            FakeHost& f = *current;
            f.checkouts.push_back(index);
            f.times.push_back(std::to_string(t) + "/" + std::to_string(step) + "/" + std::to_string(scale));
            for (int32_t r : f.refused) {
                // A refused checkout returns an error without writing to `out`.
                if (r == index) return PF_Err_BAD_CALLBACK_PARAM;
            }
            *out = f.defs[index];
            return PF_Err_NONE;
        };
        in.inter.checkin_param = [](PF_ProgPtr, PF_ParamDef* def) -> PF_Err {
            FakeHost& f = *current;
            // A checkin is matched by comparing names against every definition, and each match is
            // recorded.
            for (int32_t i = 0; i < kParamCount; ++i) {
                if (std::string(def->name) == f.defs[i].name) f.checkins.push_back(i);
            }
            return PF_Err_NONE;
        };
        // The entry's text is the definition's name field, so unchanged fake names show up as
        // "P11" and the like.
        suite.PF_UpdateParamUI = [](PF_ProgPtr, int32_t index, const PF_ParamDef* def) -> PF_Err {
            EXPECT_TRUE(def->ui_flags & PF_PUI_CONTROL) << "other flag bits stay as checked out";
            current->updates.push_back(std::to_string(index) + ((def->ui_flags & PF_PUI_DISABLED) ? "-" : "+") +
                                       def->name);
            return PF_Err_NONE;
        };
        // The suite name and version are ignored, and this one suite is always handed out.
        basic.AcquireSuite = [](const char*, int32_t, const void** out) -> PF_Err {
            *out = &current->suite;
            return PF_Err_NONE;
        };
        basic.ReleaseSuite = [](const char*, int32_t) -> PF_Err { return PF_Err_NONE; };
        in.pica_basicP = &basic;
    }
    // Only the in-data and the parameter list are passed, so Supervise reaches the fake host
    // through those alone.
    PF_Err Change(int32_t index) { return Supervise(&in, nullptr, list.data(), nullptr, index); }
    // The updates of the four slots starting at `first`.
    std::vector<std::string> Slots(int32_t first) const {
        std::vector<std::string> out;
        for (const std::string& u : updates) {
            // `stoi` reads the leading digits, so "23+Solid Color" yields 23. The entry is kept
            // when its index lies in [first, first + 4).
            const int32_t index = std::stoi(u);
            if (index >= first && index < first + 4) out.push_back(u);
        }
        return out;
    }
};
FakeHost* FakeHost::current = nullptr;

// Items outside the fill list are drawn as one colour and labelled so.
TEST(ShellSupervision, FillItemsOutsideTheListLabelledAsOneColor) {
    // Items 0, -3, 11 and 1000 all lie outside the fill list, on both sides. All three fills are
    // set, and a single change to the solid fill drives updates for all three slot groups.
    for (int32_t item : {0, -3, 11, 1000}) {
        SCOPED_TRACE(::testing::Message() << "fill item " << item);
        FakeHost f;
        f.defs[kParamSolidFill].u.pd.value = item;
        f.defs[kParamOutlineFill].u.pd.value = item;
        f.defs[kParamExtrudeFill].u.pd.value = item;
        EXPECT_EQ(f.Change(kParamSolidFill), PF_Err_NONE);
        EXPECT_EQ(f.Slots(23), (std::vector<std::string>{"23+Solid Color", "24-Solid Unused Color 2",
                                                         "25-Solid Unused Color 3", "26-Solid Unused Color 4"}));
        EXPECT_EQ(f.Slots(33), (std::vector<std::string>{"33+Outline Color", "34-Outline Unused Color 2",
                                                         "35-Outline Unused Color 3",
                                                         "36-Outline Unused Color 4"}));
        EXPECT_EQ(f.Slots(49), (std::vector<std::string>{"49+Extrude Color", "50-Extrude Unused Color 2",
                                                         "51-Extrude Unused Color 3",
                                                         "52-Extrude Unused Color 4"}));
    }
}

// A parameter that cannot be checked out is neither checked in nor updated; the others still are.
TEST(ShellSupervision, RefusedCheckoutSkipsThatUpdate) {
    FakeHost f;
    f.refused = {8, 24};
    f.defs[kParamStandardFigure].u.pd.value = kFigureTag;
    EXPECT_EQ(f.Change(kParamStandardFigure), PF_Err_NONE);
    // The Tag figure's checkout order is the same as in the first test. Index 8 is checked out,
    // but because it was refused it appears in neither checkins nor updates.
    EXPECT_EQ(f.checkouts, (std::vector<int32_t>{11, 12, 8, 9, 10}));
    EXPECT_EQ(f.checkins, (std::vector<int32_t>{11, 12, 9, 10}));
    EXPECT_EQ(f.updates, (std::vector<std::string>{"11+P11", "12-P12", "9-P9", "10-P10"}));
    // Every checkout, including the refused ones, used the in-data's current time, step and scale.
    for (const std::string& t : f.times) EXPECT_EQ(t, "120/4/24");

    // Only `updates` is cleared, so `checkouts` and `checkins` keep accumulating across both
    // changes.
    f.updates.clear();
    EXPECT_EQ(f.Change(kParamSolidFill), PF_Err_NONE);
    // A fill change produces 28 updates in the first test's cases (11 solid, 8 outline, 4 extrude
    // controls, 4 extrude slots, and 40). Refused slot 24 drops one, leaving 27.
    EXPECT_EQ(f.updates.size(), 27u);
    EXPECT_EQ(f.Slots(23), (std::vector<std::string>{"23+Solid Color", "25-Solid Unused Color 3",
                                                     "26-Solid Unused Color 4"}));
}

} // namespace
} // namespace tessel::testing
