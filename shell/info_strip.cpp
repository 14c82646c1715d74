#include "shell/info_strip.h"

#include <cstdint>
#include <cstring>

#include "core/param_indices.h"
#include "shell/module_state.h"
#include "shell/platform.h"

namespace tessel {

namespace {

// ---- constants ------------------------------------------------------------------------------------

constexpr const char kTitleLine[] = "Corvane Tessel 1.0";
constexpr const char kCreditLine[] = "Figures for motion design by Corvane";

constexpr int32_t kButtonGap = 5;       // pixels between logo, help button and text
constexpr int32_t kLineSpacing = 12;    // from the title line to the credit line
constexpr int64_t kLogoLeft = 48;       // the logo's range is kLogoLeft < h < kLogoLeft + wL
constexpr int64_t kCursorTitleGap = 18; // the pointer needs this much room below the title frame's top

// The strip's font: a small UI face at proof quality.
constexpr int32_t kFontHeight = 10;
constexpr int32_t kFontWeight = 400;
constexpr uint8_t kFontQuality = 2;
constexpr const char kFontFace[] = "ADMUI3Sm";

// ---- helpers --------------------------------------------------------------------------------------

// Positions from a library's widths are summed in 64 bits and kept within the drawing surface's range,
// so no width can overflow them.
int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool ForEffectControls(const PF_EventExtra* event) {
    return event && event->contextH && event->contextH->w_type == PF_EffectControlsWindowType;
}

// Widths the buttons report without drawing; 0 without the library.
int64_t LogoWidth() {
    const DrawCRVLogoFn draw_logo = Module().draw_logo;
    return draw_logo ? draw_logo(nullptr, 0, 0) : 0;
}
int64_t HelpWidth() {
    const DrawCRVHelpFn draw_help = Module().draw_help;
    return draw_help ? draw_help(nullptr, 0, 0, kHelpWidthQueryBackground) : 0;
}

// Button ranges exclude both ends.
bool InLogo(int64_t h, int64_t logo_width) { return kLogoLeft < h && h < kLogoLeft + logo_width; }
bool InHelp(int64_t h, int64_t logo_width, int64_t help_width) {
    const int64_t left = kLogoLeft + kButtonGap + logo_width;
    return left < h && h < left + help_width;
}

// The drawing surface of the event's port; null when the host gives none or one the strip cannot use.
void* DrawingSurface(const PF_InData* in_data, const PF_EventExtra* event) {
    if (!in_data || !in_data->utils || !in_data->utils->get_cgraf_data || !event->contextH) return nullptr;
    void* answer = nullptr;
    if (in_data->utils->get_cgraf_data(in_data->effect_ref, event->contextH->cgrafptr, PF_CGrafData_DC,
                                       &answer) != PF_Err_NONE) {
        return nullptr;
    }
    return platform::DrawingSurface(answer);
}

PF_FontSpec StripFont() {
    PF_FontSpec font_request{};
    font_request.height = kFontHeight;
    font_request.weight = kFontWeight;
    font_request.quality = kFontQuality;
    static_assert(sizeof(kFontFace) <= sizeof(font_request.face), "font face fits the request");
    memcpy(font_request.face, kFontFace, sizeof(kFontFace));
    return font_request;
}

void DrawStrip(void* dc, int32_t x0, int32_t y0) {
    const DrawCRVLogoFn draw_logo = Module().draw_logo;
    const DrawCRVHelpFn draw_help = Module().draw_help;

    const int64_t logo_width = draw_logo ? draw_logo(dc, x0, y0) : 0;
    const int32_t x1 = ClampToInt32(int64_t{x0} + logo_width + kButtonGap);
    // The help button paints its own background in the colour the strip has beside the logo.
    const PF_ColorRef background = platform::PixelColour(dc, x1, y0);
    const int64_t help_width = draw_help ? draw_help(dc, x1, y0, background) : 0;
    const int32_t x2 = ClampToInt32(int64_t{x1} + help_width + kButtonGap);

    const uint32_t old_align = platform::SetTextAlignment(dc, PF_TA_LEFT | PF_TA_TOP | PF_TA_NOUPDATECP);
    platform::WriteText(dc, x2, y0, kTitleLine, static_cast<int32_t>(sizeof(kTitleLine) - 1));
    platform::WriteText(dc, x2, ClampToInt32(int64_t{y0} + kLineSpacing), kCreditLine,
                 static_cast<int32_t>(sizeof(kCreditLine) - 1));
    platform::SetTextAlignment(dc, old_align);
}

} // namespace

// ---- event handlers -------------------------------------------------------------------------------

void InfoStripDraw(PF_InData* in_data, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra* event) {
    if (!event || (event->evt_in_flags & PF_EI_DONT_DRAW)) return;
    void* dc = DrawingSurface(in_data, event);
    if (!ForEffectControls(event) || !dc) return;

    const PF_FontSpec font_request = StripFont();
    const PF_DrawObject font = platform::CreateStripFont(dc, font_request);
    if (!font) return;
    const PF_DrawObject previous_font = platform::SelectDrawObject(dc, font);

    if (event->effect_win.index == kParamInfo) {
        DrawStrip(dc, event->u.draw.update_rect.left, event->u.draw.update_rect.top);
    }

    platform::SelectDrawObject(dc, previous_font);
    platform::DeleteDrawObject(dc, font);
}

void InfoStripClick(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra* event) {
    if (!ForEffectControls(event)) return;
    const PF_Point where = event->u.do_click.where;
    const PF_Rect& frame = event->effect_win.current_frame;
    if (event->effect_win.index != kParamInfo || where.v < frame.top || where.h < frame.left) return;

    const int64_t logo_width = LogoWidth();
    if (InLogo(where.h, logo_width)) ShowAboutBox();
    const int64_t help_width = HelpWidth();
    if (InHelp(where.h, logo_width, help_width)) {
        const ShowCRVHelpFn show_help = Module().show_help;
        if (show_help) show_help(kProductNumber);
    }
}

void InfoStripCursor(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra* event) {
    if (!ForEffectControls(event)) return;
    PF_AdjustCursorEvent& cursor = event->u.adjust_cursor;
    cursor.set_cursor = PF_Cursor_HOST_PICKS;

    const int64_t h = cursor.where.h;
    const int64_t below_title = int64_t{cursor.where.v} - event->effect_win.param_title_frame.top;
    if (event->effect_win.index != kParamInfo || below_title < kCursorTitleGap ||
        h < event->effect_win.current_frame.left) {
        return;
    }
    const int64_t logo_width = LogoWidth();
    const int64_t help_width = HelpWidth();
    if (InLogo(h, logo_width) || InHelp(h, logo_width, help_width)) cursor.set_cursor = PF_Cursor_FINGER_POINTER;
}

} // namespace tessel
