/* A test stand-in for the maker's utility library, ZQLUtils.dll: about box, logo and help buttons and
   the product help, each recording its call. The buttons report the widths a test set (40 and 20 by
   default), with or without a drawing context; given one, they draw themselves through the host's
   drawing context (the device context's stand-in here), as the maker's library draws through the
   device context it is given. */
#include <stdint.h>
#include <string.h>

#include "call_record.h"
#include "hostapi/pf_events.h"

#define EXPORT __attribute__((visibility("default")))

static CompanionCall NewCall(const char* entry) {
    CompanionCall call;
    memset(&call, 0, sizeof(call));
    RecordText(call.entry, sizeof(call.entry), entry);
    return call;
}

EXPORT int32_t AboutDialog(void* owner, const char* title, const char* text, int32_t product) {
    CompanionCall call = NewCall("AboutDialog");
    call.handle = owner;
    call.product = product;
    RecordText(call.title, sizeof(call.title), title);
    RecordText(call.text, sizeof(call.text), text);
    RecordCall(&call);
    ShowMessageBox(owner, title, text);
    return 0;
}

/* ---- drawing ---------------------------------------------------------------------------------- */

enum { kButtonHeight = 22 };
static const PF_ColorRef kLogoFace = 0x00803A1E;   /* 0x00BBGGRR: a deep blue */
static const PF_ColorRef kLogoMark = 0x0040C8F0;   /* amber */
static const PF_ColorRef kLabelColour = 0x00FFFFFF;
static const PF_ColorRef kHelpRing = 0x00C0C0C0;

/* Ends past the surface's range stop at its edge. */
static int32_t Clamp(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

static void Fill(PF_DrawContext* dc, int32_t left, int32_t top, int64_t right, int64_t bottom, PF_ColorRef c) {
    if (!dc->fill_rect) return;
    PF_Rect r = {left, top, Clamp(right), Clamp(bottom)};
    dc->fill_rect(dc->refcon, &r, c);
}

static void Line(PF_DrawContext* dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, PF_ColorRef c) {
    if (dc->line) dc->line(dc->refcon, Clamp(x0), Clamp(y0), Clamp(x1), Clamp(y1), c);
}

/* Text in the font the caller selected, in `colour`; the context's text colour is given back. */
static void Label(PF_DrawContext* dc, int64_t x, int64_t y, const char* text, PF_ColorRef colour) {
    if (!dc->text_out || !dc->set_text_color) return;
    const PF_ColorRef previous = dc->set_text_color(dc->refcon, colour);
    dc->text_out(dc->refcon, Clamp(x), Clamp(y), text, (int32_t)strlen(text));
    dc->set_text_color(dc->refcon, previous);
}

/* The logo: a plate with a row of triangles (a tessellation) and the maker's initials. */
static void DrawLogo(PF_DrawContext* dc, int32_t x, int32_t y, int32_t width) {
    const int64_t right = (int64_t)x + width, bottom = (int64_t)y + kButtonHeight;
    Fill(dc, x, y, right, bottom, kLogoFace);
    for (int64_t tx = x + 2; tx + 8 <= right - 2 && tx < (int64_t)x + 18; tx += 8) {
        Line(dc, tx, bottom - 3, tx + 4, bottom - 9, kLogoMark);
        Line(dc, tx + 4, bottom - 9, tx + 8, bottom - 3, kLogoMark);
        Line(dc, tx, bottom - 3, tx + 8, bottom - 3, kLogoMark);
    }
    Label(dc, (int64_t)x + 3, (int64_t)y + 1, "CRV", kLabelColour);
}

/* The help button: a ringed square on the strip's own background with a question mark. */
static void DrawHelp(PF_DrawContext* dc, int32_t x, int32_t y, int32_t width, PF_ColorRef background) {
    const int64_t right = (int64_t)x + width, bottom = (int64_t)y + kButtonHeight;
    Fill(dc, x, y, right, bottom, background);
    Line(dc, x, y, right - 1, y, kHelpRing);
    Line(dc, right - 1, y, right - 1, bottom - 1, kHelpRing);
    Line(dc, right - 1, bottom - 1, x, bottom - 1, kHelpRing);
    Line(dc, x, bottom - 1, x, y, kHelpRing);
    Label(dc, (int64_t)x + width / 2 - 3, (int64_t)y + 5, "?", kHelpRing);
}

/* ---- entries ---------------------------------------------------------------------------------- */

EXPORT int32_t DrawCRVLogo(void* dc, int32_t x, int32_t y) {
    CompanionCall call = NewCall("DrawCRVLogo");
    call.handle = dc;
    call.x = x;
    call.y = y;
    RecordCall(&call);
    const int32_t width = LogoWidthSetting();
    if (dc && width > 0) DrawLogo((PF_DrawContext*)dc, x, y, width);
    return width;
}

EXPORT int32_t DrawCRVHelp(void* dc, int32_t x, int32_t y, uint32_t background) {
    CompanionCall call = NewCall("DrawCRVHelp");
    call.handle = dc;
    call.x = x;
    call.y = y;
    call.background = background;
    RecordCall(&call);
    const int32_t width = HelpWidthSetting();
    if (dc && width > 0) DrawHelp((PF_DrawContext*)dc, x, y, width, background);
    return width;
}

EXPORT int32_t ShowCRVHelp(int32_t product) {
    CompanionCall call = NewCall("ShowCRVHelp");
    call.product = product;
    RecordCall(&call);
    OpenProductHelp(product);
    return 0;
}
