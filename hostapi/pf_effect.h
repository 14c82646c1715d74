// The host's effect plug-in interface, as Tessel and its hosts see it.
//
// This is the contract between the plug-in library and any host that loads it: the command codes,
// the input and output records, parameter records, worlds and pixels, the callback and utility
// tables. Everything is plain C-compatible data; both sides compile against it and neither side's
// internals appear here. Names follow the host's own spelling.
//
// Ownership and threading, for every command:
// - The host owns every record passed to `main`, every parameter record, layer and world. The plug-in
//   reads them during the command and keeps no pointer to them after it returns.
// - A world obtained with `new_world` and a handle obtained with `host_new_handle` belong to the
//   plug-in until it gives them back with `dispose_world` / `host_dispose_handle`.
// - A layer checked out with `checkout_param` stays valid until `checkin_param`.
// - The host sends one command at a time to one effect instance, but may render different frames of
//   different instances on several threads; the plug-in keeps all render state in the call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- basic types ------------------------------------------------------------------------------

typedef int32_t PF_Err;   // 0 means no error
typedef int32_t PF_Fixed; // signed 16.16 fixed point: value / 65536
typedef void* PF_Handle;  // host memory handle

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512, // a record the command needs is missing or inconsistent
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};

// Opaque reference to one effect instance, passed back to every host callback.
typedef struct PF_ProgressInfo* PF_ProgPtr;

// ---- commands ---------------------------------------------------------------------------------

typedef int32_t PF_Cmd;
enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_NUM_CMDS = 16,
};

// ---- pixels and worlds -----------------------------------------------------------------------

// 8-bit pixel, channels 0..255, straight (not premultiplied) colour.
typedef struct PF_Pixel {
    uint8_t alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

// 16-bit pixel, channels 0..32768, straight colour.
typedef struct PF_Pixel16 {
    uint16_t alpha, red, green, blue;
} PF_Pixel16;

enum { PF_MAX_CHAN8 = 255, PF_MAX_CHAN16 = 32768 };

typedef struct PF_Point {
    int32_t h, v;
} PF_Point;

typedef struct PF_LRect {
    int32_t left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

typedef struct PF_RationalScale {
    int32_t num;  // signed numerator
    uint32_t den; // unsigned denominator
} PF_RationalScale;

// World flags.
enum {
    PF_WorldFlag_DEEP = 1 << 0, // 16-bit pixels
    PF_WorldFlag_WRITEABLE = 1 << 1,
};
// Flags of `new_world`.
enum {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,
    PF_NewWorldFlag_DEEP_PIXELS = 1 << 1,
};

// A frame of pixels: the input layer, the output frame, a texture layer or a scratch world.
// Row y starts at data + y * rowbytes; rowbytes may exceed width * pixel size.
typedef struct PF_EffectWorld {
    uint32_t world_flags; // PF_WorldFlag_*
    void* data;           // pixel data, null when the layer has none
    int32_t rowbytes;     // bytes from one row to the next
    int32_t width, height;
    PF_LRect extent_hint; // the part the host needs (hint only)
    int32_t pix_aspect_num, pix_aspect_den;
    void* platform_ref; // host's own bookkeeping; the plug-in never touches it
} PF_EffectWorld;
typedef PF_EffectWorld PF_LayerDef;
typedef PF_EffectWorld PF_World;

// ---- parameters -------------------------------------------------------------------------------

typedef int32_t PF_ParamType;
enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_NO_DATA = 9,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
};

typedef int32_t PF_ParamFlags;
enum {
    PF_ParamFlag_COLLAPSE_TWIRLY = 0x20,
    PF_ParamFlag_SUPERVISE = 0x40,
};

typedef int32_t PF_ParamUIFlags;
enum {
    PF_PUI_TOPIC = 1 << 0,
    PF_PUI_CONTROL = 1 << 1,
    PF_PUI_DISABLED = 1 << 5, // 0x20: greyed out
};

enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31 };

enum { PF_LayerDefault_NONE = 0, PF_LayerDefault_MYSELF = -1 };

// Value parts of the parameter types. `dephault` is the default as registered.
typedef struct PF_LayerParam {
    PF_LayerDef ld;   // the layer's pixels while checked out (input layer: always)
    int32_t dephault; // PF_LayerDefault_*
    int32_t layer_id; // host's layer identifier, 0 = none
} PF_LayerParam;

typedef struct PF_SliderDef {
    int32_t value;
    int32_t valid_min, valid_max;
    int32_t slider_min, slider_max;
    int32_t dephault;
} PF_SliderDef;

typedef struct PF_FixedSliderDef {
    PF_Fixed value;
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    int16_t precision;     // decimals shown
    int16_t display_flags; // 0: plain number
} PF_FixedSliderDef;

typedef struct PF_AngleDef {
    PF_Fixed value; // degrees, 16.16
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max; // 0 and 0: unlimited
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
    int32_t value; // 0 or 1
    int32_t dephault;
    const char* u_name; // text beside the box
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault; // red, green, blue given at registration
} PF_ColorDef;

typedef struct PF_PointDef {
    PF_Fixed x_value, y_value; // layer pixels, 16.16
    PF_Fixed x_dephault, y_dephault; // at registration: percent of the layer's size, 16.16
    int32_t restrict_bounds;
} PF_PointDef;

typedef struct PF_PopupDef {
    int32_t value; // 1-based item number; divider items count
    int16_t num_choices;
    int16_t dephault;
    const char* u_names; // items separated by '|'
} PF_PopupDef;

typedef struct PF_PathDef {
    uint32_t path_id; // host's mask identifier, 0 = no mask
    int32_t dephault;
} PF_PathDef;

typedef union PF_ParamDefUnion {
    PF_LayerParam ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_PathDef path_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
    int32_t id; // stored with the project; what saved projects refer to
    PF_ParamUIFlags ui_flags;
    int16_t ui_width, ui_height; // custom control size
    PF_ParamType param_type;
    char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
typedef PF_ParamDef** PF_ParamList; // params[i] points at parameter i; 0 is the input layer

// ---- custom user interface --------------------------------------------------------------------

enum {
    PF_CustomEFlag_COMP = 1 << 0,
    PF_CustomEFlag_LAYER = 1 << 1,
    PF_CustomEFlag_EFFECT = 1 << 2,
};

typedef struct PF_CustomUIInfo {
    int32_t reserved;
    int32_t events; // PF_CustomEFlag_*
    int32_t comp_ui_width, comp_ui_height, comp_ui_alignment;
    int32_t layer_ui_width, layer_ui_height, layer_ui_alignment;
    int32_t preview_ui_width, preview_ui_height, preview_ui_alignment;
} PF_CustomUIInfo;

// ---- sampling ---------------------------------------------------------------------------------

// Record for area sampling. The plug-in zeroes it and sets `src`; the radii and area are 16.16.
typedef struct PF_SampPB {
    PF_Fixed x_radius, y_radius; // half extent of the sampled area, texture pixels
    PF_Fixed area;               // (2 x_radius) * (2 y_radius)
    PF_EffectWorld* src;         // the world to sample
    int32_t samp_behave;
    int32_t allow_asynch;
    int32_t motion_blur;
    int32_t comp_mode;
    void* mask0;
    uint8_t* fcm_table;
    uint8_t* fcd_table;
    int32_t reserved[8];
} PF_SampPB;

// ---- callback tables --------------------------------------------------------------------------

typedef struct PF_InteractCallbacks {
    // Check a parameter out at a time; a layer's pixels stay valid until check-in.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t what_time, int32_t time_step,
                             uint32_t time_scale, PF_ParamDef* param);
    // Give back a record obtained from checkout_param; only after a successful checkout.
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    // Register a parameter; index -1 appends after the last one. The record is copied.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, PF_ParamDefPtr def);
    // Register the custom user interface.
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
    // Copy src with its terminating NUL into dst; returns dst.
    char* (*strcpy)(char* dst, const char* src);
} PF_ANSICallbacks;

enum { PF_PlatData_MAIN_WND = 0 };
enum { PF_CGrafData_DC = 0 };

typedef struct PF_UtilCallbacks {
    PF_ANSICallbacks ansi;

    // Memory handles. lock gives the block's address (null on failure).
    PF_Handle (*host_new_handle)(uint64_t size);
    void* (*host_lock_handle)(PF_Handle h);
    void (*host_unlock_handle)(PF_Handle h);
    void (*host_dispose_handle)(PF_Handle h);

    // Worlds: new_world fills *world with a frame of width x height (flags: PF_NewWorldFlag_*).
    PF_Err (*new_world)(PF_ProgPtr effect_ref, int32_t width, int32_t height, int32_t flags,
                        PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);

    // Whole-frame copy when both rectangles are null (source and destination of equal size and depth).
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                   PF_Rect* dst_r);
    // Fill a rectangle (null: the whole world) with an 8-bit colour (null: transparent black).
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);

    // Base address of a world's pixels (pixels argument: null).
    PF_Err (*get_pixel_data8)(PF_EffectWorld* world, void* pixels, PF_Pixel8** out);
    PF_Err (*get_pixel_data16)(PF_EffectWorld* world, void* pixels, PF_Pixel16** out);

    // The source world's colour over an area centred on (x, y), 16.16 source pixels.
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel);
    PF_Err (*area_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel);

    // Platform data: kind PF_PlatData_MAIN_WND gives the host's main window (a void*).
    PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, int32_t which, void* data);
    // Drawing query: the drawing context (a PF_DrawContext*, see pf_events.h) of an event's
    // drawing port; kind PF_CGrafData_DC.
    PF_Err (*get_cgraf_data)(PF_ProgPtr effect_ref, void* cgrafptr, int32_t which, void* data);
} PF_UtilCallbacks;

struct SPBasicSuite; // pf_suites.h

typedef int32_t PF_Quality;
enum { PF_Quality_LO = 0, PF_Quality_HI = 1 };

// Input record: valid for every command.
typedef struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    uint32_t version;
    int32_t current_time, time_step; // in units of time_scale
    uint32_t time_scale;
    int32_t width, height; // the input layer's size
    PF_RationalScale downsample_x, downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    struct SPBasicSuite* pica_basicP; // may be null: no suites then
} PF_InData;

// Output record: what the plug-in reports back.
typedef struct PF_OutData {
    uint32_t my_version; // packed version word
    char name[32];
    int32_t num_params;
    int32_t out_flags;
    int32_t out_flags2;
    char return_msg[256];
} PF_OutData;

// Out-flags.
enum {
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
    PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
    PF_OutFlag_CUSTOM_UI = 1 << 15,
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

// The entry point every effect exports as "main".
typedef PF_Err (*PF_MainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                              PF_LayerDef* output, void* extra);

// Extra record of PF_Cmd_USER_CHANGED_PARAM.
typedef struct PF_UserChangedParamExtra {
    int32_t param_index;
} PF_UserChangedParamExtra;

#ifdef __cplusplus
}
#endif
