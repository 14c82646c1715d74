// The Info strip through the real plug-in: what a draw event draws, which clicks open the about box
// or the help, where the pointer cursor shows, and which event types reach the strip at all. The
// buttons come from the test utility library, whose widths a test sets.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/desktop.h"
#include "host/host.h"
#include "shell/info_strip.h"
#include "shell/plugin_folder.h"

namespace tessel::testing {
namespace {

using host::DrawLog;
using host::EventArgs;
using host::Host;

constexpr char kTitleLine[] = "Corvane Tessel 1.0";
constexpr char kCreditLine[] = "Figures for motion design by Corvane";
constexpr int32_t kUntouchedCursor = 77; // a value no handler writes

// A plug-in with the libraries asked for, set up and with its parameters registered.
struct Strip {
    PluginFolder folder;
    Host host;
    explicit Strip(unsigned companions) : folder(companions), host(folder.plugin()) {
        EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE);
        host.ClearLogs();
        ClearCalls(folder.utility());
        ClearCalls(folder.companion());
    }
    ~Strip() { host.GlobalSetdown(); }
    std::vector<CompanionCall> utility_calls() const { return CallsOf(folder.utility()); }
};

// Where a click or cursor event happens and for which control.
struct Spot {
    int32_t h, v;
    int32_t index = 1;
    int32_t window = PF_EffectControlsWindowType;
    PF_Rect frame{0, 0, 1000, 24};
    PF_Rect title_frame{0, 0, 120, 24};
};

// Sends a click or cursor event with a record of our own, the cursor field preset so that a handler
// leaving it alone shows.
PF_EventExtra SendPointerEvent(Host& h, PF_EventType type, const Spot& spot) {
    static PF_Context context{};
    context.w_type = spot.window;
    PF_EventExtra e{};
    e.contextH = &context;
    e.e_type = type;
    if (type == PF_Event_DO_CLICK) {
        e.u.do_click.where = {spot.h, spot.v};
        e.u.do_click.num_clicks = 1;
    } else {
        e.u.adjust_cursor.where = {spot.h, spot.v};
        e.u.adjust_cursor.set_cursor = kUntouchedCursor;
    }
    e.effect_win.index = spot.index;
    e.effect_win.current_frame = spot.frame;
    e.effect_win.param_title_frame = spot.title_frame;
    EXPECT_EQ(h.SendRaw(PF_Cmd_EVENT, &h.in_data(), &h.out_data(), nullptr, nullptr, &e), PF_Err_NONE);
    return e;
}

// A draw event through the host's own drawing port, with the update rectangle and flags given.
void SendDraw(Host& h, PF_Rect update, int32_t in_flags, int32_t index = 1,
              int32_t window = PF_EffectControlsWindowType, bool with_drawing = true) {
    // An ignored event hands us a record carrying the host's context and drawing port.
    EventArgs args;
    args.type = PF_Event_IDLE;
    args.window = window;
    args.with_drawing = with_drawing;
    PF_EventExtra e{};
    ASSERT_EQ(h.Event(args, &e), PF_Err_NONE);
    e.e_type = PF_Event_DRAW;
    e.u.draw.update_rect = update;
    e.evt_in_flags = in_flags;
    e.effect_win.index = index;
    ASSERT_EQ(h.SendRaw(PF_Cmd_EVENT, &h.in_data(), &h.out_data(), nullptr, nullptr, &e), PF_Err_NONE);
}

std::string Describe(const DrawLog::TextOut& t) {
    return std::to_string(t.x) + "," + std::to_string(t.y) + " font " + std::to_string(t.font) + " align " +
           std::to_string(t.align) + " \"" + t.text + "\"";
}

// ---- draw -----------------------------------------------------------------------------------------

TEST(ShellInfoStrip, DrawLaysOutButtonsAndText) {
    struct Case {
        unsigned present;
        int32_t logo, help; // widths the utility library reports
        int32_t x0, y0;
        int32_t pixel_x; // x1 = x0 + logo + 5
        int32_t text_x;  // x2 = x1 + help + 5
    };
    const Case cases[] = {
        {kWithBoth, 40, 20, 10, 3, 55, 80},
        {kWithUtility, 40, 20, 0, 0, 45, 70},
        {kWithBoth, 0, 0, 10, 3, 15, 20},
        {kWithCompanion, 40, 20, 10, 3, 15, 20}, // no buttons without the utility library
        {kNoCompanions, 40, 20, 10, 3, 15, 20},
        {kWithUtility, 7, 100, -5, 2, 7, 112},
        // Positions beyond the drawing surface's range stop at its edge instead of wrapping.
        {kWithUtility, INT32_MAX, 5, 10, 3, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "libraries " << c.present << " widths " << c.logo << "/" << c.help
                                          << " origin " << c.x0 << "," << c.y0);
        Strip s(c.present);
        SetButtonWidths(s.folder.utility(), c.logo, c.help);
        s.host.SetBackgroundPixel(0x00123456);
        s.host.draw_log().align = 24; // an alignment of the host's, to be given back
        SendDraw(s.host, PF_Rect{c.x0, c.y0, c.x0 + 1000, c.y0 + 24}, 0);

        const DrawLog& log = s.host.draw_log();
        ASSERT_EQ(log.fonts_created.size(), 1u);
        const PF_FontSpec& f = log.fonts_created[0];
        EXPECT_EQ(f.height, 10);
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.escapement, 0);
        EXPECT_EQ(f.orientation, 0);
        EXPECT_EQ(f.weight, 400);
        EXPECT_EQ(f.italic + f.underline + f.strike_out + f.char_set, 0);
        EXPECT_EQ(f.out_precision + f.clip_precision + f.pitch_and_family, 0);
        EXPECT_EQ(f.quality, 2);
        EXPECT_STREQ(f.face, "ADMUI3Sm");
        EXPECT_EQ(log.selects, (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(log.deletes, (std::vector<int32_t>{1}));
        EXPECT_EQ(log.live_fonts(), 0);
        EXPECT_EQ(log.aligns, (std::vector<uint32_t>{0, 24}));
        EXPECT_EQ(log.get_pixels, (std::vector<std::pair<int32_t, int32_t>>{{c.pixel_x, c.y0}}));
        // The plug-in's two lines come last, after whatever the buttons wrote.
        ASSERT_GE(log.texts.size(), 2u);
        std::vector<std::string> texts;
        for (auto t = log.texts.end() - 2; t != log.texts.end(); ++t) texts.push_back(Describe(*t));
        const std::string at = std::to_string(c.text_x) + ",";
        EXPECT_EQ(texts, (std::vector<std::string>{
                             at + std::to_string(c.y0) + " font 1 align 0 \"" + kTitleLine + "\"",
                             at + std::to_string(c.y0 + 12) + " font 1 align 0 \"" + kCreditLine + "\"",
                         }));

        const auto calls = s.utility_calls();
        if (c.present & kWithUtility) {
            ASSERT_EQ(EntriesOf(calls), (std::vector<std::string>{"DrawCRVLogo", "DrawCRVHelp"}));
            EXPECT_NE(calls[0].handle, nullptr);
            EXPECT_EQ(calls[0].x, c.x0);
            EXPECT_EQ(calls[0].y, c.y0);
            EXPECT_EQ(calls[1].handle, calls[0].handle);
            EXPECT_EQ(calls[1].x, c.pixel_x);
            EXPECT_EQ(calls[1].y, c.y0);
            EXPECT_EQ(calls[1].background, 0x00123456u); // the pixel read beside the logo
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// The utility library draws its buttons through the drawing context the plug-in hands it, the host's
// own: the host records its fills, lines and labels among the plug-in's text, in drawing order, and
// the pixel the plug-in reads beside the logo is the strip's background.
TEST(ShellInfoStrip, ButtonsDrawOnTheHostsContext) {
    Strip s(kWithUtility);
    s.host.SetBackgroundPixel(0x00123456);
    s.host.SetTextColor(0x00E0E0E0);
    s.host.ClearLogs();
    SendDraw(s.host, PF_Rect{10, 3, 1010, 27}, 0);
    const DrawLog& log = s.host.draw_log();

    ASSERT_FALSE(log.shapes.empty());
    const DrawLog::Shape& logo = log.shapes.front();
    EXPECT_EQ(logo.kind, DrawLog::Shape::kFill);
    EXPECT_EQ((std::vector<int32_t>{logo.x0, logo.y0, logo.x1, logo.y1}), (std::vector<int32_t>{10, 3, 50, 25}));
    EXPECT_EQ(logo.order, 0); // the first thing drawn
    const auto help = std::find_if(log.shapes.begin(), log.shapes.end(), [](const DrawLog::Shape& shape) {
        return shape.kind == DrawLog::Shape::kFill && shape.x0 == 55;
    });
    ASSERT_NE(help, log.shapes.end());
    EXPECT_EQ(help->x1, 75);                // 20 wide
    EXPECT_EQ(help->color, 0x00123456u);    // the background the plug-in read beside the logo
    EXPECT_TRUE(std::any_of(log.shapes.begin(), log.shapes.end(),
                            [](const DrawLog::Shape& shape) { return shape.kind == DrawLog::Shape::kLine; }));

    // Labels in the strip's font, the buttons' colour given back before the plug-in writes.
    ASSERT_EQ(log.texts.size(), 4u);
    EXPECT_EQ(log.texts[0].text, "CRV");
    EXPECT_EQ(log.texts[0].font, 1);
    EXPECT_EQ(log.texts[0].color, 0x00FFFFFFu);
    EXPECT_EQ(log.texts[1].text, "?");
    EXPECT_EQ(log.texts[2].text, kTitleLine);
    EXPECT_EQ(log.texts[2].color, 0x00E0E0E0u);
    EXPECT_EQ(log.text_color, 0x00E0E0E0u);
    EXPECT_LT(log.texts[0].order, help->order);
    EXPECT_GT(log.texts[2].order, help->order);
    EXPECT_EQ(log.drawn, int32_t(log.texts.size() + log.shapes.size()));
}

// A draw event draws nothing and asks for nothing when told not to draw, for another window, or
// without a drawing context; for another control it only takes its font in and out again.
TEST(ShellInfoStrip, DrawOnlyForTheStripInTheEffectControls) {
    struct Case {
        const char* what;
        int32_t in_flags, index, window;
        bool with_drawing;
        size_t fonts; // fonts created (and deleted again)
    };
    const Case cases[] = {
        {"no-draw flag", PF_EI_DONT_DRAW, 1, PF_EffectControlsWindowType, true, 0},
        {"no-draw flag among others", PF_EI_DONT_DRAW | 0x10, 1, PF_EffectControlsWindowType, true, 0},
        {"composition window", 0, 1, 1, true, 0},
        {"window type 3", 0, 1, 3, true, 0},
        {"no drawing context", 0, 1, PF_EffectControlsWindowType, false, 0},
        {"index 3", 0, 3, PF_EffectControlsWindowType, true, 1},
        {"index 0", 0, 0, PF_EffectControlsWindowType, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strip s(kWithBoth);
        SendDraw(s.host, PF_Rect{0, 0, 1000, 24}, c.in_flags, c.index, c.window, c.with_drawing);
        const DrawLog& log = s.host.draw_log();
        EXPECT_EQ(log.fonts_created.size(), c.fonts);
        EXPECT_EQ(log.deletes.size(), c.fonts);
        EXPECT_EQ(log.selects.size(), 2 * c.fonts);
        EXPECT_EQ(log.live_fonts(), 0);
        EXPECT_TRUE(log.texts.empty());
        EXPECT_TRUE(log.get_pixels.empty());
        EXPECT_TRUE(log.aligns.empty());
        EXPECT_TRUE(s.utility_calls().empty());
    }
}

// A drawing context that cannot make the font: nothing is selected, drawn or deleted.
TEST(ShellInfoStrip, DrawWithoutFontTouchesNothing) {
    struct Calls {
        int fonts = 0, selects = 0, deletes = 0, texts = 0, pixels = 0, aligns = 0;
    };
    static Calls calls;
    calls = Calls{};
    PF_DrawContext dc{};
    dc.create_font = [](void*, const PF_FontSpec*) -> PF_DrawObject { return ++calls.fonts, nullptr; };
    dc.select_object = [](void*, PF_DrawObject) -> PF_DrawObject { return ++calls.selects, nullptr; };
    dc.delete_object = [](void*, PF_DrawObject) -> int32_t { return ++calls.deletes; };
    dc.set_text_align = [](void*, uint32_t) -> uint32_t { return ++calls.aligns; };
    dc.text_out = [](void*, int32_t, int32_t, const char*, int32_t) -> int32_t { return ++calls.texts; };
    dc.get_pixel = [](void*, int32_t, int32_t) -> PF_ColorRef { return ++calls.pixels; };
    static PF_DrawContext* handed_out = nullptr;
    handed_out = &dc;
    PF_UtilCallbacks utils{};
    utils.get_cgraf_data = [](PF_ProgPtr, void*, int32_t, void* out) -> PF_Err {
        std::memcpy(out, &handed_out, sizeof handed_out);
        return PF_Err_NONE;
    };
    PF_InData in{};
    in.utils = &utils;
    PF_Context context{};
    context.w_type = PF_EffectControlsWindowType;
    PF_EventExtra e{};
    e.contextH = &context;
    e.e_type = PF_Event_DRAW;
    e.effect_win.index = 1;

    InfoStripDraw(&in, nullptr, nullptr, nullptr, &e);
    EXPECT_EQ(calls.fonts, 1);
    EXPECT_EQ(calls.selects + calls.deletes + calls.texts + calls.pixels + calls.aligns, 0);

    // Without a context record or a drawing query nothing is asked at all.
    e.contextH = nullptr;
    InfoStripDraw(&in, nullptr, nullptr, nullptr, &e);
    e.contextH = &context;
    utils.get_cgraf_data = nullptr;
    InfoStripDraw(&in, nullptr, nullptr, nullptr, &e);
    InfoStripDraw(nullptr, nullptr, nullptr, nullptr, &e);
    InfoStripDraw(&in, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(calls.fonts, 1);
}

// ---- click ----------------------------------------------------------------------------------------

TEST(ShellInfoStrip, ClickRanges) {
    struct Case {
        int32_t logo, help;
        Spot spot;
        const char* opens; // "about", "help" or ""
    };
    const Case cases[] = {
        {40, 20, {48, 10}, ""},
        {40, 20, {49, 10}, "about"},
        {40, 20, {87, 10}, "about"},
        {40, 20, {88, 10}, ""}, // 48 + wL
        {40, 20, {90, 10}, ""}, // the gap 88..93
        {40, 20, {93, 10}, ""}, // 53 + wL
        {40, 20, {94, 10}, "help"},
        {40, 20, {112, 10}, "help"},
        {40, 20, {113, 10}, ""},
        {2, 20, {49, 10}, "about"},
        {1, 20, {49, 10}, ""},
        {0, 0, {49, 10}, ""},
        {INT32_MAX, INT32_MAX, {INT32_MAX - 1, 10}, "about"}, // no overflow in the ranges
        {40, 20, {49, 9, 1, PF_EffectControlsWindowType, {0, 10, 1000, 34}}, ""},  // above the frame
        {40, 20, {49, 10, 1, PF_EffectControlsWindowType, {0, 10, 1000, 34}}, "about"},
        {40, 20, {94, 10, 1, PF_EffectControlsWindowType, {95, 0, 1095, 24}}, ""},  // left of the frame
        {40, 20, {95, 10, 1, PF_EffectControlsWindowType, {95, 0, 1095, 24}}, "help"},
        {40, 20, {49, 10, 4}, ""},
        {40, 20, {49, 10, 1, 1}, ""},
        {40, 20, {94, 10, 1, 3}, ""},
    };
    Strip s(kWithUtility);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "widths " << c.logo << "/" << c.help << " at " << c.spot.h << ","
                                          << c.spot.v << " index " << c.spot.index << " window "
                                          << c.spot.window);
        SetButtonWidths(s.folder.utility(), c.logo, c.help);
        ClearCalls(s.folder.utility());
        const uint64_t seen = host::DesktopRequestCount();
        SendPointerEvent(s.host, PF_Event_DO_CLICK, c.spot);
        // What the library opened reaches the host's desktop: the about box owned by its main window.
        std::vector<std::string> shown;
        for (const host::DesktopRequest& r : host::DesktopRequestsSince(seen)) {
            if (r.kind == host::DesktopRequest::kHelp) {
                shown.push_back("help");
                EXPECT_EQ(r.product, 70);
            } else {
                shown.push_back("about");
                EXPECT_EQ(r.owner, s.host.main_window());
                EXPECT_EQ(r.title, "Tessel 1.0");
            }
        }
        std::vector<std::string> opened;
        for (const CompanionCall& call : s.utility_calls()) {
            if (std::strcmp(call.entry, "AboutDialog") == 0) opened.push_back("about");
            if (std::strcmp(call.entry, "ShowCRVHelp") == 0) opened.push_back("help");
            // Width queries draw nothing: no context, at 0, 0, and the help asks with its own colour.
            if (std::strcmp(call.entry, "DrawCRVLogo") == 0 || std::strcmp(call.entry, "DrawCRVHelp") == 0) {
                EXPECT_EQ(call.handle, nullptr);
                EXPECT_EQ(call.x, 0);
                EXPECT_EQ(call.y, 0);
            }
            if (std::strcmp(call.entry, "DrawCRVHelp") == 0) {
                EXPECT_EQ(call.background, 0x8000000Fu);
            }
        }
        const std::string opens = c.opens;
        EXPECT_EQ(opened, opens.empty() ? std::vector<std::string>{} : std::vector<std::string>{opens});
        EXPECT_EQ(shown, opened);
    }
}

// ---- cursor ---------------------------------------------------------------------------------------

TEST(ShellInfoStrip, CursorRanges) {
    struct Case {
        int32_t logo, help;
        Spot spot;
        int32_t cursor; // 23 pointer, 0 host's choice, kUntouchedCursor left alone
    };
    const int32_t E = PF_EffectControlsWindowType;
    const PF_Rect frame{0, 0, 1000, 24};
    const PF_Rect title{0, 0, 120, 24};
    const Case cases[] = {
        {40, 20, {49, 18}, 23},
        {40, 20, {49, 17}, 0}, // needs 18 below the title frame's top
        {40, 20, {48, 20}, 0},
        {40, 20, {87, 20}, 23},
        {40, 20, {88, 20}, 0},
        {40, 20, {93, 20}, 0},
        {40, 20, {94, 20}, 23},
        {40, 20, {112, 20}, 23},
        {40, 20, {113, 20}, 0},
        {0, 0, {49, 20}, 0},
        {40, 20, {49, 27, 1, E, frame, {0, 10, 120, 34}}, 0},
        {40, 20, {49, 28, 1, E, frame, {0, 10, 120, 34}}, 23},
        {40, 20, {49, 18, 1, E, {50, 0, 1050, 24}, title}, 0}, // left of the control
        {40, 20, {50, 18, 1, E, {50, 0, 1050, 24}, title}, 23},
        {40, 20, {49, 20, 4}, 0},
        {40, 20, {49, 20, 0}, 0},
        {40, 20, {49, 20, 1, 1}, kUntouchedCursor},
        {40, 20, {49, 20, 1, 3}, kUntouchedCursor},
        {40, 20, {500, 20, 1, 0}, kUntouchedCursor},
    };
    Strip s(kWithUtility);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "widths " << c.logo << "/" << c.help << " at " << c.spot.h << ","
                                          << c.spot.v << " index " << c.spot.index << " window "
                                          << c.spot.window);
        SetButtonWidths(s.folder.utility(), c.logo, c.help);
        const PF_EventExtra e = SendPointerEvent(s.host, PF_Event_ADJUST_CURSOR, c.spot);
        EXPECT_EQ(e.u.adjust_cursor.set_cursor, c.cursor);
    }
    // Pointing opens nothing.
    for (const CompanionCall& call : s.utility_calls()) {
        EXPECT_STRNE(call.entry, "AboutDialog");
        EXPECT_STRNE(call.entry, "ShowCRVHelp");
    }
}

// ---- routing --------------------------------------------------------------------------------------

// Clicks, draws and cursor queries reach the strip; every other event type is ignored. Each event is
// aimed at the logo, where any handler would ask the utility library for the logo's width.
TEST(ShellInfoStrip, EventRoutingByType) {
    struct Case {
        PF_EventType type;
        bool handled;
    };
    const Case cases[] = {
        {0, false}, {1, false}, {2, true}, {3, false}, {4, true},
        {5, false}, {6, false}, {7, false}, {8, false}, {9, true}, {10, false}, {-1, false},
    };
    Strip s(kWithUtility);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "event type " << c.type);
        s.host.ClearLogs();
        s.host.draw_log() = DrawLog{};
        ClearCalls(s.folder.utility());
        EventArgs args;
        args.type = c.type;
        args.where = {49, 20};
        PF_EventExtra out{};
        EXPECT_EQ(s.host.Event(args, &out), PF_Err_NONE);
        EXPECT_EQ(out.evt_out_flags, 0);
        const bool reached = !s.utility_calls().empty() || !s.host.draw_log().fonts_created.empty();
        EXPECT_EQ(reached, c.handled);
    }
}

} // namespace
} // namespace tessel::testing
