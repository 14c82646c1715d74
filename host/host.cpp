// The emulated host: loading, commands, registration, parameter values, layers and the logs.
#include "host/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/host_state.h"
#include "host/platform.h"
#include "hostapi/names.h"

namespace tessel::host {

// ---- fixed point ------------------------------------------------------------------------------

PF_Fixed ToFixed(double v) {
    // A NaN makes both saturation tests below false, so it has to be caught before them and maps
    // to 0.
    if (std::isnan(v)) return 0;
    // For example, 1.5 gives 98304 and 0.25 gives 16384. A value of exactly half a step (v =
    // 1/131072, scaled 0.5) rounds up to 1, and -0.5 scaled rounds down to -1.
    const double scaled = std::round(v * 65536.0); // std::round rounds half away from zero
    // Saturation starts at v of about 32768.0 and above, which gives INT32_MAX; at -32768.0 and
    // below the result is INT32_MIN. Both bounds are compared as doubles, before any cast.
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<PF_Fixed>(scaled);
}

// The division is exact, because every 16.16 value fits a double. For example, 98304 gives 1.5 and
// -32768 gives -0.5.
double FromFixed(PF_Fixed f) { return f / 65536.0; }

// Empty segments are kept as empty items. "a||b" gives {"a", "", "b"}, "a|" gives {"a", ""}, an
// empty string gives {""}, and only a null pointer gives no items at all.
std::vector<std::string> SplitItems(const char* u_names) {
    std::vector<std::string> items;
    if (!u_names) return items;
    std::string item;
    for (const char* p = u_names;; ++p) {
        if (*p == '|' || *p == '\0') {
            items.push_back(item);
            item.clear();
            if (*p == '\0') break;
        } else {
            item += *p;
        }
    }
    return items;
}

// ---- the current host -----------------------------------------------------------------------------

namespace {
// Per thread: each worker thread drives its own instance.
thread_local Host::State* g_current = nullptr;
} // namespace

Host::State* CurrentState() { return g_current; }
// The effect_ref handed to the plug-in is the State pointer itself (RefreshInData sets it), so
// each callback gets its instance back by casting the reference. A null reference gives null,
// which every callback below rejects.
Host::State* StateOf(PF_ProgPtr effect_ref) { return reinterpret_cast<Host::State*>(effect_ref); }
PF_ProgPtr RefOf(Host::State* s) { return reinterpret_cast<PF_ProgPtr>(s); }

Host* Host::Current() { return g_current ? g_current->self : nullptr; }

// ---- registration and checkout callbacks --------------------------------------------------------------

namespace {

// These are the types AddParam accepts; any other type is refused with
// PF_Err_UNRECOGNIZED_PARAM_TYPE before anything is stored.
bool KnownType(PF_ParamType t) {
    switch (t) {
    case PF_Param_LAYER: case PF_Param_SLIDER: case PF_Param_FIX_SLIDER: case PF_Param_ANGLE:
    case PF_Param_CHECKBOX: case PF_Param_COLOR: case PF_Param_POINT: case PF_Param_POPUP:
    case PF_Param_NO_DATA: case PF_Param_PATH: case PF_Param_GROUP_START: case PF_Param_GROUP_END:
        return true;
    default:
        return false;
    }
}

// The checks run in a fixed order: the reference, the registration window, the call counter, the
// planned refusal, a null def, the index, then the type. As a result, a refused or malformed call
// still counts in add_param_calls.
PF_Err AddParam(PF_ProgPtr ref, int32_t index, PF_ParamDefPtr def) {
    Host::State* s = StateOf(ref);
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    if (!s->registering) return PF_Err_INVALID_CALLBACK; // only during parameter set-up
    ++s->add_param_calls;
    // The counter is raised first, so refuse_add_param_at is 1-based. With it set to 3, the third
    // call of the set-up fails with the chosen code, even when that call's def is null.
    if (s->refuse_add_param_at != 0 && s->add_param_calls == s->refuse_add_param_at) return s->refuse_add_param_code;
    if (!def) return PF_Err_BAD_CALLBACK_PARAM;
    // Parameters are appended only. With two registered, next is 3, so index 3 or -1 is accepted
    // and any other index (for example 2) gives PF_Err_INVALID_INDEX. Index 0 stays the input
    // layer.
    const int32_t next = int32_t(s->infos.size()) + 1;
    if (index != -1 && index != next) return PF_Err_INVALID_INDEX;
    if (!KnownType(def->param_type)) return PF_Err_UNRECOGNIZED_PARAM_TYPE;

    ParamInfo info;
    info.index = next;
    info.def = *def;
    // At most PF_MAX_EFFECT_PARAM_NAME_LEN bytes are read, so a name without a terminator is not
    // scanned past that length.
    info.label.assign(def->name, strnlen(def->name, PF_MAX_EFFECT_PARAM_NAME_LEN));
    // The stored name is rewritten from the label with the rest zeroed, so bytes that followed the
    // terminator in the plug-in's array are not kept.
    std::memset(info.def.name, 0, sizeof info.def.name);
    std::memcpy(info.def.name, info.label.data(), info.label.size());
    if (def->param_type == PF_Param_POPUP) {
        // The popup names are copied into host-held strings and the stored record is pointed at
        // the copy. A null u_names becomes "", so popup_items becomes a single empty item.
        s->strings.emplace_back(def->u.pd.u_names ? def->u.pd.u_names : "");
        info.def.u.pd.u_names = s->strings.back().c_str();
        info.popup_items = SplitItems(info.def.u.pd.u_names);
    } else if (def->param_type == PF_Param_CHECKBOX) {
        // The checkbox text is handled the same way: it is copied into a host-held string, and a
        // null pointer becomes an empty text.
        s->strings.emplace_back(def->u.bd.u_name ? def->u.bd.u_name : "");
        info.def.u.bd.u_name = s->strings.back().c_str();
        info.checkbox_text = s->strings.back();
    }
    info.ui_label = info.label;
    // ui_enabled starts from the registered PF_PUI_DISABLED flag rather than always true.
    info.ui_enabled = (def->ui_flags & PF_PUI_DISABLED) == 0;
    s->infos.push_back(std::move(info));
    return PF_Err_NONE;
}

// The counter is raised before the refusal test, so refused calls are counted. A non-zero refusal
// code rejects every register_ui call of the set-up, even one with a null record.
PF_Err RegisterUI(PF_ProgPtr ref, PF_CustomUIInfo* cust_info) {
    Host::State* s = StateOf(ref);
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    if (!s->registering) return PF_Err_INVALID_CALLBACK;
    ++s->register_ui_calls;
    if (s->refuse_register_ui_code) return s->refuse_register_ui_code;
    if (!cust_info) return PF_Err_BAD_CALLBACK_PARAM;
    s->uis.push_back(*cust_info);
    return PF_Err_NONE;
}

// Only the index picks the value handed out. The time arguments are recorded in the log and play
// no other part.
PF_Err CheckoutParam(PF_ProgPtr ref, int32_t index, int32_t what_time, int32_t time_step, uint32_t time_scale,
                     PF_ParamDef* param) {
    Host::State* s = StateOf(ref);
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err err = PF_Err_NONE;
    if (!param) err = PF_Err_BAD_CALLBACK_PARAM;
    else if (index < 0 || index >= int32_t(s->values.size())) err = PF_Err_INVALID_INDEX;
    // Every call with a valid reference is logged, failed ones included, with the error it got.
    // The index may be 0 (the input layer) up to values.size() - 1.
    s->checkouts.push_back({index, what_time, time_step, time_scale, err});
    if (err) return err;

    *param = s->values[size_t(index)];
    // The plug-in receives a copy of the live record, so writing to it does not change the host's
    // value. A layer parameter's world is filled in from its layer_id at each checkout: id 2 gives
    // layers[1], while id 0 or an id past layer_count() gives an empty world. Index 0 is handed
    // out as Send left it.
    if (index > 0 && param->param_type == PF_Param_LAYER) {
        const int32_t id = param->u.ld.layer_id;
        param->u.ld.ld = PF_EffectWorld{};
        if (id >= 1 && id <= int32_t(s->layers.size())) param->u.ld.ld = s->layers[size_t(id - 1)].pf;
    }
    // Only successful checkouts count here, so a failed one needs no check-in.
    ++s->outstanding_checkouts;
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    Host::State* s = StateOf(ref);
    if (!s || !param) return PF_Err_BAD_CALLBACK_PARAM;
    // Check-ins are matched by count only, not by parameter. A check-in with none outstanding is
    // refused and leaves the count at 0.
    if (s->outstanding_checkouts == 0) return PF_Err_BAD_CALLBACK_PARAM;
    --s->outstanding_checkouts;
    return PF_Err_NONE;
}

// Used in WrongKind messages. A type outside the list is reported by its number, as "of type 42"
// would be.
std::string KindName(PF_ParamType t) {
    switch (t) {
    case PF_Param_LAYER: return "a layer";
    case PF_Param_SLIDER: return "an integer slider";
    case PF_Param_FIX_SLIDER: return "a fixed slider";
    case PF_Param_ANGLE: return "an angle";
    case PF_Param_CHECKBOX: return "a checkbox";
    case PF_Param_COLOR: return "a colour";
    case PF_Param_POINT: return "a point";
    case PF_Param_POPUP: return "a popup";
    case PF_Param_NO_DATA: return "a custom control";
    case PF_Param_PATH: return "a path";
    case PF_Param_GROUP_START: return "a group start";
    case PF_Param_GROUP_END: return "a group end";
    default: return "of type " + std::to_string(t);
    }
}

} // namespace

// This runs before every Send and in in_data(), so callbacks, effect_ref and the suite pointer are
// restored even if the plug-in or a test overwrote them. The width and height follow the current
// input layer, and a pixel aspect with denominator 0 becomes 1/1.
void Host::State::RefreshInData() {
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.inter.register_ui = RegisterUI;
    in.utils = &utils;
    in.effect_ref = RefOf(this);
    in.version = 0x000D0000;
    in.pica_basicP = basic_available ? &basic : nullptr;
    in.width = input.width();
    in.height = input.height();
    if (in.pixel_aspect_ratio.den == 0) in.pixel_aspect_ratio = {1, 1};
}

// ---- loading ----------------------------------------------------------------------------------------

std::shared_ptr<const Library> Library::Load(const std::string& plugin_path) {
    KeepFreedMemoryPooled();
    std::shared_ptr<Library> lib(new Library);
    lib->path_ = plugin_path;

    std::error_code ec;
    // The error_code overload is used so that an unreadable or missing path ends in HostError
    // rather than a filesystem exception.
    const auto status = std::filesystem::status(plugin_path, ec);
    if (ec || !std::filesystem::exists(status)) throw HostError("plug-in not found: " + plugin_path);
    if (!std::filesystem::is_regular_file(status)) throw HostError("plug-in is not a regular file: " + plugin_path);
    std::string why;
    lib->handle_ = OpenLibrary(plugin_path, &why);
    if (!lib->handle_) throw HostError("cannot load plug-in " + plugin_path + ": " + why);
    // From here on the destructor closes the library, whatever is thrown.
    if (!LibraryPiPL(lib->handle_, &lib->pipl_bytes_, &why))
        throw HostError(plugin_path + " is not a Tessel plug-in: " + why);
    // Parse errors are rethrown with the plug-in path in front, keeping the parser's message (and
    // offset) after it.
    try {
        lib->pipl_ = ParsePiPL(lib->pipl_bytes_.data(), lib->pipl_bytes_.size());
    } catch (const HostError& e) {
        throw HostError(plugin_path + ": " + e.what());
    }
    const PiPLInfo& info = lib->pipl_;
    // The checks go from the outermost to the innermost: resource type, then kind, then a named
    // entry point, then an exported symbol. Each failure throws a HostError naming the path.
    if (info.resource_type != "PIPL")
        throw HostError(plugin_path + ": PiPL resource type is '" + info.resource_type + "', not 'PIPL'");
    if (info.kind != "eFKT")
        throw HostError(plugin_path + ": PiPL kind is '" + info.kind + "', not an effect ('eFKT')");
    if (info.entry_name.empty()) throw HostError(plugin_path + ": PiPL names no entry point ('wx86')");
    // The entry symbol is looked up by the name the PiPL gives, not by a fixed name.
    lib->main_ = reinterpret_cast<PF_MainFunc>(LibrarySymbol(lib->handle_, info.entry_name.c_str()));
    if (!lib->main_)
        throw HostError(plugin_path + ": the PiPL names the entry point '" + info.entry_name +
                        "' but the library does not export it");
    return lib;
}

// This runs when the last shared_ptr goes: after every Host made from the library is destroyed, or
// as soon as Load throws part-way.
Library::~Library() {
    CloseLibrary(handle_);
}

Host::Host(const std::string& plugin_path) : Host(Library::Load(plugin_path)) {}

// A null library is rejected before any state is used.
Host::Host(std::shared_ptr<const Library> library) : s_(std::make_unique<State>()) {
    if (!library) throw HostError("no plug-in library given");
    State& s = *s_;
    // self lets Host::Current() get from the thread's State back to this Host.
    s.self = this;
    s.library = std::move(library);
    s.main = s.library->entry();

    InstallMemoryCallbacks(s.utils);
    InstallWorldCallbacks(s.utils);
    InstallSuiteCallbacks(s.basic);
    InstallDrawingCallbacks(s);
    // The input layer starts as 64 x 64 at 8 bits. The in_data defaults below (time step 1 of
    // scale 30, no downsampling) hold until a Render changes them.
    s.input = World(64, 64, false);
    s.in.quality = PF_Quality_HI;
    s.in.time_step = 1;
    s.in.time_scale = 30;
    s.in.downsample_x = s.in.downsample_y = {1, 1};
    s.in.pixel_aspect_ratio = {1, 1};
    s.context.magic = 0x43545854;
    s.context.w_type = PF_EffectControlsWindowType;
    s.context.cgrafptr = &s.port;
    // Before any parameter set-up there is exactly one value, the input layer at index 0.
    // point_set is kept the same length as values.
    s.values.resize(1);
    s.values[0].param_type = PF_Param_LAYER;
    s.point_set.assign(1, false);
    s.RefreshInData();
    // A new instance becomes the calling thread's current one at once, so services without an
    // effect reference reach it even before its first command.
    g_current = &s;
}

// The instance's memory goes back before the library (held through s_) can be unmapped.
Host::~Host() {
    State& s = *s_;
    // Handles and worlds are released here; the library itself is freed later, with s_.
    ReleaseAllMemory(s);
    ReleaseAllWorlds(s);
    // Only the calling thread's pointer is touched. If another instance is current on this thread,
    // it stays current.
    if (g_current == &s) g_current = nullptr;
}

const std::shared_ptr<const Library>& Host::library() const { return s_->library; }
const std::string& Host::plugin_path() const { return s_->library->path(); }
const PiPLInfo& Host::pipl() const { return s_->library->pipl(); }
const std::vector<uint8_t>& Host::pipl_bytes() const { return s_->library->pipl_bytes(); }
PF_MainFunc Host::entry() const { return s_->main; }

// ---- commands ----------------------------------------------------------------------------------------

// Parameter set-up, however it is sent, starts a new registration; afterwards the values are
// rebuilt from what was registered.
PF_Err Host::SendRaw(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                     PF_LayerDef* output, void* extra) {
    State& s = *s_;
    // This is set before main is entered, so host services called during the command through
    // Current() reach this instance.
    g_current = &s;
    // Any command other than parameter set-up goes straight to the plug-in and leaves registration
    // state alone.
    if (cmd != PF_Cmd_PARAMS_SETUP) return s.main(cmd, in_data, out_data, params, output, extra);

    // The refusal settings (RefuseAddParam, RefuseRegisterUI) are not cleared, so they apply to
    // every later set-up.
    s.infos.clear();
    s.strings.clear();
    s.uis.clear();
    s.add_param_calls = 0;
    s.register_ui_calls = 0;
    s.registering = true;
    const PF_Err err = s.main(cmd, in_data, out_data, params, output, extra);
    // The window closes whatever the plug-in returned, so add_param and register_ui are refused
    // from now on.
    s.registering = false;
    // The values are rebuilt even when the plug-in failed, from whatever was registered before the
    // failure. For example, if the third add_param is refused and the plug-in stops there, two
    // parameters remain and values has 3 entries.
    s.values.resize(1 + s.infos.size());
    s.point_set.assign(s.values.size(), false);
    // Every value, old or new, is overwritten with the registered defaults; values set before the
    // set-up are not kept.
    ResetToDefaults();
    return err;
}

PF_Err Host::Send(PF_Cmd cmd, void* extra) {
    State& s = *s_;
    s.RefreshInData();
    // The pointer array is rebuilt on every send, because a parameter set-up may have resized
    // values and so moved its records.
    s.value_ptrs.clear();
    for (PF_ParamDef& v : s.values) s.value_ptrs.push_back(&v);
    // The input slot gets the depth-converted copy that Render made, when there is one; otherwise
    // it gets the input layer as it is.
    s.values[0].u.ld.ld = s.input_at_depth.pf.data ? s.input_at_depth.pf : s.Input().pf;
    return SendRaw(cmd, &s.in, &s.out, s.value_ptrs.data(), &s.output.pf, extra);
}

PF_Err Host::About() { return Send(PF_Cmd_ABOUT); }
PF_Err Host::GlobalSetup() { return Send(PF_Cmd_GLOBAL_SETUP); }
PF_Err Host::GlobalSetdown() { return Send(PF_Cmd_GLOBAL_SETDOWN); }

PF_Err Host::ParamsSetup() { return Send(PF_Cmd_PARAMS_SETUP); }

PF_Err Host::UserChangedParam(int32_t index) {
    // The changed parameter's index travels in the extra record; the index is not checked against
    // the registered count.
    PF_UserChangedParamExtra extra{index};
    return Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

PF_Err Host::UpdateParamsUI() { return Send(PF_Cmd_UPDATE_PARAMS_UI); }

PF_Err Host::Event(const EventArgs& args, PF_EventExtra* out) {
    State& s = *s_;
    s.context.w_type = args.window;
    // Without drawing, the context's port is null. Without a context, contextH itself is null, as
    // built next.
    s.context.cgrafptr = args.with_drawing ? static_cast<void*>(&s.port) : nullptr;
    PF_EventExtra extra{};
    extra.contextH = args.with_context ? &s.context : nullptr;
    extra.e_type = args.type;
    switch (args.type) {
    case PF_Event_DRAW:
        extra.u.draw.update_rect = args.current_frame;
        // The draw depth is always 32 here, whatever the render depth.
        extra.u.draw.depth = 32;
        break;
    case PF_Event_DO_CLICK:
        extra.u.do_click.where = args.where;
        // Window and screen coordinates are the same point here, so the plug-in cannot tell them
        // apart.
        extra.u.do_click.screen_point = args.where;
        extra.u.do_click.num_clicks = args.num_clicks;
        break;
    case PF_Event_ADJUST_CURSOR:
        extra.u.adjust_cursor.where = args.where;
        extra.u.adjust_cursor.screen_point = args.where;
        // The cursor starts as "host picks"; a plug-in answer shows up in the record returned
        // through out.
        extra.u.adjust_cursor.set_cursor = PF_Cursor_HOST_PICKS;
        break;
    default:
        break;
    }
    extra.effect_win.index = args.param_index;
    // The control's area and its current frame are the same rectangle.
    extra.effect_win.area = args.current_frame;
    extra.effect_win.current_frame = args.current_frame;
    extra.effect_win.param_title_frame = args.param_title_frame;
    const PF_Err err = Send(PF_Cmd_EVENT, &extra);
    // The record is copied after the plug-in has run, so it carries whatever the plug-in wrote
    // into it.
    if (out) *out = extra;
    return err;
}

PF_Err Host::Render(const RenderOptions& o) {
    State& s = *s_;
    const World& input = s.Input();
    // When no size is given, the output takes the input layer's size.
    const int32_t w = o.output_width.value_or(input.width());
    const int32_t h = o.output_height.value_or(input.height());
    // A recycled output is handed out as it is (see SetRecycleOutput); otherwise the output's storage
    // still serves again, cleared, when it is large enough: a frame-sized buffer faulted in afresh for
    // every render costs more than many renders. The last converted input goes before a new one is
    // made, so a render never holds two of either; an input already at the render's depth is handed
    // over as it is.
    const bool recycle = s.recycle_output && s.output.pf.data != nullptr && s.output.width() == w &&
                         s.output.height() == h && s.output.deep() == o.deep;
    s.input_at_depth = World();
    // Recycling needs storage already present and an exact match of width, height and depth. Any
    // mismatch, or recycling off, gives a fresh transparent-black frame.
    if (!recycle) s.output.Reset(w, h, o.deep);
    // When the depths agree, no copy is made and Send hands out the input layer itself.
    if (input.deep() != o.deep) s.input_at_depth = input.ConvertedTo(o.deep);
    // These settings stay in the shared in_data after the render, so later commands of any kind
    // see the same time, quality and downsampling.
    s.in.quality = o.quality;
    s.in.downsample_x = o.downsample_x;
    s.in.downsample_y = o.downsample_y;
    s.in.current_time = o.current_time;
    s.in.time_step = o.time_step;
    s.in.time_scale = o.time_scale;
    return Send(PF_Cmd_RENDER);
}

PF_InData& Host::in_data() {
    // Taking the record makes this the current instance first, so a test calling a global service
    // with it reaches this instance.
    g_current = s_.get();
    s_->RefreshInData();
    return s_->in;
}
PF_OutData& Host::out_data() { return s_->out; }
World& Host::output() { return s_->output; }

// ---- registration ----------------------------------------------------------------------------------------

int32_t Host::add_param_calls() const { return s_->add_param_calls; }
int32_t Host::register_ui_calls() const { return s_->register_ui_calls; }
const std::vector<PF_CustomUIInfo>& Host::registered_ui() const { return s_->uis; }
void Host::RefuseAddParam(int32_t n, PF_Err code) {
    // Only the set-ups that follow are affected; a count of 0 turns the refusal off.
    s_->refuse_add_param_at = n;
    s_->refuse_add_param_code = code;
}
void Host::RefuseRegisterUI(PF_Err code) { s_->refuse_register_ui_code = code; }
const std::vector<ParamInfo>& Host::params() const { return s_->infos; }

// An integer key is checked against all values, input included. For example, with three
// parameters, index 3 is accepted and index 4 throws, reporting that there are 4.
int32_t Host::IndexOf(const ParamKey& key) const {
    const State& s = *s_;
    if (const int32_t* index = std::get_if<int32_t>(&key.v)) {
        if (*index < 0 || *index >= int32_t(s.values.size()))
            throw HostError("no parameter with index " + std::to_string(*index) + " (there are " +
                            std::to_string(s.values.size()) + ", counting the input layer)");
        return *index;
    }
    const std::string& label = std::get<std::string>(key.v);
    // Labels are matched in registration order, so with duplicate labels the first registered one
    // wins. An empty label never matches anything.
    for (const ParamInfo& info : s.infos)
        if (!label.empty() && info.label == label) return info.index;
    throw HostError("no parameter labelled '" + label + "'");
}

const ParamInfo& Host::param(const ParamKey& key) const {
    const int32_t index = IndexOf(key);
    // Index 0 has no ParamInfo; registered parameter k is stored at infos[k - 1].
    if (index == 0) throw HostError("index 0 is the input layer, not a registered parameter");
    return s_->infos[size_t(index - 1)];
}

// ---- parameter values ----------------------------------------------------------------------------------

namespace {

// An example message: "parameter 'Size' (index 2) is a checkbox, not a number".
[[noreturn]] void WrongKind(const ParamInfo& info, const char* wanted) {
    throw HostError("parameter '" + info.label + "' (index " + std::to_string(info.index) + ") is " +
                    KindName(info.def.param_type) + ", not " + wanted);
}

// The percent is a 16.16 value. For example, 50% is 3276800 as fixed, so with a size of 64 this
// gives 32.0 pixels, or 2097152 as fixed.
PF_Fixed PointDefault(PF_Fixed percent, int32_t size) { return ToFixed(FromFixed(percent) / 100.0 * size); }

} // namespace

// The live record is returned, so writes through it reach the plug-in at the next command without
// any range check.
PF_ParamDef& Host::value(const ParamKey& key) { return s_->values[size_t(IndexOf(key))]; }

void Host::SetNumber(const ParamKey& key, double v) {
    const ParamInfo& info = param(key);
    PF_ParamDef& p = s_->values[size_t(info.index)];
    switch (info.def.param_type) {
    case PF_Param_SLIDER: {
        // The value is rounded before clamping. For example, 2.5 gives 3, and 150 with a range of
        // 0..100 gives 100. A NaN gives valid_min.
        const double r = std::round(v);
        const double lo = p.u.sd.valid_min, hi = p.u.sd.valid_max;
        p.u.sd.value = int32_t(std::isnan(r) ? lo : std::clamp(r, lo, hi));
        return;
    }
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
        // Fixed sliders and angles go through SetFixed, so their clamping rule lives in one place.
        SetFixed(key, ToFixed(v));
        return;
    default:
        WrongKind(info, "a number");
    }
}

void Host::SetFixed(const ParamKey& key, PF_Fixed v) {
    const ParamInfo& info = param(key);
    PF_ParamDef& p = s_->values[size_t(info.index)];
    if (info.def.param_type == PF_Param_FIX_SLIDER) {
        p.u.fd.value = std::clamp(v, p.u.fd.valid_min, p.u.fd.valid_max);
    } else if (info.def.param_type == PF_Param_ANGLE) {
        // An angle range of exactly 0..0 means no limit. For example, 720 degrees is stored
        // unchanged unless a range is registered.
        const bool limited = p.u.ad.valid_min != 0 || p.u.ad.valid_max != 0;
        p.u.ad.value = limited ? std::clamp(v, p.u.ad.valid_min, p.u.ad.valid_max) : v;
    } else {
        WrongKind(info, "a fixed slider or angle");
    }
}

void Host::SetPopup(const ParamKey& key, int32_t item) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_POPUP) WrongKind(info, "a popup");
    // A popup with num_choices of 0 or less still yields 1, since the upper bound never drops
    // below 1.
    s_->values[size_t(info.index)].u.pd.value = std::clamp<int32_t>(item, 1, std::max<int32_t>(1, info.def.u.pd.num_choices));
}

void Host::SetCheckbox(const ParamKey& key, bool on) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_CHECKBOX) WrongKind(info, "a checkbox");
    s_->values[size_t(info.index)].u.bd.value = on ? 1 : 0;
}

void Host::SetColor(const ParamKey& key, PF_Pixel8 argb) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_COLOR) WrongKind(info, "a colour");
    // The colour is stored as given; unlike defaults, its alpha is not forced to opaque.
    s_->values[size_t(info.index)].u.cd.value = argb;
}

void Host::SetPoint(const ParamKey& key, double x, double y) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_POINT) WrongKind(info, "a point");
    PF_ParamDef& p = s_->values[size_t(info.index)];
    p.u.td.x_value = ToFixed(x);
    p.u.td.y_value = ToFixed(y);
    // Once a point has been set, later input-layer size changes no longer move it.
    s_->point_set[size_t(info.index)] = true;
}

void Host::SetLayer(const ParamKey& key, int32_t layer_id) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_LAYER) WrongKind(info, "a layer");
    // The id is not checked here; a checkout of an unknown id hands out an empty world.
    s_->values[size_t(info.index)].u.ld.layer_id = layer_id;
}

void Host::SetPath(const ParamKey& key, uint32_t mask_id) {
    const ParamInfo& info = param(key);
    if (info.def.param_type != PF_Param_PATH) WrongKind(info, "a path");
    s_->values[size_t(info.index)].u.path_d.path_id = mask_id;
}

// Values start at the registered defaults, clamped to the valid range as a host keeps them; colours
// are opaque; point defaults (percent) become pixels of the input layer.
void Host::ResetToDefaults() {
    // Each record is replaced whole by the registered one, so anything written into a value record
    // since then is lost, not only the value field.
    State& s = *s_;
    for (const ParamInfo& info : s.infos) {
        PF_ParamDef& p = s.values[size_t(info.index)];
        p = info.def;
        switch (p.param_type) {
        case PF_Param_SLIDER:
            // When valid_max is below valid_min, the upper bound is raised to valid_min, so the
            // default clamps to valid_min.
            p.u.sd.value = std::clamp(p.u.sd.dephault, p.u.sd.valid_min, std::max(p.u.sd.valid_min, p.u.sd.valid_max));
            break;
        case PF_Param_FIX_SLIDER:
            p.u.fd.value = std::clamp(p.u.fd.dephault, p.u.fd.valid_min, std::max(p.u.fd.valid_min, p.u.fd.valid_max));
            break;
        // Angle defaults are taken as registered, without clamping.
        case PF_Param_ANGLE: p.u.ad.value = p.u.ad.dephault; break;
        case PF_Param_CHECKBOX: p.u.bd.value = p.u.bd.dephault ? 1 : 0; break;
        case PF_Param_COLOR:
            p.u.cd.value = p.u.cd.dephault;
            // Only the alpha is forced, to 255; the colour channels keep the registered default.
            p.u.cd.value.alpha = PF_MAX_CHAN8;
            break;
        case PF_Param_POINT:
            // The pixel value depends on the input layer at the time of the call; FollowInputSize
            // recomputes it on later size changes.
            p.u.td.x_value = PointDefault(p.u.td.x_dephault, s.Input().width());
            p.u.td.y_value = PointDefault(p.u.td.y_dephault, s.Input().height());
            break;
        case PF_Param_POPUP: p.u.pd.value = p.u.pd.dephault; break;
        case PF_Param_PATH: p.u.path_d.path_id = uint32_t(p.u.path_d.dephault); break;
        case PF_Param_LAYER:
            // A layer parameter starts with no layer (id 0) and an empty world.
            p.u.ld.ld = PF_EffectWorld{};
            p.u.ld.layer_id = 0;
            break;
        default: break;
        }
    }
    // All points count as unset again, so they follow the input layer size from here on.
    std::fill(s.point_set.begin(), s.point_set.end(), false);
}

// ---- layers and masks ------------------------------------------------------------------------------------

namespace {

// Point values still at their defaults follow the input layer's size.
void FollowInputSize(Host::State& s) {
    // Points are recomputed from the registered percent defaults, not from their current values;
    // points set by SetPoint are skipped.
    const World& input = s.Input();
    for (const ParamInfo& info : s.infos) {
        if (info.def.param_type != PF_Param_POINT || s.point_set[size_t(info.index)]) continue;
        PF_ParamDef& p = s.values[size_t(info.index)];
        p.u.td.x_value = PointDefault(info.def.u.td.x_dephault, input.width());
        p.u.td.y_value = PointDefault(info.def.u.td.y_dephault, input.height());
    }
}

} // namespace

void Host::SetInputLayer(World world) {
    State& s = *s_;
    // Any shared layer and any depth-converted copy are dropped, so the next render converts from
    // the new layer.
    s.input = std::move(world);
    s.shared_input.reset();
    s.input_at_depth = World();
    FollowInputSize(s);
}

void Host::ShareInputLayer(std::shared_ptr<const World> world) {
    State& s = *s_;
    if (!world) throw HostError("ShareInputLayer: no world");
    // The instance's own layer is emptied in favour of the shared one, and the converted copy made
    // from the old layer is dropped.
    s.shared_input = std::move(world);
    s.input = World();
    s.input_at_depth = World();
    FollowInputSize(s);
}

World& Host::input_layer() {
    // Written through this reference, a layer held with other instances becomes this instance's own.
    State& s = *s_;
    // The shared pixels are copied once, on first access through this reference; after that the
    // instance holds its own layer.
    if (s.shared_input) {
        s.input = *s.shared_input;
        s.shared_input.reset();
    }
    return s.input;
}

int32_t Host::layer_count() const { return int32_t(s_->layers.size()); }

// Layers are never removed, so an id stays valid for the life of the instance and ids run 1, 2,
// ... in the order of adding.
int32_t Host::AddLayer(World world) {
    s_->layers.push_back(std::move(world));
    return int32_t(s_->layers.size());
}

World& Host::layer(int32_t layer_id) {
    // Ids are 1-based; 0 and anything past layer_count() throw.
    if (layer_id < 1 || layer_id > int32_t(s_->layers.size())) throw HostError("no layer with id " + std::to_string(layer_id));
    return s_->layers[size_t(layer_id - 1)];
}

void Host::SetMasks(std::vector<Mask> masks) { s_->masks = std::move(masks); }
const std::vector<CheckoutRecord>& Host::checkout_log() const { return s_->checkouts; }
int32_t Host::outstanding_checkouts() const { return s_->outstanding_checkouts; }
int32_t Host::outstanding_paths() const { return s_->outstanding_paths; }

// ---- memory, suites, platform --------------------------------------------------------------------------------

int64_t Host::live_handles() const { return int64_t(s_->handles.size()); }
int64_t Host::live_worlds() const { return int64_t(s_->worlds.size()); }
int64_t Host::total_allocations() const { return s_->allocations; }
// The count is relative to the allocations made so far. For example, with 5 made, n = 2 sets the
// failure at allocation 7, the second from now; n of 0 or less clears it.
void Host::FailAllocationNumber(int64_t n) { s_->fail_at = n > 0 ? s_->allocations + n : 0; }
void Host::SetAllocationBudget(int64_t bytes) { s_->budget = bytes; }
int64_t Host::live_bytes() const { return s_->live_bytes; }
void Host::SetLockFails(bool on) { s_->lock_fails = on; }
void Host::SetMarkFreshMemory(bool on) { s_->mark_fresh_memory = on; }
void Host::SetRecycleOutput(bool on) { s_->recycle_output = on; }
int64_t Host::bad_handle_calls() const { return s_->bad_handle_calls; }

void Host::SetBasicSuiteAvailable(bool on) { s_->basic_available = on; }
void Host::SetSuiteEnabled(std::string_view name, bool on) { s_->suite_enabled[std::string(name)] = on; }
const std::vector<SuiteLogRecord>& Host::suite_log() const { return s_->suite_log; }
// The outstanding count is summed over every suite name.
int32_t Host::outstanding_suites() const {
    int32_t n = 0;
    for (const auto& [name, count] : s_->suites_out) n += count;
    return n;
}
const std::vector<UpdateParamUIRecord>& Host::update_ui_log() const { return s_->ui_log; }

void* Host::main_window() const { return &s_->main_window_object; }
DrawLog& Host::draw_log() { return s_->draw; }
void Host::SetBackgroundPixel(PF_ColorRef color) { s_->background = color; }
void Host::SetTextColor(PF_ColorRef color) {
    // The colour is kept both as the host's setting and as the current drawing colour, so it
    // applies at once and is restored by ClearLogs.
    s_->text_color = color;
    s_->draw.text_color = color;
}
void Host::SetPlatformDataAvailable(bool on) { s_->platform_available = on; }

void Host::ClearLogs() {
    State& s = *s_;
    // Only the logs are cleared. Outstanding checkout, path and suite counts, registration state
    // and refusal settings are left as they are.
    s.checkouts.clear();
    s.suite_log.clear();
    s.ui_log.clear();
    s.draw = DrawLog{};
    // The fresh draw log takes the host's text colour rather than 0, so drawings after a clear
    // start from the colour set by SetTextColor.
    s.draw.text_color = s.text_color;
}

} // namespace tessel::host
