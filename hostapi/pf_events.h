// Events of the custom control (PF_Cmd_EVENT) and the small drawing-context table through which
// the host lets a plug-in draw into a control.
//
// The extra record of PF_Cmd_EVENT is a PF_EventExtra. Fields are valid as follows:
// - contextH, e_type, effect_win and evt_in_flags for every event;
// - u.draw for PF_Event_DRAW, u.do_click for PF_Event_DO_CLICK, u.adjust_cursor for
//   PF_Event_ADJUST_CURSOR (set_cursor is written by the plug-in).
#pragma once

#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_EventType;
enum {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_KEYDOWN = 8,
    PF_Event_ADJUST_CURSOR = 9,
};

typedef int32_t PF_WindowType;
// Window types of PF_Context.w_type. (Event targets at registration use PF_CustomEFlag_* instead.)
enum { PF_Window_NONE = 0, PF_Window_COMP = 1, PF_Window_EFFECT = 2, PF_Window_LAYER = 3 };
enum { PF_EffectControlsWindowType = PF_Window_EFFECT };

// A window context: which window and its drawing port.
typedef struct PF_Context {
    uint32_t magic;
    PF_WindowType w_type; // 2 = effect controls window
    void* cgrafptr;       // the drawing port, handed to get_cgraf_data
} PF_Context;
typedef PF_Context* PF_ContextH;

typedef int32_t PF_CursorType;
enum { PF_Cursor_HOST_PICKS = 0, PF_Cursor_FINGER_POINTER = 23 };

enum { PF_EI_DONT_DRAW = 1 << 0 };

typedef struct PF_DrawEvent {
    PF_Rect update_rect;
    int32_t depth;
} PF_DrawEvent;

typedef struct PF_DoClickEvent {
    uint32_t when;
    PF_Point screen_point;
    PF_Point where; // h, v in the window
    int32_t num_clicks;
} PF_DoClickEvent;

typedef struct PF_AdjustCursorEvent {
    PF_Point screen_point;
    PF_Point where;
    PF_CursorType set_cursor; // output: 0 lets the host choose
} PF_AdjustCursorEvent;

typedef union PF_EventUnion {
    PF_DrawEvent draw;
    PF_DoClickEvent do_click;
    PF_AdjustCursorEvent adjust_cursor;
} PF_EventUnion;

// Where the event's control sits in the effect controls window.
typedef struct PF_EffectWindowInfo {
    int32_t index;            // parameter index of the control
    PF_Rect area;
    PF_Rect current_frame;    // the control's frame
    PF_Rect param_title_frame; // the parameter title's frame
    int32_t horiz_offset;
} PF_EffectWindowInfo;

typedef struct PF_EventExtra {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    int32_t evt_in_flags;  // PF_EI_*
    int32_t evt_out_flags; // not set by Tessel
} PF_EventExtra;

// ---- drawing context ----------------------------------------------------------------------------

// A font request, in the units of the drawing surface.
typedef struct PF_FontSpec {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strike_out, char_set;
    uint8_t out_precision, clip_precision, quality, pitch_and_family;
    char face[32];
} PF_FontSpec;

typedef void* PF_DrawObject; // font or other selectable object
typedef uint32_t PF_ColorRef; // 0x00BBGGRR

enum { PF_TA_LEFT = 0, PF_TA_TOP = 0, PF_TA_NOUPDATECP = 0 };

// The drawing context a host hands out for a control's drawing port. `refcon` belongs to the host.
// It stands in for the platform's device context where there is none: the plug-in draws its text
// through it, and so do the companion libraries the plug-in hands it to (they draw their buttons with
// the shape calls). Coordinates are the port's pixels; a rectangle covers left <= x < right and
// top <= y < bottom. A caller checks each entry it uses: a host may leave any of them null.
typedef struct PF_DrawContext {
    void* refcon;
    PF_DrawObject (*create_font)(void* refcon, const PF_FontSpec* font_request); // null on failure
    PF_DrawObject (*select_object)(void* refcon, PF_DrawObject obj);    // returns the previous one
    int32_t (*delete_object)(void* refcon, PF_DrawObject obj);
    uint32_t (*set_text_align)(void* refcon, uint32_t align); // returns the previous alignment
    int32_t (*text_out)(void* refcon, int32_t x, int32_t y, const char* text, int32_t length);
    PF_ColorRef (*get_pixel)(void* refcon, int32_t x, int32_t y);
    // The colour text_out writes in; returns the previous one.
    PF_ColorRef (*set_text_color)(void* refcon, PF_ColorRef color);
    // Paints the rectangle in one colour.
    int32_t (*fill_rect)(void* refcon, const PF_Rect* rect, PF_ColorRef color);
    // Draws a one-pixel line from (x0, y0) to (x1, y1), both ends included.
    int32_t (*line)(void* refcon, int32_t x0, int32_t y0, int32_t x1, int32_t y1, PF_ColorRef color);
} PF_DrawContext;

#ifdef __cplusplus
}
#endif
