// The studio's state: the scene document, the host prepared from it, and what the page asks of both.
#include "studio/studio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "host/desktop.h"
#include "host/png_io.h"
#include "scene/keyframes.h"
#include "scene/layers.h"
#include "scene/names.h"
#include "scene/param_values.h"
#include "studio/confine.h"
#include "studio/errors.h"

namespace tessel::studio {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

std::string BaseName(const std::string& path) {
    // For example, "scenes/a.json" gives "a.json"; a path without a slash is returned whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For example, "scenes/a.json" gives "scenes", "a.json" gives "." and "/a.json" gives "/". The
// scene's folder and the folder for atomic writes both come from this.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The alpha channel is dropped. "#rrggbb" needs 8 bytes with its NUL, within the 16 given.
std::string HexColor(const PF_Pixel& p) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p.red, p.green, p.blue);
    return text;
}

// A drawing context's colour (0x00BBGGRR) as "#rrggbb".
std::string HexColor(PF_ColorRef c) {
    // The low byte is red, so 0x00112233 gives red 0x33, green 0x22, blue 0x11, which is
    // "#332211"; the strip background 0x003A3A3A gives "#3a3a3a".
    PF_Pixel p{};
    p.red = uint8_t(c & 0xFF);
    p.green = uint8_t((c >> 8) & 0xFF);
    p.blue = uint8_t((c >> 16) & 0xFF);
    return HexColor(p);
}

// The Info strip's port: its background (what the drawing context's pixels read before anything is
// drawn) and its text colour, those of the page's panel.
constexpr PF_ColorRef kStripBackground = 0x003A3A3A;
constexpr PF_ColorRef kStripText = 0x00E6E6E6;

// A 16.16 value as the double it stands for, rounded to the four decimals a user can tell apart.
double Number(PF_Fixed f) {
    // For example, one third becomes 0.3333, so the page does not show the float noise of the
    // fixed-point conversion.
    return std::round(host::FromFixed(f) * 10000.0) / 10000.0;
}

// The page's name for each control kind. An integer slider is "integer" and a fixed-point slider
// is "slider"; any type not listed is "other" and gets no value fields in ControlsLocked.
std::string KindOf(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "integer";
    case PF_Param_FIX_SLIDER: return "slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_NO_DATA: return "custom";
    case PF_Param_PATH: return "path";
    case PF_Param_GROUP_START: return "group";
    case PF_Param_GROUP_END: return "group-end";
    default: return "other";
    }
}

// Custom controls and group starts and ends carry no value: ControlsLocked lists them without one,
// and ValueParam refuses to set them.
bool HoldsValue(PF_ParamType type) {
    return type != PF_Param_NO_DATA && type != PF_Param_GROUP_START && type != PF_Param_GROUP_END;
}

// Writes `text` to `path` atomically: a temporary file in the same folder, flushed to disk, renamed
// over the target, and the folder flushed so the rename itself lasts.
void WriteFileAtomically(const std::string& path, const std::string& text) {
    // The temporary file goes in the target's own folder because rename only replaces a file
    // atomically within one file system.
    const std::string folder = FolderOf(path);
    std::string temp = folder + "/.tessel-studio-XXXXXX";
    // mkstemp replaces the XXXXXX in temp in place and creates the file with mode 0600.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        throw RequestError(500, "cannot create a temporary file in \"" + folder + "\": " + std::strerror(errno));
    }
    // umask can only be read by setting it, so it is set to 0 and put straight back. The file then
    // gets 0666 less the umask, as a file made by a plain open would, and not mkstemp's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    // Short writes continue from where they stopped and EINTR retries. A write that returns 0 ends
    // the loop with ok false, so it cannot spin forever.
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // errno is saved here because fsync, close and rename below may overwrite it.
    const int write_errno = errno;
    ok = ok && fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is closed even when an earlier step
    // failed.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // After a failed rename, rename's errno is used; otherwise the errno saved right after the
        // write loop. On every failure the temporary file is removed, so no partial file is left
        // behind.
        const int err = ok ? errno : write_errno;
        unlink(temp.c_str());
        throw RequestError(500, "cannot write \"" + path + "\": " + std::strerror(err));
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // file is already in place.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

// ---- set-up ---------------------------------------------------------------------------------------

Studio::Studio(const StudioOptions& options) {
    // Without a scene file, the studio starts from an empty document named "scene.json" in the
    // current folder.
    std::string folder = ".";
    if (options.scene_path.empty()) {
        doc_ = Json::object();
        scene_name_ = "scene.json";
    } else {
        scene::LoadScene(options.scene_path); // checks the file, with the scene reader's messages
        // The file is read a second time, raw, so that doc_ holds the JSON the user wrote rather
        // than the parsed scene; edits and Save then work on the same keys.
        std::ifstream in(options.scene_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        doc_ = Json::parse(text.str());
        scene_name_ = BaseName(options.scene_path);
        folder = FolderOf(options.scene_path);
    }
    try {
        // A missing folder is reported as scene::InputError, the error type RunStudio's callers
        // treat as bad input, like an unreadable scene.
        folder_ = CanonicalFolder(folder);
    } catch (const RequestError& e) {
        throw scene::InputError(e.what());
    }
    plugin_path_ = cli::FindPlugin(options.plugin);
    plugin_ = cli::LoadPlugin(plugin_path_);
    // The strip colours are set before the first Apply and before any Info draw, so the drawing
    // context reads them from the start.
    plugin_->host().SetBackgroundPixel(kStripBackground);
    plugin_->host().SetTextColor(kStripText);
    try {
        // At start-up there is no earlier document to fall back on, so a scene the reader or the
        // plug-in refuses stops the studio as bad input.
        Apply(doc_);
    } catch (const RequestError& e) {
        throw scene::InputError(e.what());
    }
    // The host refreshes the controls once the project's values are in, as when a project opens.
    plugin_->host().UpdateParamsUI();
    // mkdtemp fills in the XXXXXX of the array in place; it is made last, after everything that
    // can refuse the scene.
    char temp[] = "/tmp/tessel-studio-XXXXXX";
    if (mkdtemp(temp) == nullptr) {
        throw scene::RenderFailure(std::string("cannot make a temporary folder for previews: ") + std::strerror(errno));
    }
    preview_folder_ = temp;
}

// Taking the lock lets a render or edit in progress finish. animation_ is released in the body,
// before any member is destroyed, plugin_ included. rmdir removes only an empty folder, and Render
// deletes its file after each preview.
Studio::~Studio() {
    std::lock_guard lock(mutex_);
    animation_.reset();
    if (!preview_folder_.empty()) rmdir(preview_folder_.c_str());
}

// A new Animation is parsed, prepared and applied to the host first; animation_ and options_
// change only once both steps succeed. Any failure is reported as a 400 RequestError carrying the
// scene reader's or plug-in's message.
void Studio::Apply(const Json& doc) {
    host::Host& host = plugin_->host();
    try {
        scene::Animation animation(scene::ParseScene(doc, scene_name_, folder_), host);
        animation.Prepare(host);
        options_ = animation.Apply(host, scene::TimeAt(animation.rate(), animation.scene().time));
        animation_.emplace(std::move(animation));
    } catch (const std::exception& e) {
        // The instance goes back to the document as it was, which prepared before.
        if (animation_ && &doc != &doc_) {
            try {
                animation_->Prepare(host);
                options_ = animation_->Apply(host, scene::TimeAt(animation_->rate(), animation_->scene().time));
            } catch (const std::exception&) {
            }
        }
        throw RequestError(400, e.what());
    }
}

// The document is copied under the lock, so the caller gets a stable snapshot while edits
// continue.
Json Studio::Document() {
    std::lock_guard lock(mutex_);
    return doc_;
}

// The length of one frame in seconds: 24/1 gives 1/24 ≈ 0.0417 and 30000/1001 gives ≈ 0.0334.
// Callers use half of it as the tolerance for "a keyframe at the current time".
double Studio::FrameSeconds() const {
    const scene::Rate rate = animation_->rate();
    return double(rate.den) / double(rate.num);
}

// ---- the state the page shows -----------------------------------------------------------------------

std::string Studio::DocKeyOf(int32_t index) {
    // The host knows controls by index and the document knows them by key. Each document key is
    // matched to the scene reader's settings and resolved through scene::FindParam; a key naming
    // no control throws and is skipped. The key is returned untrimmed, as written, so edits land
    // in the same slot; empty means the document does not set this control yet.
    if (!doc_.contains("params") || !doc_["params"].is_object()) return {};
    // The settings as the scene reader bound them: a key may also be a name the control shows.
    for (auto it = doc_["params"].begin(); it != doc_["params"].end(); ++it) {
        for (const scene::ParamSetting& setting : animation_->scene().params) {
            if (setting.key != scene::Trim(it.key())) continue;
            try {
                if (scene::FindParam(plugin_->host(), setting).index == index) return it.key();
            } catch (const scene::InputError&) {
            }
        }
    }
    return {};
}

Json Studio::ControlsLocked() {
    host::Host& host = plugin_->host();
    const scene::Scene& sc = animation_->scene();
    // The layer's downsampling factors: a 1/2 downsample gives 0.5, and a host point at x 100 is
    // shown as 200 in full-size pixels.
    const double sx = double(sc.downsample_x_num) / double(sc.downsample_x_den);
    const double sy = double(sc.downsample_y_num) / double(sc.downsample_y_den);
    const double now = sc.time, half_frame = FrameSeconds() / 2;
    Json controls = Json::array();
    for (const host::ParamInfo& p : host.params()) {
        const PF_ParamDef& d = p.def;
        Json c;
        c["index"] = p.index;
        c["id"] = d.id;
        c["kind"] = KindOf(d.param_type);
        c["type"] = scene::TypeName(d.param_type);
        c["label"] = p.label;
        c["shown_label"] = p.ui_label;
        c["enabled"] = p.ui_enabled;
        c["folded"] = (d.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0;
        c["supervised"] = (d.flags & PF_ParamFlag_SUPERVISE) != 0;
        // Controls without a value are still listed so the page can lay out groups; only custom
        // controls also carry the size of their area.
        if (!HoldsValue(d.param_type)) {
            if (d.param_type == PF_Param_NO_DATA) {
                c["width"] = d.ui_width;
                c["height"] = d.ui_height;
            }
            controls.push_back(c);
            continue;
        }
        // Values come from host.value, the current time's values; defaults and ranges come from
        // the definition d.
        const PF_ParamDef& v = host.value(p.index);
        switch (d.param_type) {
        case PF_Param_FIX_SLIDER:
            c["value"] = Number(v.u.fd.value);
            c["default"] = Number(d.u.fd.dephault);
            c["min"] = Number(d.u.fd.valid_min);
            c["max"] = Number(d.u.fd.valid_max);
            c["slider_min"] = Number(d.u.fd.slider_min);
            c["slider_max"] = Number(d.u.fd.slider_max);
            c["precision"] = d.u.fd.precision;
            break;
        case PF_Param_SLIDER:
            c["value"] = v.u.sd.value;
            c["default"] = d.u.sd.dephault;
            c["min"] = d.u.sd.valid_min;
            c["max"] = d.u.sd.valid_max;
            c["slider_min"] = d.u.sd.slider_min;
            c["slider_max"] = d.u.sd.slider_max;
            break;
        case PF_Param_ANGLE:
            c["value"] = Number(v.u.ad.value);
            c["default"] = Number(d.u.ad.dephault);
            // An angle whose minimum and maximum are both 0 has no range, so none is sent.
            if (d.u.ad.valid_min != 0 || d.u.ad.valid_max != 0) {
                c["min"] = Number(d.u.ad.valid_min);
                c["max"] = Number(d.u.ad.valid_max);
            }
            break;
        case PF_Param_CHECKBOX:
            c["value"] = v.u.bd.value != 0;
            c["default"] = d.u.bd.dephault != 0;
            c["text"] = p.checkbox_text;
            break;
        case PF_Param_COLOR:
            c["value"] = HexColor(v.u.cd.value);
            c["default"] = HexColor(d.u.cd.dephault);
            break;
        case PF_Param_POINT:
            // Points are shown in the full-size layer's pixels, as the scene gives them.
            c["value"] = Json::array({Number(v.u.td.x_value) / sx, Number(v.u.td.y_value) / sy});
            break;
        case PF_Param_POPUP: {
            c["value"] = v.u.pd.value;
            c["default"] = d.u.pd.dephault;
            Json items = Json::array();
            for (const std::string& item : p.popup_items) {
                // An item whose text is "-" is marked as a divider.
                items.push_back(Json{{"text", item}, {"divider", item == "-"}});
            }
            c["items"] = items;
            break;
        }
        case PF_Param_PATH: {
            c["value"] = v.u.path_d.path_id;
            // The choices are "None" followed by one entry per mask of the scene, "Mask 1", "Mask
            // 2" and so on.
            Json items = Json::array({"None"});
            for (size_t m = 0; m < sc.masks.size(); ++m) items.push_back("Mask " + std::to_string(m + 1));
            c["items"] = items;
            break;
        }
        case PF_Param_LAYER: c["value"] = CurrentValue(p.index); break;
        default: break;
        }
        // Keyframes: their times, and whether one sits at the current time.
        const std::string key = DocKeyOf(p.index);
        if (!key.empty() && scene::IsKeyframed(doc_["params"][key])) {
            Json times = Json::array();
            bool here = false;
            for (const Json& k : doc_["params"][key]["keyframes"]) {
                const double t = k[0].get<double>();
                times.push_back(t);
                here = here || std::fabs(t - now) < half_frame;
            }
            c["keyframes"] = times;
            c["key_here"] = here;
        }
        controls.push_back(c);
    }
    return controls;
}

Json Studio::TimeLocked() {
    const scene::Scene& sc = animation_->scene();
    const scene::Rate rate = animation_->rate();
    // The time bar spans the scene's duration; a scene that gives none is shown for ten seconds or
    // past its last keyframe.
    double duration = sc.duration.value_or(10.0);
    // With no duration given, the bar is 10 s or one second past the last keyframe of any control
    // or mask, whichever is longer; a last keyframe at 12 s gives 13 s.
    if (!sc.duration) {
        for (const scene::ParamSetting& p : sc.params) {
            if (!p.keyframes.empty()) duration = std::max(duration, p.keyframes.back().time_s + 1.0);
        }
        for (const scene::MaskTrack& m : sc.masks) {
            if (!m.keys.empty()) duration = std::max(duration, m.keys.back().time_s + 1.0);
        }
    }
    // The 1e-9 keeps floating-point noise from adding a frame: 10 s at 24 fps is 240 frames, not
    // 241 from 240.0000001. There is always at least one frame.
    const int64_t frames = std::max<int64_t>(1, int64_t(std::ceil(duration * rate.fps() - 1e-9)));
    const int64_t frame = scene::TimeAt(rate, sc.time).frame;
    const std::string fps_text =
        rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
    // frames is raised to frame + 1 when needed, so a time past the duration still falls on the
    // bar; fps_text is "24" for 24/1 and "30000/1001" otherwise.
    return Json{{"fps", rate.fps()}, {"fps_text", fps_text}, {"frame", frame}, {"frames", std::max(frames, frame + 1)},
                {"seconds", sc.time}, {"duration", duration}};
}

Json Studio::StateLocked() {
    const scene::Scene& sc = animation_->scene();
    Json scene;
    scene["name"] = scene_name_;
    scene["folder"] = folder_;
    scene["width"] = animation_->input_width();
    scene["height"] = animation_->input_height();
    scene["frame_width"] = animation_->frame_width();
    scene["frame_height"] = animation_->frame_height();
    scene["depth"] = sc.depth;
    scene["quality"] = sc.high_quality ? "high" : "draft";
    Json state;
    state["scene"] = scene;
    state["time"] = TimeLocked();
    state["controls"] = ControlsLocked();
    // The PNG files are listed again on every call, so files exported or added by hand show up in
    // the next state.
    state["files"] = PngFilesIn(folder_);
    return state;
}

Json Studio::State() {
    std::lock_guard lock(mutex_);
    return StateLocked();
}

// ---- edits ----------------------------------------------------------------------------------------

// The control's value at the current time, as a scene file writes it.
Json Studio::CurrentValue(int32_t index) {
    host::Host& host = plugin_->host();
    // The index must already be valid: callers check it with ValueParam or take it from
    // host.params().
    const host::ParamInfo& p = host.params()[size_t(index - 1)];
    const PF_ParamDef& v = host.value(index);
    const scene::Scene& sc = animation_->scene();
    switch (p.def.param_type) {
    case PF_Param_FIX_SLIDER: return Number(v.u.fd.value);
    case PF_Param_SLIDER: return v.u.sd.value;
    case PF_Param_ANGLE: return Number(v.u.ad.value);
    case PF_Param_CHECKBOX: return v.u.bd.value != 0;
    case PF_Param_COLOR: return HexColor(v.u.cd.value);
    case PF_Param_POPUP: return v.u.pd.value;
    case PF_Param_PATH: return v.u.path_d.path_id;
    case PF_Param_POINT: {
        const double sx = double(sc.downsample_x_num) / double(sc.downsample_x_den);
        const double sy = double(sc.downsample_y_num) / double(sc.downsample_y_den);
        return Json::array({Number(v.u.td.x_value) / sx, Number(v.u.td.y_value) / sy});
    }
    case PF_Param_LAYER: {
        // The host knows only a layer id: the file is the one the document names at this time.
        const std::string key = DocKeyOf(index);
        if (key.empty()) return Json();
        const Json& given = doc_["params"][key];
        // A plain document value is the file name itself; only keyframed layers need the time
        // lookup below.
        if (!scene::IsKeyframed(given)) return given;
        for (const scene::ParamSetting& setting : sc.params) {
            if (setting.key != key || setting.keyframes.empty()) continue;
            std::vector<double> times;
            std::vector<scene::Motion> motions;
            // Layers do not blend, so every segment is a hold and the keyframe at Locate's from
            // index names the file. With keys at 0 s and 2 s and time 1.5 s, that is the first
            // keyframe's file.
            for (const scene::Keyframe& k : setting.keyframes) {
                times.push_back(k.time_s);
                motions.push_back(scene::Motion::kHold);
            }
            return setting.keyframes[scene::Locate(times, motions, sc.time).from].value;
        }
        return Json();
    }
    default: return Json();
    }
}

const host::ParamInfo& Studio::ValueParam(int32_t index) {
    host::Host& host = plugin_->host();
    // The index is 1-based into host.params(): with three controls, index 4 is refused with "from
    // 1 to 3".
    if (index < 1 || index > int32_t(host.params().size())) {
        throw RequestError(400, "index " + std::to_string(index) + ": expected a parameter index from 1 to " +
                                    std::to_string(host.params().size()));
    }
    const host::ParamInfo& p = host.params()[size_t(index - 1)];
    if (!HoldsValue(p.def.param_type)) {
        throw RequestError(400, "index " + std::to_string(index) + " is the " + scene::TypeName(p.def.param_type) +
                                    " \"" + p.label + "\", which holds no value");
    }
    return p;
}

// Commits `doc` once the scene reader and the instance took it, then lets the supervision see the
// change as a host does.
void Studio::Commit(Json doc, int32_t changed_index) {
    // Apply runs before doc_ is replaced, so an edit the scene reader or plug-in refuses leaves
    // both the document and the instance as they were. A changed_index of 0, used for scene and
    // time changes, skips the per-control notification.
    Apply(doc);
    doc_ = std::move(doc);
    if (changed_index > 0) {
        host::Host& host = plugin_->host();
        host.UserChangedParam(changed_index);
        host.UpdateParamsUI();
    }
}

Json Studio::SetParam(int32_t index, const Json& value) {
    std::lock_guard lock(mutex_);
    const host::ParamInfo& p = ValueParam(index);
    // A layer file must name an existing regular file inside the scene's folder, or the request is
    // refused with 403 before anything changes; the value is stored as the page gave it.
    if (p.def.param_type == PF_Param_LAYER && value.is_string()) {
        ConfineExisting(folder_, value.get<std::string>()); // refuses paths out of the folder
    }
    if (scene::IsKeyframed(value)) {
        throw RequestError(400, "value: expected a plain value; keyframes are set one at a time at the current time");
    }
    Json doc = doc_;
    if (!doc.contains("params") || !doc["params"].is_object()) doc["params"] = Json::object();
    std::string key = DocKeyOf(index);
    // A control the document does not set yet gets a new entry under its label.
    if (key.empty()) key = p.label;
    Json& slot = doc["params"][key];
    if (scene::IsKeyframed(slot)) {
        // A keyframed control: the keyframe at the current time takes the value (made when missing).
        const double now = animation_->scene().time, half = FrameSeconds() / 2;
        Json& keys = slot["keyframes"];
        bool found = false;
        // Every keyframe within half a frame of now takes the value, not just the first one found.
        for (Json& k : keys) {
            if (std::fabs(k[0].get<double>() - now) < half) {
                k[1] = value;
                found = true;
            }
        }
        if (!found) {
            size_t at = 0;
            while (at < keys.size() && keys[at][0].get<double>() < now) ++at;
            keys.insert(keys.begin() + std::ptrdiff_t(at), Json::array({now, value}));
        }
    } else {
        slot = value;
    }
    Commit(std::move(doc), index);
    return StateLocked();
}

Json Studio::ToggleKeyframe(int32_t index) {
    std::lock_guard lock(mutex_);
    const host::ParamInfo& p = ValueParam(index);
    Json doc = doc_;
    if (!doc.contains("params") || !doc["params"].is_object()) doc["params"] = Json::object();
    std::string key = DocKeyOf(index);
    if (key.empty()) key = p.label;
    const double now = animation_->scene().time, half = FrameSeconds() / 2;
    // The value comes from the host at the current time, so a new keyframe records exactly what is
    // shown.
    const Json current = CurrentValue(index);
    Json& slot = doc["params"][key];
    if (!scene::IsKeyframed(slot)) {
        // A control without keyframes gets its first one, at now, holding the value it shows.
        slot = Json{{"keyframes", Json::array({Json::array({now, current})})}};
    } else {
        Json& keys = slot["keyframes"];
        bool removed = false;
        // Only the first keyframe within half a frame of now is removed; otherwise a new one is
        // inserted in time order.
        for (size_t k = 0; k < keys.size(); ++k) {
            if (std::fabs(keys[k][0].get<double>() - now) < half) {
                keys.erase(keys.begin() + std::ptrdiff_t(k));
                removed = true;
                break;
            }
        }
        if (!removed) {
            size_t at = 0;
            while (at < keys.size() && keys[at][0].get<double>() < now) ++at;
            keys.insert(keys.begin() + std::ptrdiff_t(at), Json::array({now, current}));
        } else if (keys.empty()) {
            slot = current; // the last keyframe gone: the value it had holds at every time
        }
    }
    Commit(std::move(doc), index);
    return StateLocked();
}

Json Studio::SetScene(const Json& changes) {
    std::lock_guard lock(mutex_);
    if (!changes.is_object()) throw RequestError(400, "expected an object of scene settings");
    Json doc = doc_;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Only "depth" and "quality" may change here, and one unknown key refuses the whole
        // request before anything is committed; their values are checked by the scene reader
        // inside Commit.
        if (it.key() != "depth" && it.key() != "quality") {
            throw RequestError(400, "scene setting \"" + it.key() + "\": expected \"depth\" or \"quality\"");
        }
        doc[it.key()] = it.value();
    }
    Commit(std::move(doc), 0);
    return StateLocked();
}

Json Studio::SetFrame(int64_t frame) {
    std::lock_guard lock(mutex_);
    const scene::Rate rate = animation_->rate();
    // The limit is in seconds, whatever the rate: at 24 fps frame 2400000 is exactly 100000 s and
    // is accepted, while 2400001 is refused.
    if (frame < 0 || double(frame) * double(rate.den) / double(rate.num) > 100000) {
        throw RequestError(400, "frame " + std::to_string(frame) + ": expected a frame from 0 to 100000 seconds in");
    }
    Json doc = doc_;
    // The scene's time is the frame's: what a saved scene renders is the frame shown.
    doc["time"] = double(frame) * double(rate.den) / double(rate.num);
    Commit(std::move(doc), 0);
    // A host asks the plug-in to refresh its controls when the time moves.
    plugin_->host().UpdateParamsUI();
    return StateLocked();
}

// ---- previews -------------------------------------------------------------------------------------

uint64_t Studio::TakeRenderTicket() {
    // The counter is atomic and taken without the mutex, so a request can take a newer ticket
    // while an older render holds the lock; Render then drops the older one.
    return ++tickets_;
}

Preview Studio::Render(uint64_t ticket, bool draft) {
    std::lock_guard lock(mutex_);
    Preview preview;
    preview.draft = draft;
    // The ticket is compared after the lock is taken, so only the latest request that reached here
    // renders.
    if (ticket != tickets_.load()) {
        preview.dropped = true;
        return preview;
    }
    host::Host& host = plugin_->host();
    host::RenderOptions options = options_;
    // Draft quality applies to this preview's copy of the options only; the scene's own quality
    // setting is unchanged.
    if (draft) options.quality = PF_Quality_LO;
    const auto start = std::chrono::steady_clock::now();
    const PF_Err err = host.Render(options);
    const auto end = std::chrono::steady_clock::now();
    if (err != PF_Err_NONE) {
        throw RequestError(500, "the plug-in answered the render with " + scene::DescribeError(err));
    }
    preview.render_ms = std::chrono::duration<double, std::milli>(end - start).count();
    preview.width = host.output().width();
    preview.height = host.output().height();
    // The picture as `tessel render` writes it: the same writer, into a private folder, read back.
    const std::string file = preview_folder_ + "/preview.png";
    // The PNG is written to a file and read back so the preview goes through the same writer as a
    // rendered file. The lock keeps one preview file in use at a time, and it is removed once
    // read.
    WritePng(file, scene::PngFromWorld(host.output()));
    std::ifstream in(file, std::ios::binary);
    preview.png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    return preview;
}

// ---- the Info strip ---------------------------------------------------------------------------------

Json Studio::DrawInfoLocked() {
    host::Host& host = plugin_->host();
    // The logs are cleared first, so the answer holds only this draw's calls.
    host.ClearLogs();
    host::EventArgs args;
    args.type = PF_Event_DRAW;
    const PF_Err err = host.Event(args);
    const host::DrawLog& log = host.draw_log();
    // Every text and shape in drawing order, whoever drew it: the plug-in or the companion library it
    // handed the drawing context to.
    Json calls = Json::array();
    // calls is sized for every text and shape and each is placed at its order index, which
    // interleaves the two lists back into drawing order.
    calls.get_ref<Json::array_t&>().resize(log.texts.size() + log.shapes.size());
    Json texts = Json::array();
    for (const host::DrawLog::TextOut& t : log.texts) {
        Json text{{"op", "text"}, {"x", t.x}, {"y", t.y}, {"text", t.text}, {"align", t.align},
                  {"color", HexColor(t.color)}};
        // t.font is a 1-based handle into fonts_created; any other value gets no font entry.
        if (t.font >= 1 && size_t(t.font) <= log.fonts_created.size()) {
            const PF_FontSpec& f = log.fonts_created[size_t(t.font - 1)];
            text["font"] = Json{{"height", f.height}, {"width", f.width}, {"weight", f.weight},
                                {"italic", f.italic != 0}, {"underline", f.underline != 0},
                                {"strike_out", f.strike_out != 0},
                                {"face", std::string(f.face, strnlen(f.face, sizeof f.face))}};
        }
        texts.push_back(text);
        calls[size_t(t.order)] = text;
    }
    for (const host::DrawLog::Shape& shape : log.shapes) {
        const bool fill = shape.kind == host::DrawLog::Shape::kFill;
        calls[size_t(shape.order)] = fill ? Json{{"op", "fill"}, {"left", shape.x0}, {"top", shape.y0},
                                                 {"right", shape.x1}, {"bottom", shape.y1}}
                                          : Json{{"op", "line"}, {"x0", shape.x0}, {"y0", shape.y0},
                                                 {"x1", shape.x1}, {"y1", shape.y1}};
        calls[size_t(shape.order)]["color"] = HexColor(shape.color);
    }
    Json pixels = Json::array();
    // The points whose pixels the plug-in read back during the draw.
    for (const auto& [x, y] : log.get_pixels) pixels.push_back(Json::array({x, y}));
    // The strip's size comes from the event's current_frame as the event left it.
    return Json{{"answer", err},
                {"width", args.current_frame.right - args.current_frame.left},
                {"height", args.current_frame.bottom - args.current_frame.top},
                {"background", HexColor(kStripBackground)},
                {"calls", calls},
                {"texts", texts},
                {"pixels_read", pixels},
                {"fonts_created", log.fonts_created.size()},
                {"fonts_deleted", log.deletes.size()}};
}

Json Studio::DrawInfo() {
    std::lock_guard lock(mutex_);
    return DrawInfoLocked();
}

Json Studio::ClickInfo(int32_t h, int32_t v) {
    std::lock_guard lock(mutex_);
    host::EventArgs args;
    args.type = PF_Event_DO_CLICK;
    args.where = PF_Point{h, v};
    // The count is taken before the event, so only requests made by this click are reported.
    const uint64_t seen = host::DesktopRequestCount();
    const PF_Err err = plugin_->host().Event(args);
    // What the click opened through the companion libraries: the about box owned by our window, the
    // product help.
    Json opened = Json::array();
    for (const host::DesktopRequest& r : host::DesktopRequestsSince(seen)) {
        if (r.kind == host::DesktopRequest::kHelp) {
            opened.push_back(Json{{"what", "help"}, {"product", r.product}});
        } else if (r.owner == plugin_->host().main_window()) {
            opened.push_back(Json{{"what", "about"}, {"title", r.title}, {"text", r.text}});
        }
    }
    // A host redraws a custom control after a click.
    return Json{{"answer", err}, {"h", h}, {"v", v}, {"opened", opened}, {"draw", DrawInfoLocked()}};
}

Json Studio::CursorInfo(int32_t h, int32_t v) {
    std::lock_guard lock(mutex_);
    host::EventArgs args;
    args.type = PF_Event_ADJUST_CURSOR;
    args.where = PF_Point{h, v};
    // out starts zeroed, so the cursor reads 0 when the plug-in sets none.
    PF_EventExtra out{};
    const PF_Err err = plugin_->host().Event(args, &out);
    return Json{{"answer", err}, {"cursor", out.u.adjust_cursor.set_cursor}};
}

// ---- files ----------------------------------------------------------------------------------------

Json Studio::Save(const std::string& name) {
    std::lock_guard lock(mutex_);
    const std::string target = name.empty() ? scene_name_ : name;
    const std::string path = ConfineNew(folder_, target);
    // Paths inside the scene (layers, the input picture) are relative to its folder, so a scene is
    // saved beside the one it came from.
    if (target.find('/') != std::string::npos || target.size() < 6 ||
        target.compare(target.size() - 5, 5, ".json") != 0) {
        throw RequestError(400, "save as \"" + target + "\": expected a file name ending in .json, in the scene's folder");
    }
    // The document is written as it is held, indented by two spaces, through a temporary file and
    // a rename.
    WriteFileAtomically(path, doc_.dump(2) + "\n");
    // Later saves without a name, and later scene parsing in Apply, use the new name.
    scene_name_ = target;
    return Json{{"saved", target}, {"path", path}};
}

Json Studio::Export(const std::string& name, const std::string& frames) {
    std::lock_guard lock(mutex_);
    cli::Options options;
    options.command = "render";
    options.plugin = plugin_path_;
    // The render runs as `tessel render` would, with progress output off and a single job.
    options.sequencing.progress = cli::Sequencing::Progress::kOff;
    options.sequencing.jobs = 1;
    int64_t count = 1;
    if (!frames.empty()) {
        // "A:B", frames A .. B - 1, as `tessel render --frames` takes them.
        const size_t colon = frames.find(':');
        // Without a colon, b is empty and the range is refused. "10:20" gives first 10 and end 20:
        // frames 10 to 19, ten files.
        const std::string a = frames.substr(0, colon), b = colon == std::string::npos ? "" : frames.substr(colon + 1);
        const auto whole = [](const std::string& t) {
            // At most nine digits, as in the server's query parsing, so std::stoll cannot
            // overflow.
            return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!whole(a) || !whole(b) || std::stoll(a) >= std::stoll(b)) {
            throw RequestError(400, "frames = \"" + frames + "\": expected A:B, whole numbers with A < B");
        }
        options.sequencing.first = std::stoll(a);
        options.sequencing.end = std::stoll(b);
        count = *options.sequencing.end - *options.sequencing.first;
        scene::FramePattern pattern;
        std::string why;
        // A range needs a file name pattern with an integer conversion, such as frame_%04d.png; a
        // plain name would write every frame to the same file.
        if (!scene::ParseFramePattern(name, pattern, why) || !pattern.has_conversion()) {
            throw RequestError(400, "export \"" + name + "\": expected a file name pattern with one integer "
                                    "conversion for a range of frames, such as frame_%04d.png");
        }
        // Every file of the range stays in the folder: the pattern's text around the number is checked.
        ConfineNew(folder_, pattern.Format(*options.sequencing.first));
        ConfineNew(folder_, pattern.Format(*options.sequencing.end - 1));
        // The pattern is joined to the canonical folder unformatted; RunRender fills in each frame
        // number.
        options.output = folder_ + "/" + name;
    } else {
        options.output = ConfineNew(folder_, name);
    }
    // The render uses a copy of the current scene; the pointer stays valid because the copy lives
    // until this method returns.
    const scene::Scene scene = animation_->scene();
    options.given_scene = &scene;
    options.loaded_plugin = plugin_.get();
    std::string failure;
    try {
        cli::RunRender(options);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The render laid its frames into this instance: the current frame goes back in.
    Apply(doc_);
    if (!failure.empty()) throw RequestError(500, "export: " + failure);
    return Json{{"exported", name}, {"path", options.output}, {"files", count}};
}

} // namespace tessel::studio
