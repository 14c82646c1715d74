// The entry point's command table, driven through the real library by the emulated host.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host.h"
#include "support/plugin_copy.h"

namespace tessel {
namespace {

using host::Host;

// A freshly loaded library (its own copy), so the module-wide state starts as at load.
class ShellEntry : public ::testing::Test {
protected:
    // Each test gets its own fixture object, so every test starts from its own freshly loaded copy
    // and its counters, logs and refresh budget do not carry over from another test.
    Host h{testing::FreshPluginCopy()};
};

TEST_F(ShellEntry, CommandsOutsideTheTableAndUnhandledOnesDoNothing) {
    // Negative and very large codes sit beside in-range codes that have no handler; every one of
    // them must return 0 and leave every record alone.
    const PF_Cmd codes[] = {16, 2, -1, 5, 6, 7, 8, 9, 10, 12, 1000, INT32_MIN};
    PF_InData& in = h.in_data();
    for (PF_Cmd code : codes) {
        PF_OutData out;
        // The 0xAB pattern makes any write by the entry visible to the memcmp below, including a
        // write of zero.
        std::memset(&out, 0xAB, sizeof out);
        PF_OutData before = out;
        // The parameter, output and extra records are null, so a handler that touched them for any
        // of these codes would crash the test instead of passing.
        EXPECT_EQ(h.SendRaw(code, &in, &out, nullptr, nullptr, nullptr), 0) << code;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << code;
    }
    // None of these codes may register parameters, acquire a suite or leave a handle allocated.
    EXPECT_EQ(h.add_param_calls(), 0);
    EXPECT_TRUE(h.suite_log().empty());
    EXPECT_EQ(h.live_handles(), 0);
}

TEST_F(ShellEntry, GlobalSetupWithoutCompanionLibraries) {
    // About works even before global set-up has run.
    EXPECT_EQ(h.About(), 0); // no about entry anywhere: nothing shown
    EXPECT_EQ(h.GlobalSetup(), 0);
    // The version and the flag word are compared as whole values, so adding or dropping any single
    // flag makes this fail.
    EXPECT_EQ(h.out_data().my_version, 0x00080600u);
    EXPECT_EQ(uint32_t(h.out_data().out_flags), 0x06008454u);
    EXPECT_EQ(h.About(), 0);
    EXPECT_EQ(h.GlobalSetdown(), 0);
}

TEST_F(ShellEntry, MissingRecordsAreRefusedWithoutACrash) {
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    PF_InData& in = h.in_data();
    PF_OutData out{};
    struct Case {
        PF_Cmd cmd;
        bool in, out, params, output, extra; // which records are given
        PF_Err expected;
    };
    // Only ABOUT and GLOBAL_SETDOWN may run with no records at all; each other row leaves out at
    // least one record its command needs, for example USER_CHANGED_PARAM first without the extra
    // record and then without the parameter array.
    const Case cases[] = {
        {PF_Cmd_ABOUT, false, false, false, false, false, 0},
        {PF_Cmd_GLOBAL_SETUP, true, false, false, false, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_GLOBAL_SETDOWN, false, false, false, false, false, 0},
        {PF_Cmd_PARAMS_SETUP, false, true, false, false, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_PARAMS_SETUP, true, false, false, false, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_RENDER, true, true, false, true, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_RENDER, true, true, true, false, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_RENDER, false, true, true, true, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_USER_CHANGED_PARAM, true, true, true, true, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_USER_CHANGED_PARAM, true, true, false, true, true, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_UPDATE_PARAMS_UI, true, true, false, true, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Cmd_EVENT, true, true, true, true, false, PF_Err_INTERNAL_STRUCT_DAMAGED},
    };
    // A parameter array as the host hands it out: index 0 the input layer, then the 69 parameters.
    std::vector<PF_ParamDef*> params;
    // value(k) gives the host's current value for index k, so the array holds 70 pointers.
    for (int32_t k = 0; k < 70; ++k) params.push_back(&h.value(k));
    // Index 4 is a registered parameter, so any refusal of the USER_CHANGED_PARAM rows comes from
    // the missing record alone.
    PF_UserChangedParamExtra changed{4};
    for (const Case& c : cases) {
        EXPECT_EQ(h.SendRaw(c.cmd, c.in ? &in : nullptr, c.out ? &out : nullptr, c.params ? params.data() : nullptr,
                            c.output ? &h.output().pf : nullptr, c.extra ? &changed : nullptr),
                  c.expected)
            << "command " << c.cmd;
    }
}

TEST_F(ShellEntry, RenderBeforeParameterSetUpLeavesTheOutputAlone) {
    ASSERT_EQ(h.GlobalSetup(), 0);
    host::World output(8, 4, false);
    // Filling the output with a known pattern lets the comparison below catch any pixel the
    // refused render writes.
    output.Fill8({9, 8, 7, 6});
    const host::World before = output;
    PF_ParamDef input = h.value(0);
    // Only the input layer is passed, because no parameters exist yet.
    PF_ParamDef* params[] = {&input};
    EXPECT_EQ(h.SendRaw(PF_Cmd_RENDER, &h.in_data(), &h.out_data(), params, &output.pf, nullptr),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(output.storage, before.storage);
    // The refused render must release every handle and world it took.
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.live_worlds(), 0);
}

TEST_F(ShellEntry, SupervisionWaitsForParameterSetUp) {
    ASSERT_EQ(h.GlobalSetup(), 0);
    PF_UserChangedParamExtra changed{4};
    // The change is accepted with 0 but, before parameter set-up, acquires no suite and sends no
    // UI update.
    EXPECT_EQ(h.Send(PF_Cmd_USER_CHANGED_PARAM, &changed), 0);
    EXPECT_TRUE(h.suite_log().empty());
    EXPECT_TRUE(h.update_ui_log().empty());
}

// One full refresh is the supervision run for indices 1 to 69 in order, as if each had just changed.
TEST_F(ShellEntry, RefreshRunsTheSupervisionForEveryIndexInOrder) {
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    ASSERT_EQ(h.UpdateParamsUI(), 0);
    // A copy is taken because ClearLogs below empties the log this would otherwise refer to.
    const std::vector<host::UpdateParamUIRecord> pass = h.update_ui_log();
    const size_t acquisitions = h.suite_log().size();
    ASSERT_FALSE(pass.empty());

    h.ClearLogs();
    // Indices 1 to 69 are the parameters registered by ParamsSetup; index 0 is the input layer.
    for (int32_t i = 1; i <= 69; ++i) ASSERT_EQ(h.UserChangedParam(i), 0);
    const std::vector<host::UpdateParamUIRecord>& one_by_one = h.update_ui_log();
    ASSERT_EQ(one_by_one.size(), pass.size());
    for (size_t k = 0; k < pass.size(); ++k) {
        EXPECT_EQ(pass[k].index, one_by_one[k].index) << k;
        EXPECT_EQ(pass[k].label, one_by_one[k].label) << k;
        EXPECT_EQ(pass[k].disabled, one_by_one[k].disabled) << k;
    }
    // The 69 single changes together acquire exactly as many suites as the one refresh did.
    EXPECT_EQ(h.suite_log().size(), acquisitions);
}

TEST_F(ShellEntry, OnlySixRefreshesAreHonouredAndAnEarlyOneCounts) {
    // Before parameter set-up: nothing to refresh, but the budget is spent.
    ASSERT_EQ(h.UpdateParamsUI(), 0);
    EXPECT_TRUE(h.suite_log().empty());
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    // The early refresh above plus five honoured here make six; the sixth and seventh calls in
    // this loop still return 0 but acquire no suite.
    const bool honoured_expected[] = {true, true, true, true, true, false, false};
    for (bool expected : honoured_expected) {
        h.ClearLogs();
        ASSERT_EQ(h.UpdateParamsUI(), 0);
        // A refresh counts as honoured when it acquired at least one suite.
        EXPECT_EQ(!h.suite_log().empty(), expected);
    }
    // Changes by the user still reach the supervision.
    h.ClearLogs();
    // The budget limits refreshes only: a single change still acquires suites after the budget is
    // gone.
    ASSERT_EQ(h.UserChangedParam(4), 0);
    EXPECT_FALSE(h.suite_log().empty());
}

TEST_F(ShellEntry, EventsReachTheInfoStripByType) {
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    // Types 0 to 9 are each sent with default arguments; only the draw event may create a font or
    // write text.
    for (PF_EventType type = 0; type <= 9; ++type) {
        h.ClearLogs();
        host::EventArgs args;
        args.type = type;
        EXPECT_EQ(h.Event(args), 0) << type;
        const bool drew = !h.draw_log().texts.empty() || !h.draw_log().fonts_created.empty();
        EXPECT_EQ(drew, type == PF_Event_DRAW) << type;
    }
}

} // namespace
} // namespace tessel
