// Platform data and the recording drawing context of PF_Cmd_EVENT.
#include <cstring>

#include "host/host_state.h"

namespace tessel::host {
namespace {

// Fonts are handed out as small fake object values: the stock font, then font k as kStock + k.
constexpr uintptr_t kStockFont = 0x1000;

// Font k is the k-th created, numbered from 1, with 0 the stock font.
PF_DrawObject FontObject(int32_t k) { return reinterpret_cast<PF_DrawObject>(kStockFont + uintptr_t(k)); }

// The font number of an object, or -1 when the object is no font this context made.
int32_t FontNumber(const Host::State& s, PF_DrawObject obj) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(obj);
    // After two CreateFont calls only kStockFont to kStockFont + 2 map to numbers 0 to 2; anything
    // else gives -1.
    if (v < kStockFont || v > kStockFont + s.draw.fonts_created.size()) return -1;
    return int32_t(v - kStockFont);
}

// The refcon is the DrawPort linked in InstallDrawingCallbacks; a null refcon makes each callback
// return null or 0.
Host::State* Owner(void* refcon) { return refcon ? static_cast<DrawPort*>(refcon)->owner : nullptr; }

PF_DrawObject CreateFont(void* refcon, const PF_FontSpec* font_request) {
    Host::State* s = Owner(refcon);
    if (!s || !font_request) return nullptr;
    s->draw.fonts_created.push_back(*font_request);
    // The size after the push is the new font's number, matching FontNumber.
    return FontObject(int32_t(s->draw.fonts_created.size()));
}

PF_DrawObject SelectObject(void* refcon, PF_DrawObject obj) {
    Host::State* s = Owner(refcon);
    if (!s) return nullptr;
    const int32_t k = FontNumber(*s, obj);
    if (k < 0) return nullptr;
    // The previous selection comes back as an object value the caller can select again.
    const PF_DrawObject previous = FontObject(s->draw.selected_font);
    s->draw.selects.push_back(k);
    s->draw.selected_font = k;
    return previous;
}

int32_t DeleteObject(void* refcon, PF_DrawObject obj) {
    Host::State* s = Owner(refcon);
    if (!s) return 0;
    const int32_t k = FontNumber(*s, obj);
    if (k < 1) return 0; // the stock font is never deleted
    // Deletion is only logged; the font keeps its number and can still be selected.
    s->draw.deletes.push_back(k);
    return 1;
}

uint32_t SetTextAlign(void* refcon, uint32_t align) {
    Host::State* s = Owner(refcon);
    if (!s) return 0;
    const uint32_t previous = s->draw.align;
    s->draw.aligns.push_back(align);
    s->draw.align = align;
    return previous;
}

int32_t TextOut(void* refcon, int32_t x, int32_t y, const char* text, int32_t length) {
    Host::State* s = Owner(refcon);
    if (!s || !text || length < 0) return 0;
    // Each text keeps the font, alignment and colour in effect and a drawn number shared with
    // shapes, so the order of texts and shapes can be rebuilt; length, not a terminator, bounds
    // the string.
    s->draw.texts.push_back({x, y, std::string(text, size_t(length)), s->draw.selected_font, s->draw.align,
                             s->draw.text_color, s->draw.drawn++});
    return 1;
}

// The colour of the last fill over the pixel, else the host's background.
PF_ColorRef GetPixel(void* refcon, int32_t x, int32_t y) {
    Host::State* s = Owner(refcon);
    if (!s) return 0;
    s->draw.get_pixels.emplace_back(x, y);
    // Newest first, so the latest covering fill wins; lines are ignored and the right and bottom
    // edges lie outside.
    for (auto shape = s->draw.shapes.rbegin(); shape != s->draw.shapes.rend(); ++shape) {
        if (shape->kind == DrawLog::Shape::kFill && shape->x0 <= x && x < shape->x1 && shape->y0 <= y &&
            y < shape->y1) {
            return shape->color;
        }
    }
    return s->background;
}

PF_ColorRef SetTextColor(void* refcon, PF_ColorRef color) {
    Host::State* s = Owner(refcon);
    if (!s) return 0;
    const PF_ColorRef previous = s->draw.text_color;
    // Colour changes are not logged; they only affect later TextOut records.
    s->draw.text_color = color;
    return previous;
}

int32_t FillRect(void* refcon, const PF_Rect* rect, PF_ColorRef color) {
    Host::State* s = Owner(refcon);
    if (!s || !rect) return 0;
    // An empty or inverted rectangle still reports success but records nothing and takes no drawn
    // number.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 1; // nothing to paint
    s->draw.shapes.push_back(
        {DrawLog::Shape::kFill, rect->left, rect->top, rect->right, rect->bottom, color, s->draw.drawn++});
    return 1;
}

int32_t Line(void* refcon, int32_t x0, int32_t y0, int32_t x1, int32_t y1, PF_ColorRef color) {
    Host::State* s = Owner(refcon);
    if (!s) return 0;
    s->draw.shapes.push_back({DrawLog::Shape::kLine, x0, y0, x1, y1, color, s->draw.drawn++});
    return 1;
}

PF_Err GetPlatformData(PF_ProgPtr ref, int32_t which, void* data) {
    Host::State* s = StateOf(ref);
    // Only the main-window query is served, and only while platform_available is set.
    if (!s || !data || which != PF_PlatData_MAIN_WND || !s->platform_available) return PF_Err_BAD_CALLBACK_PARAM;
    void* window = &s->main_window_object;
    // The answer is the address of main_window_object, copied as a pointer value because data is
    // untyped.
    std::memcpy(data, &window, sizeof window);
    return PF_Err_NONE;
}

PF_Err GetCGrafData(PF_ProgPtr ref, void* cgrafptr, int32_t which, void* data) {
    Host::State* s = StateOf(ref);
    // Only this host's own port is accepted as cgrafptr.
    if (!s || !data || which != PF_CGrafData_DC || cgrafptr != &s->port) return PF_Err_BAD_CALLBACK_PARAM;
    PF_DrawContext* dc = &s->port.dc;
    std::memcpy(data, &dc, sizeof dc);
    return PF_Err_NONE;
}

} // namespace

// The links set here, port to state and refcon to port, are what Owner follows, so the drawing
// callbacks work only after this runs.
void InstallDrawingCallbacks(Host::State& s) {
    s.utils.get_platform_data = GetPlatformData;
    s.utils.get_cgraf_data = GetCGrafData;
    s.port.owner = &s;
    s.port.dc.refcon = &s.port;
    s.port.dc.create_font = CreateFont;
    s.port.dc.select_object = SelectObject;
    s.port.dc.delete_object = DeleteObject;
    s.port.dc.set_text_align = SetTextAlign;
    s.port.dc.text_out = TextOut;
    s.port.dc.get_pixel = GetPixel;
    s.port.dc.set_text_color = SetTextColor;
    s.port.dc.fill_rect = FillRect;
    s.port.dc.line = Line;
}

} // namespace tessel::host
