// Companion libraries: which library each entry comes from, loading only beside our own file, the
// floating-point environment, releasing, and paths too long for the buffer.
#include <fenv.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "shell/plugin_folder.h"

namespace tessel::testing {
namespace {

using host::EventArgs;
using host::Host;

constexpr char kAboutPrefix[] = "Tessel, v1.0\n\n";
constexpr char kAboutSuffix[] = "\nDraws different figures:\nboxes, stars, callouts.";

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<CompanionCall> CallsNamed(const std::string& path, const char* entry) {
    std::vector<CompanionCall> out;
    for (const CompanionCall& c : CallsOf(path)) {
        if (std::strcmp(c.entry, entry) == 0) out.push_back(c);
    }
    return out;
}

PF_Err Click(Host& h, int32_t x) {
    EventArgs args;
    args.type = PF_Event_DO_CLICK;
    args.where = {x, 10};
    return h.Event(args);
}

// Which library answers the about box, the logo and the help button, for every combination of the
// two libraries. The utility library's buttons are 40 and 20 pixels wide.
TEST(ShellCompanion, EntriesComeFromTheirLibraries) {
    struct Case {
        unsigned present;
        const char* about_from; // "companion", "utility" or "" (no about box)
        bool buttons;           // logo and help answer clicks
    };
    const Case cases[] = {
        {kWithBoth, "companion", true},
        {kWithCompanion, "companion", false},
        {kWithUtility, "utility", true},
        {kNoCompanions, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "libraries present: " << c.present);
        PluginFolder folder(c.present);
        Host h(folder.plugin());
        ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(h.out_data().my_version, 0x00080600u);
        EXPECT_EQ(static_cast<uint32_t>(h.out_data().out_flags), 0x06008454u);
        EXPECT_EQ(IsLoaded(folder.companion()), (c.present & kWithCompanion) != 0);
        EXPECT_EQ(IsLoaded(folder.utility()), (c.present & kWithUtility) != 0);

        EXPECT_EQ(h.About(), PF_Err_NONE);
        const auto from_companion = CallsNamed(folder.companion(), "AboutDialog");
        const auto from_utility = CallsNamed(folder.utility(), "AboutDialog");
        const std::string about_from = c.about_from;
        ASSERT_EQ(from_companion.size(), about_from == "companion" ? 1u : 0u);
        ASSERT_EQ(from_utility.size(), about_from == "utility" ? 1u : 0u);
        for (const auto* calls : {&from_companion, &from_utility}) {
            for (const CompanionCall& call : *calls) {
                EXPECT_STREQ(call.title, "Tessel 1.0");
                EXPECT_EQ(call.product, 70);
                EXPECT_EQ(call.handle, h.main_window());
                const std::string text = call.text;
                EXPECT_EQ(text.rfind(kAboutPrefix, 0), 0u) << text;
                EXPECT_TRUE(EndsWith(text, kAboutSuffix)) << text;
            }
        }

        // Logo at 48 < h < 88 opens the about box; help at 93 < h < 113 opens the product help.
        EXPECT_EQ(Click(h, 49), PF_Err_NONE);
        EXPECT_EQ(Click(h, 94), PF_Err_NONE);
        const size_t abouts = CallsNamed(folder.companion(), "AboutDialog").size() +
                              CallsNamed(folder.utility(), "AboutDialog").size();
        EXPECT_EQ(abouts, about_from.empty() ? 0u : (c.buttons ? 2u : 1u));
        const auto helps = CallsNamed(folder.utility(), "ShowCRVHelp");
        ASSERT_EQ(helps.size(), c.buttons ? 1u : 0u);
        if (c.buttons) {
            EXPECT_EQ(helps[0].product, 70);
        }
        // The buttons come only from the utility library, never from the companion.
        EXPECT_TRUE(CallsNamed(folder.companion(), "DrawCRVLogo").empty());

        EXPECT_EQ(h.GlobalSetdown(), PF_Err_NONE);
        EXPECT_FALSE(IsLoaded(folder.companion()));
        EXPECT_FALSE(IsLoaded(folder.utility()));
        // Every entry is absent after set-down.
        EXPECT_EQ(h.About(), PF_Err_NONE);
        EXPECT_EQ(Click(h, 49), PF_Err_NONE);
    }
}

TEST(ShellCompanion, AboutOwnerIsAbsentWithoutPlatformData) {
    PluginFolder folder(kWithCompanion);
    Host h(folder.plugin());
    h.SetPlatformDataAvailable(false);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    h.About();
    const auto calls = CallsNamed(folder.companion(), "AboutDialog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, nullptr);
    h.GlobalSetdown();
}

// A second global set-up without a set-down in between releases the first libraries before loading
// again: one set-down then unloads them, and the libraries start afresh.
TEST(ShellCompanion, SecondGlobalSetupReleasesBeforeLoading) {
    PluginFolder folder(kWithBoth);
    Host h(folder.plugin());
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    h.About();
    ASSERT_EQ(CallsOf(folder.companion()).size(), 1u);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(CallsOf(folder.companion()).size(), 0u); // a fresh load keeps no calls
    h.About();
    EXPECT_EQ(CallsOf(folder.companion()).size(), 1u);
    h.GlobalSetdown();
    EXPECT_FALSE(IsLoaded(folder.companion()));
    EXPECT_FALSE(IsLoaded(folder.utility()));
    // A set-down with nothing loaded is harmless.
    EXPECT_EQ(h.GlobalSetdown(), PF_Err_NONE);
}

// The test companion changes the rounding mode and raises divide-by-zero while it loads.
TEST(ShellCompanion, FloatingPointEnvironmentRestoredAfterLoading) {
    PluginFolder folder(kWithBoth);
    Host h(folder.plugin());
    ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
    feraiseexcept(FE_OVERFLOW); // pending before set-up: cleared as well
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    const int rounding = fegetround();
    // Inexact results come from any arithmetic of the host on the way back; the flags of interest
    // are the ones raised on purpose.
    const int pending = fetestexcept(FE_DIVBYZERO | FE_OVERFLOW);
    fesetround(FE_TONEAREST);
    feclearexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(IsLoaded(folder.companion()));
    EXPECT_EQ(rounding, FE_TOWARDZERO);
    EXPECT_EQ(pending, 0);
    h.GlobalSetdown();
}

// Libraries are looked for beside the plug-in's real file, not beside a link to it.
TEST(ShellCompanion, LinkedPluginLoadsBesideItsRealFile) {
    PluginFolder real(kWithCompanion);
    PluginFolder linked(kWithUtility);
    std::filesystem::remove(linked.plugin());
    std::filesystem::create_symlink(real.plugin(), linked.plugin());
    Host h(linked.plugin());
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    EXPECT_TRUE(IsLoaded(real.companion()));
    EXPECT_FALSE(IsLoaded(linked.utility()));
    h.GlobalSetdown();
}

// Our own path must fit the 300-character buffer with its terminator: 299 characters load, 300 load
// nothing.
TEST(ShellCompanion, PathLongerThanTheBufferLoadsNothing) {
    struct Case {
        size_t own_length;
        bool loads;
    };
    const Case cases[] = {{299, true}, {300, false}, {420, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "own path length " << c.own_length);
        // The temporary root's length is known only once it exists: measure it with a first folder.
        const size_t root_length = PluginFolder(kNoCompanions).dir().string().size();
        const size_t tail = std::strlen("/CRVTessel.AEX");
        ASSERT_GT(c.own_length, root_length + tail + 4);
        size_t pad = c.own_length - root_length - tail - 1; // one '/' between root and the padding
        std::string sub;
        while (pad > 0) {
            const size_t part = std::min<size_t>(pad, 200);
            sub += std::string(part, 'p');
            pad -= part;
            if (pad > 0) {
                sub.back() = '/'; // a '/' takes one of the padding characters
            }
        }
        PluginFolder folder(kWithBoth, sub);
        ASSERT_EQ(folder.plugin().size(), c.own_length);
        Host h(folder.plugin());
        ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(IsLoaded(folder.companion()), c.loads);
        EXPECT_EQ(IsLoaded(folder.utility()), c.loads);
        h.GlobalSetdown();
    }
}

} // namespace
} // namespace tessel::testing
