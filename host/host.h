// The emulated host: loads an effect plug-in by path and drives it the way a real host would.
//
// A `Library` is the plug-in loaded once: the mapped file, its PiPL and its entry point. One `Host` is
// one effect instance of a library applied to one layer. It owns everything a real host keeps per
// instance: the registered parameters and their values, the input layer and further layers (texture
// sources), the layer's masks, the output frame, memory handles, worlds, suites and time. It reaches
// into the plug-in only through `main` and the exported PiPL. Several instances may share one library,
// as a host that renders several frames at once runs one instance per worker.
//
// Plain C++ with exceptions: loading and set-up mistakes (a missing file, a library that is not a
// Tessel plug-in, an unknown parameter label, a value of the wrong kind) throw `HostError` with a
// message naming what was wrong. Commands return the plug-in's PF_Err as it is.
//
// Threads: one instance serves one command at a time; different instances of one library may run
// commands on different threads at once (each thread driving its own instance). Global services with no
// effect reference (host_new_handle and the basic suite) reach the instance that most recently, on the
// calling thread, was constructed, sent a command or handed out its in_data (`Host::Current()`, kept
// per thread). Global set-up and set-down belong to the library and are sent from one thread, with no
// other command of any instance running.
//
// Fixed point: every user value becomes 16.16 by rounding half away from zero (value * 65536 rounded,
// saturated to the 32-bit range). Point defaults, registered in percent of the layer's size, become
// layer pixels the same way: round((percent / 100) * size * 65536).
//
// Worlds: rowbytes = (width + 3) * pixel size, so every row carries three pixels of padding. The
// padding is filled with the byte 0xA5 and `World::PaddingIntact()` tells whether anything wrote
// there, so a row-bytes mistake shows. A world on pages fresh from the system keeps its padding as
// those pages read, zero: filling it would touch every page of a frame that may never be written
// (an input layer of one colour, read only), and a write there shows all the same.
//
// Area sampling (area_sample, area_sample16) — the host's averaging rule:
//   Let (cx, cy) = (x / 65536, y / 65536), rx = max(x_radius / 65536, 0.5),
//   ry = max(y_radius / 65536, 0.5). The sampled rectangle is [cx - rx, cx + rx) x [cy - ry, cy + ry)
//   in source pixel coordinates, where pixel (i, j) covers [i, i + 1) x [j, j + 1) (its centre is at
//   i + 0.5). The pixels taken are those whose centres lie inside the rectangle:
//   i from ceil(cx - rx - 0.5) to ceil(cx + rx - 0.5) - 1, the same for j; this range is clipped to
//   the source (0..width-1, 0..height-1). If the clipped range is empty, the nearest source pixel
//   (the centre clamped into the source, then truncated) is taken alone.
//   Result: alpha = sum(a) / count; each colour channel c = sum(c * a) / sum(a) when sum(a) > 0
//   (straight colours weighted by alpha), else 0. All sums are 64-bit integers and every division
//   rounds half up: (num + den / 2) / den.
//   Errors: a null PF_SampPB, a null src, a world with no pixels or zero size ->
//   PF_Err_BAD_CALLBACK_PARAM and the destination pixel is left alone; area_sample on a deep world
//   or area_sample16 on an 8-bit world -> PF_Err_BAD_CALLBACK_PARAM.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hostapi/pf_effect.h"
#include "hostapi/pf_events.h"
#include "hostapi/pf_suites.h"

namespace tessel::host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- fixed point ------------------------------------------------------------------------------

// v * 65536 rounded half away from zero, saturated to the 32-bit range; NaN gives 0.
PF_Fixed ToFixed(double v);
double FromFixed(PF_Fixed f);

// ---- PiPL -------------------------------------------------------------------------------------

struct PiPLProperty {
    std::string vendor; // four characters, e.g. "8BIM"
    std::string key;    // four characters, e.g. "kind"
    int32_t id = 0;
    std::vector<uint8_t> data; // as stored (padded to a multiple of 4 bytes)
};

// The PiPL as read from a library, decoded. See resources/pipl.h for the byte layout.
struct PiPLInfo {
    std::string resource_type; // "PIPL"
    int32_t resource_id = 0;   // 16000
    int32_t language = 0;      // 1033
    int32_t format_version = 0;
    std::vector<PiPLProperty> properties; // in stored order
    // The decoded values of the well-known properties (empty / 0 when absent).
    std::string kind;        // 'kind', e.g. "eFKT"
    std::string name;        // 'name'
    std::string category;    // 'catg'
    std::string entry_name;  // 'wx86'
    std::string match_name;  // 'eMNA'
    uint16_t pipl_version_major = 0, pipl_version_minor = 0; // 'ePVR'
    uint16_t spec_version_major = 0, spec_version_minor = 0; // 'eSVR'
    uint32_t effect_version = 0;   // 'eVER'
    uint16_t info_flags = 0;       // 'eINF'
    uint32_t global_out_flags = 0; // 'eGLO'
    uint32_t ae_flags = 0;         // 'aeFL'
};

// Parses the bytes exported as `TesselPiPL` (resource header + PiPL). Throws HostError with the
// offset of the first inconsistency.
PiPLInfo ParsePiPL(const uint8_t* bytes, size_t size);

// ---- worlds ---------------------------------------------------------------------------------

// Memory for pixels: blocks of kLargePixelBlockBytes and more are whole 2 MiB pages of their own,
// outside the heap, asked for on large pages (a frame's worth of small pages costs thousands of page
// faults, each dear) and pooled when released for the next render's frames; smaller ones come from
// the heap. Throws std::bad_alloc when refused.
inline constexpr size_t kLargePixelBlockBytes = size_t{1} << 20;
void* AllocatePixels(size_t bytes);
void FreePixels(void* memory, size_t bytes);

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
    // resize() leaves new elements uninitialised: pixels are written whole before they are read
    // (World::Reset clears with assign), and clearing first would be a pass over the frame for nothing.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

// A host-owned frame: the PF_EffectWorld the plug-in sees plus the storage behind it.
// Copying copies the pixels and re-points `pf.data` at the copy.
struct World {
    PF_EffectWorld pf{};
    std::vector<uint8_t, PixelAllocator<uint8_t>> storage;
    bool padding_filled = true; // false: the padding of fresh pages, zero

    World() = default;
    World(int32_t width, int32_t height, bool deep); // transparent black, padding filled
    // Makes this world what the constructor makes, in the storage it holds when that is large enough.
    void Reset(int32_t width, int32_t height, bool deep);
    // As Reset, but without `clear` the pixels keep whatever the storage held (padding filled all the same).
    void Shape(int32_t width, int32_t height, bool deep, bool clear);
    World(const World& other);
    World& operator=(const World& other);
    World(World&& other) noexcept;
    World& operator=(World&& other) noexcept;

    int32_t width() const { return pf.width; }
    int32_t height() const { return pf.height; }
    bool deep() const { return (pf.world_flags & PF_WorldFlag_DEEP) != 0; }

    PF_Pixel8 Get8(int32_t x, int32_t y) const;
    void Set8(int32_t x, int32_t y, PF_Pixel8 p);
    PF_Pixel16 Get16(int32_t x, int32_t y) const;
    void Set16(int32_t x, int32_t y, PF_Pixel16 p);
    void Fill8(PF_Pixel8 p);
    void Fill16(PF_Pixel16 p);

    // The same picture at the other depth (8 -> 16: (v * 32768 + 127) / 255; 16 -> 8:
    // (v * 255 + 16384) / 32768), or a copy when the depth already matches.
    World ConvertedTo(bool deep) const;
    // True when no byte of the row padding was changed.
    bool PaddingIntact() const;
};

// ---- parameters -----------------------------------------------------------------------------

// A parameter as registered by the plug-in, with the host's view of it.
struct ParamInfo {
    int32_t index = 0;
    PF_ParamDef def{};                     // the record as registered (string pointers re-pointed)
    std::string label;                     // registered label
    std::vector<std::string> popup_items;  // split at '|'
    std::string checkbox_text;
    // The user-interface state, as the last PF_UpdateParamUI left it (registered label and
    // enabled at first).
    std::string ui_label;
    bool ui_enabled = true;
};

// Refers to a parameter by index or by its registered label.
struct ParamKey {
    std::variant<int32_t, std::string> v;
    ParamKey(int32_t index) : v(index) {}
    ParamKey(const char* label) : v(std::string(label)) {}
    ParamKey(std::string label) : v(std::move(label)) {}
    ParamKey(std::string_view label) : v(std::string(label)) {}
};

// ---- masks ----------------------------------------------------------------------------------

// One mask of the input layer; its id for the path parameter and the path suites is its 1-based
// position in the list given to SetMasks.
struct Mask {
    std::vector<PF_PathVertex> vertices; // PF_PathNumSegments reports vertices.size()
};

// ---- logs -----------------------------------------------------------------------------------

struct UpdateParamUIRecord {
    int32_t index;
    std::string label;
    bool disabled; // PF_PUI_DISABLED set in the record's ui_flags
};

struct SuiteLogRecord {
    bool acquire;    // false: release
    std::string name;
    int32_t version;
    bool granted;    // acquire: the suite was handed out; release: it was outstanding
};

struct CheckoutRecord {
    int32_t index;
    int32_t what_time, time_step;
    uint32_t time_scale;
    PF_Err result;
};

// What the recording drawing context saw (PF_Cmd_EVENT drawing through get_cgraf_data).
struct DrawLog {
    struct TextOut {
        int32_t x, y;
        std::string text;
        int32_t font; // 1-based number of the selected font (creation order), 0 = the stock font
        uint32_t align;
        PF_ColorRef color = 0; // the text colour then current
        int32_t order = 0;     // place among the texts and shapes, in drawing order from 0
    };
    // A fill_rect (x0, y0, x1, y1 = left, top, right, bottom) or a line (from x0, y0 to x1, y1).
    struct Shape {
        enum Kind { kFill, kLine } kind;
        int32_t x0, y0, x1, y1;
        PF_ColorRef color;
        int32_t order;
    };
    std::vector<PF_FontSpec> fonts_created; // font k is fonts_created[k - 1]
    std::vector<int32_t> selects;           // font number selected by each select_object call
    std::vector<int32_t> deletes;           // font number of each delete_object call
    std::vector<uint32_t> aligns;           // argument of each set_text_align call
    std::vector<TextOut> texts;
    std::vector<Shape> shapes;
    std::vector<std::pair<int32_t, int32_t>> get_pixels;
    int32_t selected_font = 0; // currently selected (0 = stock)
    uint32_t align = 0;        // current alignment
    PF_ColorRef text_color = 0; // current text colour; ClearLogs resets it to the host's (SetTextColor)
    int32_t drawn = 0;          // texts and shapes so far (the next one's order)
    int32_t live_fonts() const { return int32_t(fonts_created.size()) - int32_t(deletes.size()); }
};

// ---- commands -------------------------------------------------------------------------------

struct RenderOptions {
    PF_Quality quality = PF_Quality_HI;
    PF_RationalScale downsample_x{1, 1}, downsample_y{1, 1};
    int32_t current_time = 0, time_step = 1;
    uint32_t time_scale = 30;
    bool deep = false; // the output frame's depth; the input layer is handed out at this depth
    // Output frame size; by default the input layer's size.
    std::optional<int32_t> output_width, output_height;
};

// Builds an event record for the Info strip (parameter 1) of the effect controls window. The
// control's frame is (0, 0)-(1000, 24) and its title frame (0, 0)-(120, 24) unless changed.
struct EventArgs {
    PF_EventType type = PF_Event_DRAW;
    int32_t param_index = 1;
    PF_Point where{0, 0};          // click / cursor position in the window
    int32_t num_clicks = 1;
    PF_Rect current_frame{0, 0, 1000, 24};
    PF_Rect param_title_frame{0, 0, 120, 24};
    PF_WindowType window = PF_EffectControlsWindowType;
    bool with_context = true; // false: contextH is null
    bool with_drawing = true; // false: the context's drawing port is null (no drawing context)
};

// ---- the loaded library ------------------------------------------------------------------------

class Library {
public:
    // Loads the plug-in (dlopen of `plugin_path`), reads and checks its PiPL (kind "eFKT", an entry
    // point named by 'wx86' that the library exports). Throws HostError naming the path otherwise.
    static std::shared_ptr<const Library> Load(const std::string& plugin_path);
    ~Library(); // unmaps the library once the last instance is gone
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    const PiPLInfo& pipl() const { return pipl_; }
    const std::vector<uint8_t>& pipl_bytes() const { return pipl_bytes_; }
    PF_MainFunc entry() const { return main_; }

private:
    Library() = default;
    std::string path_;
    void* handle_ = nullptr;
    PF_MainFunc main_ = nullptr;
    PiPLInfo pipl_;
    std::vector<uint8_t> pipl_bytes_;
};

// ---- the host -------------------------------------------------------------------------------

class Host {
public:
    // An instance of a library of its own: Library::Load(plugin_path) (throws HostError as it does).
    // The input layer starts as an 8-bit 64 x 64 world of transparent black.
    explicit Host(const std::string& plugin_path);
    // A further instance of an already loaded library.
    explicit Host(std::shared_ptr<const Library> library);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The instance the calling thread last used (see the threads note above); null when none.
    static Host* Current();

    const std::shared_ptr<const Library>& library() const;
    const std::string& plugin_path() const;
    const PiPLInfo& pipl() const;
    const std::vector<uint8_t>& pipl_bytes() const; // the bytes as exported
    PF_MainFunc entry() const;

    // ---- commands (each sets Current() to this host first) ----
    // Sends a command with the host's own records: in_data, out_data, the parameter array
    // (index 0 the input layer) and the output frame.
    PF_Err Send(PF_Cmd cmd, void* extra = nullptr);
    // Sends a command with records of the caller's choosing (any of them may be null). A
    // PF_Cmd_PARAMS_SETUP, sent either way, starts a new registration and rebuilds the values.
    PF_Err SendRaw(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                   PF_LayerDef* output, void* extra);

    PF_Err About();
    PF_Err GlobalSetup();
    PF_Err GlobalSetdown();
    // Sends PF_Cmd_PARAMS_SETUP: the registration starts afresh and the parameter array is built
    // from what was registered (values = defaults; point defaults converted to pixels of the input
    // layer). add_param and register_ui are refused outside this command.
    PF_Err ParamsSetup();
    PF_Err UserChangedParam(int32_t index);
    PF_Err UpdateParamsUI();
    // Sends PF_Cmd_EVENT with a record built from `args`; the record is returned through `out`.
    PF_Err Event(const EventArgs& args, PF_EventExtra* out = nullptr);
    // Creates the output frame (transparent black, in the last render's storage when it is large
    // enough; see SetRecycleOutput), hands the input layer out at the render's depth (itself when the
    // depths agree, else a converted copy), sends PF_Cmd_RENDER. The output stays available through
    // output() until the next render.
    PF_Err Render(const RenderOptions& options = {});

    // ---- the records as the last command saw them ----
    // The input record with its callbacks filled in; also makes this host the current one, so that
    // a test may call the plug-in's host services directly with it.
    PF_InData& in_data();
    PF_OutData& out_data();
    World& output();

    // ---- registration ----
    int32_t add_param_calls() const;   // add_param calls of the last parameter set-up
    int32_t register_ui_calls() const; // register_ui calls of the last parameter set-up
    const std::vector<PF_CustomUIInfo>& registered_ui() const;
    // Refuse the n-th add_param (1-based) of every later parameter set-up with `code`; 0 = never.
    void RefuseAddParam(int32_t n, PF_Err code);
    void RefuseRegisterUI(PF_Err code); // 0 = accept
    // Every registered parameter, index 1.. (index 0 is the input layer and never registered).
    const std::vector<ParamInfo>& params() const; // params()[k] has index k + 1
    const ParamInfo& param(const ParamKey& key) const;
    int32_t IndexOf(const ParamKey& key) const; // throws for an unknown label or index

    // ---- parameter values (throw HostError for a value of the wrong kind) ----
    // The live record handed to the plug-in (index 0: the input layer).
    PF_ParamDef& value(const ParamKey& key);
    // Integer slider: rounded half away from zero; fixed slider, angle: ToFixed. Clamped to the
    // valid range (angles unlimited unless their valid range is not 0..0).
    void SetNumber(const ParamKey& key, double v);
    void SetFixed(const ParamKey& key, PF_Fixed v); // raw 16.16, clamped the same way
    void SetPopup(const ParamKey& key, int32_t item); // clamped to 1..num_choices
    void SetCheckbox(const ParamKey& key, bool on);
    void SetColor(const ParamKey& key, PF_Pixel8 argb);
    void SetPoint(const ParamKey& key, double x, double y); // layer pixels
    void SetLayer(const ParamKey& key, int32_t layer_id);  // 0 = none
    void SetPath(const ParamKey& key, uint32_t mask_id);   // 0 = none
    void ResetToDefaults();

    // ---- layers and masks ----
    void SetInputLayer(World world); // point values still at their defaults follow the new size
    // The input layer as a world other instances hold too (one still picture or colour for every
    // frame of several workers): the instance keeps a reference and hands its pixels out without a
    // copy; neither it nor the plug-in writes them. Otherwise as SetInputLayer.
    void ShareInputLayer(std::shared_ptr<const World> world);
    // The input layer to read or write; a shared one is first copied into the instance's own.
    World& input_layer();
    // Adds a layer a layer parameter can refer to; returns its id (1, 2, ...). A checkout hands the
    // layer out as stored, at its own depth (a real host would match the render's; a test can thus
    // hand out a mismatched one). Colour values start opaque (alpha 255) at their defaults.
    int32_t AddLayer(World world);
    World& layer(int32_t layer_id);
    int32_t layer_count() const;
    void SetMasks(std::vector<Mask> masks);
    const std::vector<CheckoutRecord>& checkout_log() const;
    int32_t outstanding_checkouts() const; // checkouts not yet checked in
    int32_t outstanding_paths() const;     // path outlines not yet checked in

    // ---- memory ----
    int64_t live_handles() const;
    int64_t live_worlds() const; // worlds from new_world not yet disposed
    int64_t total_allocations() const; // handle and world allocations attempted so far
    // Fail the n-th allocation (handle or world, 1-based, counted from now); 0 = never.
    void FailAllocationNumber(int64_t n);
    // Refuse any handle or world allocation that would take the live bytes above `bytes`; -1 = none.
    void SetAllocationBudget(int64_t bytes);
    int64_t live_bytes() const;
    // On (the default), fresh memory handles and worlds made without PF_NewWorldFlag_CLEAR_PIXELS are
    // filled with a recognisable pattern, so reads of bytes nobody wrote show; off, they are left as
    // the system or their last user left them, as a production host does, so pages the plug-in never
    // touches cost nothing and a scratch world is not written twice.
    void SetMarkFreshMemory(bool on);
    // Off (the default), every render gets a fresh output frame of transparent black. On, the last
    // render's output frame is handed out again as it is when its size and depth fit, as a host
    // recycles its frame buffers (the plug-in writes every pixel of the frame), so a render pays
    // neither for clearing it nor for fresh pages.
    void SetRecycleOutput(bool on);
    // When on, host_lock_handle gives no address (null), as a host out of address space would.
    void SetLockFails(bool on);
    // Unlock/dispose calls naming a handle the host does not know (already disposed or never made),
    // and dispose_world calls naming a world it did not make.
    int64_t bad_handle_calls() const;

    // ---- suites ----
    void SetBasicSuiteAvailable(bool on); // off: in_data.pica_basicP is null
    void SetSuiteEnabled(std::string_view name, bool on);
    const std::vector<SuiteLogRecord>& suite_log() const;
    int32_t outstanding_suites() const; // acquired and not yet released
    const std::vector<UpdateParamUIRecord>& update_ui_log() const;

    // ---- platform ----
    void* main_window() const; // what get_platform_data(PF_PlatData_MAIN_WND) hands out
    DrawLog& draw_log();
    // What get_pixel of the drawing context answers (0x00BBGGRR) where nothing was filled since the
    // logs were cleared; a filled pixel answers the colour of the last fill over it.
    void SetBackgroundPixel(PF_ColorRef color);
    // The drawing context's text colour at the start of each drawing (0x00BBGGRR; black by default).
    void SetTextColor(PF_ColorRef color);
    void SetPlatformDataAvailable(bool on);

    void ClearLogs();

    struct State;

private:
    std::unique_ptr<State> s_;
};

// Registration helpers for tests: the popup items of a registered popup, split at '|'.
std::vector<std::string> SplitItems(const char* u_names);

} // namespace tessel::host
