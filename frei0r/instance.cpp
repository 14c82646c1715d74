// A frei0r instance: values, scene and the frame road.
#include "frei0r/instance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frei0r/library.h"
#include "frei0r/messages.h"
#include "frei0r/scene_link.h"
#include "scene/layers.h"
#include "scene/param_values.h"

namespace tessel::frei0r {

namespace {

// ---- constants ------------------------------------------------------------------------------------

// Largest frame side handed to the host; a world of this size still has 32-bit row offsets.
constexpr uint32_t kMaxFrameSide = 16384;

// ---- helpers --------------------------------------------------------------------------------------

std::string Describe(const Control& c, const ControlValue& v) {
    // Three %g numbers fit well within 96 bytes.
    char text[96];
    switch (c.f0r_type) {
    case F0R_PARAM_COLOR:
        std::snprintf(text, sizeof text, "%g/%g/%g", double(v.color.r), double(v.color.g), double(v.color.b));
        return text;
    case F0R_PARAM_STRING:
        // Strings longer than 200 characters are cut and followed by "..." so that a long path
        // does not flood stderr.
        return "\"" + (v.s.size() > 200 ? v.s.substr(0, 200) + "..." : v.s) + "\"";
    default:
        std::snprintf(text, sizeof text, "%g", v.d);
        return text;
    }
}

void Refuse(const Control& c, const ControlValue& v, const std::string& why) {
    SayOnce("\"" + c.name + "\" = " + Describe(c, v) + ": " + why + "; the last good value is kept");
}

// Reads the host's frei0r value for control `c` from `param`.
ControlValue Read(const Control& c, const void* param) {
    // The field filled depends on the frei0r type. A frei0r bool is a double, so it shares the
    // double case.
    ControlValue v;
    switch (c.f0r_type) {
    case F0R_PARAM_BOOL:
    case F0R_PARAM_DOUBLE:
        v.d = *static_cast<const double*>(param);
        break;
    case F0R_PARAM_COLOR:
        v.color = *static_cast<const f0r_param_color_t*>(param);
        break;
    case F0R_PARAM_POSITION:
        // Only the x of a position is kept, in d.
        v.d = static_cast<const f0r_param_position_t*>(param)->x;
        break;
    case F0R_PARAM_STRING: {
        // A string parameter is a pointer to a char pointer, and a null text becomes the empty
        // string.
        const char* text = *static_cast<const char* const*>(param);
        v.s = text != nullptr ? text : "";
        break;
    }
    default:
        break;
    }
    return v;
}

bool SameValue(const Control& c, const ControlValue& a, const ControlValue& b) {
    switch (c.f0r_type) {
    case F0R_PARAM_COLOR:
        return a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b;
    case F0R_PARAM_STRING:
        return a.s == b.s;
    default:
        // NaN never equals itself, so NaN is tested separately. Without that test, a repeated NaN
        // would be treated as a new value on every set.
        return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    }
}

// Sets the host's value of a control that differs from its registered default, over the scene's.
void ApplyOverride(FilterInstance& inst, const Control& c, size_t index) {
    const ControlValue& v = inst.values[index];
    // A control left at its registered default leaves in place the value that ApplyFrame set from
    // the scene.
    if (IsDefault(c, v)) {
        return;
    }
    host::Host& h = *inst.host;
    HostValue hv;
    // SetParam stores only values that ToHost accepts, so this path is not expected to be taken.
    if (!ToHost(c, v, hv).empty()) {
        return; // never stored: refused values are not accepted
    }
    // The components the scene library sets values from.
    std::vector<double> components;
    switch (c.kind) {
    case ControlKind::kCheckbox: components = {hv.on ? 1.0 : 0.0}; break;
    case ControlKind::kPopup: components = {double(hv.item)}; break;
    case ControlKind::kColor: components = {double(hv.color.red), double(hv.color.green), double(hv.color.blue)}; break;
    case ControlKind::kFixedSlider:
    case ControlKind::kIntSlider:
    case ControlKind::kAngle: components = {hv.number}; break;
    case ControlKind::kPointX:
    case ControlKind::kPointY: {
        // A frei0r value moves one coordinate; the other stays.
        const PF_ParamDef& p = h.value(c.host_index);
        // The host's current point, just set from the scene for this frame, supplies the other
        // coordinate. The fraction is scaled to pixels, so 0.25 on a width of 1920 gives 480.
        double x = host::FromFixed(p.u.td.x_value), y = host::FromFixed(p.u.td.y_value);
        (c.kind == ControlKind::kPointX ? x : y) = hv.number * (c.kind == ControlKind::kPointX ? inst.width : inst.height);
        components = {x, y};
        break;
    }
    case ControlKind::kLayer:
        // An id of 0 means no picture is loaded for this control, so there is nothing to set.
        if (inst.layer_ids[index] == 0) {
            return;
        }
        components = {double(inst.layer_ids[index])};
        break;
    case ControlKind::kScene:
    case ControlKind::kTimeUnit: return;
    }
    // The components are passed with the parameter's registered type, the same way a scene file
    // sets a value.
    scene::SetParamValue(h, c.host_index, h.param(c.host_index).def.param_type, components);
}

// A fresh effect instance for `inst`: the scene's layers first, then the pictures of the texture
// controls.
void NewHostInstance(FilterInstance& inst) {
    // The new instance first: the library stays loaded across the swap even after f0r_deinit.
    std::unique_ptr<host::Host> fresh = NewEffectInstance();
    ReleaseEffectInstance(std::move(inst.host));
    inst.host = std::move(fresh);
    // Layer ids belong to the released instance, so they are cleared before anything is added
    // again.
    std::fill(inst.layer_ids.begin(), inst.layer_ids.end(), 0);
    // With no host or a rejected frame size, the instance keeps no layers and Update passes every
    // frame through.
    if (!inst.host || !inst.frame_size_ok) {
        return;
    }
    host::Host& h = *inst.host;
    // The input layer is an 8-bit world of the frame's clamped size.
    h.SetInputLayer(host::World(inst.width, inst.height, false));
    // A cap on the memory the plug-in may take from the host for each instance, as a host under
    // memory pressure would refuse allocations.
    if (const char* cap = std::getenv("TESSEL_HOST_MEMORY"); cap != nullptr && *cap != '\0') {
        char* end = nullptr;
        // The cap must be a whole base-10 number. Trailing text is refused: for "1e6", end stops
        // at "e". A negative number is also refused. An empty value is skipped before this point.
        const long long bytes = std::strtoll(cap, &end, 10);
        if (*end != '\0' || bytes < 0) {
            SayOnce(std::string("TESSEL_HOST_MEMORY = \"") + cap + "\": expected a number of bytes; no cap");
        } else {
            h.SetAllocationBudget(bytes);
        }
    }
    // The scene's layers are added first, then the texture pictures, so the pictures' ids come
    // after the scene's.
    PrepareInstance(h, inst.scene.get());
    for (size_t i = 0; i < inst.layer_pictures.size(); ++i) {
        // Controls with no picture keep id 0, which ApplyOverride skips.
        if (inst.layer_pictures[i]) {
            inst.layer_ids[i] = h.AddLayer(*inst.layer_pictures[i]);
        }
    }
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

FilterInstance::FilterInstance() = default;
FilterInstance::~FilterInstance() = default;

std::unique_ptr<FilterInstance> Construct(uint32_t width, uint32_t height, bool auto_is_ms) {
    auto inst = std::make_unique<FilterInstance>();
    const std::vector<Control>& controls = Controls();
    // The sides are clamped to kMaxFrameSide so that later code stays in range. frame_size_ok
    // records whether clamping or a zero side occurred.
    inst->width = static_cast<int32_t>(std::min(width, kMaxFrameSide));
    inst->height = static_cast<int32_t>(std::min(height, kMaxFrameSide));
    inst->frame_size_ok = width >= 1 && height >= 1 && width <= kMaxFrameSide && height <= kMaxFrameSide;
    inst->auto_is_ms = auto_is_ms;
    // frame_bytes is width * height * 4. For 1920 x 1080, that is 8294400. If either
    // multiplication overflows, the result is left at 0, so PassThrough copies nothing.
    size_t pixels = 0;
    if (__builtin_mul_overflow(size_t{width}, size_t{height}, &pixels) ||
        __builtin_mul_overflow(pixels, size_t{4}, &inst->frame_bytes)) {
        inst->frame_bytes = 0; // no host holds such a frame; nothing is copied
    }
    for (const Control& c : controls) {
        // Every value starts at its default, so no control overrides the scene until it is set.
        inst->values.push_back(DefaultValue(c));
    }
    // These vectors are indexed like the control table, although only layer controls use their
    // slots.
    inst->layer_ids.assign(controls.size(), 0);
    inst->layer_pictures.assign(controls.size(), nullptr);
    if (!inst->frame_size_ok) {
        SayOnce("a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is beyond what the filter renders (1 to " + std::to_string(kMaxFrameSide) +
                " pixels a side); frames pass through unchanged");
    }
    // The host instance is built last, once width, height, values and the empty picture slots
    // exist.
    NewHostInstance(*inst);
    return inst;
}

void Destruct(std::unique_ptr<FilterInstance> inst) {
    if (inst) {
        // The host goes back through ReleaseEffectInstance. The rest of the instance is freed when
        // inst goes out of scope.
        ReleaseEffectInstance(std::move(inst->host));
    }
}

void SetParam(FilterInstance& inst, const void* param, int index) {
    // The per-instance lock serializes SetParam, GetParam and Update on this instance.
    std::lock_guard<std::mutex> hold(inst.lock);
    const std::vector<Control>& controls = Controls();
    if (param == nullptr || index < 0 || size_t(index) >= controls.size()) {
        SayOnce("no parameter " + std::to_string(index) + " (there are " + std::to_string(controls.size()) + ")");
        return;
    }
    const size_t i = size_t(index);
    const Control& c = controls[i];
    const ControlValue v = Read(c, param);
    // Unchanged values return early. Without this, each frame would reread the scene and rebuild
    // the host instance.
    if (SameValue(c, v, inst.values[i])) {
        return; // MLT sets every parameter on every frame
    }
    HostValue hv;
    // Popups skip ToHost because it matches the exact text, while the case-insensitive match
    // happens below.
    if (const std::string why = c.kind == ControlKind::kPopup ? std::string() : ToHost(c, v, hv); !why.empty()) {
        Refuse(c, v, why);
        return;
    }
    switch (c.kind) {
    case ControlKind::kTimeUnit: {
        const std::optional<TimeUnit> unit = ParseTimeUnit(v.s);
        if (!unit) {
            Refuse(c, v, "expected \"auto\", \"s\" or \"ms\"");
            return;
        }
        inst.unit = *unit;
        break;
    }
    case ControlKind::kScene: {
        // The scene is cleared first, so an empty, unreadable or unreadable-at-this-moment path
        // leaves no scene behind.
        inst.scene.reset();
        inst.scene_unreadable = false;
        const host::Host* registration = Registration();
        // Without a registration or with a rejected frame size, the path is stored but no scene is
        // read.
        if (!v.s.empty() && registration != nullptr && inst.frame_size_ok) {
            std::string why;
            inst.scene = ReadScene(v.s, *registration, inst.width, inst.height, why);
            if (!inst.scene) {
                // The host keeps running: frames pass through until a readable scene is given.
                inst.scene_unreadable = true;
                SayOnce(why + "; frames pass through unchanged");
            }
        }
        // The path is stored even when it cannot be read. Setting the same path again then returns
        // early, and frames keep passing through until a different path is given.
        inst.values[i] = v;
        NewHostInstance(inst); // the scene's layers come first in a fresh instance
        return;
    }
    case ControlKind::kPopup: {
        // The item is found by the scene files' rule (its text in any letter case); the value kept
        // is the item's own text.
        const host::Host* registration = Registration();
        if (registration == nullptr) {
            return;
        }
        try {
            // The text is bound as a JSON string under the control's label. The first value of the
            // resulting track is the 1-based item, and any failure to match throws.
            const scene::BoundParam bound = scene::BindParam(*registration, scene::ValueContext{},
                                                             scene::MakeSetting(c.label, scene::Json(v.s), "frei0r"));
            const size_t item = static_cast<size_t>(bound.track.values.at(0).at(0));
            inst.values[i] = v;
            // The item's own text is stored, so text typed in another letter case later passes
            // ToHost's exact match. at() throws on an out-of-range item, which the catch reports.
            inst.values[i].s = c.popup_items.at(item - 1);
        } catch (const std::exception& e) {
            SayOnce(std::string(e.what()) + "; the last good value is kept");
        }
        // Popups return here, having stored their value above and skipping the common store at the
        // end.
        return;
    }
    case ControlKind::kLayer: {
        std::shared_ptr<const host::World> picture;
        // An empty path clears the picture. A path that cannot be read keeps the previous picture
        // and value.
        if (!v.s.empty()) {
            std::string why;
            picture = ReadLayerPicture(v.s, why);
            if (!picture) {
                SayOnce("\"" + c.name + "\": " + why + "; the last good value is kept");
                return;
            }
        }
        inst.layer_pictures[i] = picture;
        if (picture && inst.host) {
            // A new picture gets a new layer. A replacement is copied into the existing layer so
            // its id stays the same. Clearing leaves the layer as it is, but an empty value is the
            // default, so ApplyOverride stops pointing at it.
            if (inst.layer_ids[i] == 0) {
                inst.layer_ids[i] = inst.host->AddLayer(*picture);
            } else {
                inst.host->layer(inst.layer_ids[i]) = *picture;
            }
        }
        break;
    }
    default:
        break;
    }
    // The accepted value is stored last, after every check and side effect has succeeded.
    inst.values[i] = v;
}

void GetParam(FilterInstance& inst, void* param, int index) {
    std::lock_guard<std::mutex> hold(inst.lock);
    const std::vector<Control>& controls = Controls();
    if (param == nullptr || index < 0 || size_t(index) >= controls.size()) {
        SayOnce("no parameter " + std::to_string(index) + " (there are " + std::to_string(controls.size()) + ")");
        return;
    }
    const Control& c = controls[size_t(index)];
    const ControlValue& v = inst.values[size_t(index)];
    switch (c.f0r_type) {
    case F0R_PARAM_BOOL:
    case F0R_PARAM_DOUBLE: *static_cast<double*>(param) = v.d; break;
    case F0R_PARAM_COLOR: *static_cast<f0r_param_color_t*>(param) = v.color; break;
    case F0R_PARAM_POSITION: *static_cast<f0r_param_position_t*>(param) = {v.d, 0.0}; break;
    // The pointer refers to the stored string and stays valid only until this value is next
    // changed or the instance is destroyed.
    case F0R_PARAM_STRING: *static_cast<const char**>(param) = v.s.c_str(); break;
    default: break;
    }
}

void PassThrough(const FilterInstance& inst, const uint32_t* in, uint32_t* out) {
    if (in != nullptr && out != nullptr && in != out) {
        // An in-place frame (in == out) is already correct and needs no copy.
        std::memcpy(out, in, inst.frame_bytes);
    }
}

void Update(FilterInstance& inst, double host_time, const uint32_t* in, uint32_t* out) {
    std::lock_guard<std::mutex> hold(inst.lock);
    if (in == nullptr || out == nullptr) {
        return;
    }
    // Missing host, rejected frame size and unreadable scene all pass the frame through without
    // rendering.
    if (!inst.host || !inst.frame_size_ok || inst.scene_unreadable) {
        PassThrough(inst, in, out);
        return;
    }
    // The host's time is converted to seconds by the instance's unit, then snapped to an exact
    // time for the scene's keyframes.
    const ExactTime time = SnapTime(TimeInSeconds(host_time, inst.unit, inst.auto_is_ms));
    host::Host& h = *inst.host;
    host::RenderOptions options;
    std::string why;
    // ApplyFrame loads the input and sets the scene's values at this time first. The overrides
    // below run after it, so they win over the scene.
    if (!ApplyFrame(h, inst.scene.get(), time, reinterpret_cast<const uint8_t*>(in), options, why)) {
        SayOnce(why + "; the frame passes through unchanged");
        PassThrough(inst, in, out);
        return;
    }
    const std::vector<Control>& controls = Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        ApplyOverride(inst, controls[i], i);
    }
    // The render is 8-bit at the frame's size, matching the RGBA8888 frames frei0r passes.
    options.deep = false;
    options.output_width = inst.width;
    options.output_height = inst.height;
    const PF_Err err = h.Render(options);
    if (err != PF_Err_NONE) {
        SayOnce("the render failed (host error " + std::to_string(err) +
                (err == PF_Err_OUT_OF_MEMORY ? ", out of memory" : "") + "); the frame passes through unchanged");
        PassThrough(inst, in, out);
        return;
    }
    // Only a successful render reaches this line. The host's output world is written into out as
    // raw 8-bit pixels.
    scene::Raw8FromWorld(h.output(), reinterpret_cast<uint8_t*>(out));
}

} // namespace tessel::frei0r
