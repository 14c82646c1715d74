// Parameter values: one converter per parameter kind, each with the message of what it expects.
// A converter checks one value (one keyframe's) and gives its components.
#include "scene/param_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "host/png_io.h"
#include "scene/layers.h"
#include "scene/names.h"

namespace tessel::scene {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

// Point coordinates must stay inside what a 16.16 number holds.
constexpr double kPointLimit = 32767.0;

// How a value is named in messages: origin."key", or the origin alone when it names a keyframe.
std::string Name(const ParamSetting& s) {
    // Keyframe settings built by BindParam have an empty key and a fully spelled origin, so they
    // print as the origin alone.
    return s.key.empty() ? s.origin : s.origin + ".\"" + s.key + "\"";
}

// Every converter reports through this, so each message reads name = value: expected ..., with the
// value as Show prints it; it always throws.
[[noreturn]] void Fail(const ParamSetting& s, const std::string& expected) {
    throw InputError(Name(s) + " = " + Show(s.value) + ": expected " + expected);
}

// Prints a range bound briefly, as "%.4f" with trailing zeros and a bare point dropped: 0.5 prints
// "0.5" and 100 prints "100". The zero loop cannot eat into the integer part, because %.4f always
// writes a point before the zeros.
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    // A tiny negative value such as -0.00001 prints "-0.0000" and trims to "-0", which is shown as
    // "0".
    return s == "-0" ? "0" : s;
}

// False for anything that is not a number and for NaN or infinity; out may be written even when
// false is returned.
bool FiniteNumber(const Json& v, double& out) {
    if (!v.is_number()) {
        return false;
    }
    out = v.get<double>();
    return std::isfinite(out);
}

// ---- one converter per kind ----------------------------------------------------------------------
// `s.value` is the value of one keyframe (or the plain value); each returns the components.

using Components = std::vector<double>;

Components FixedSlider(const host::ParamInfo& p, const ParamSetting& s) {
    // The bounds are inclusive and in user units, as ValidRange gives them.
    const auto [lo, hi] = ValidRange(p);
    double v = 0;
    if (!FiniteNumber(s.value, v) || v < lo || v > hi) {
        Fail(s, "a number from " + Number(lo) + " to " + Number(hi));
    }
    return {v};
}

Components IntSlider(const host::ParamInfo& p, const ParamSetting& s) {
    const auto [lo, hi] = ValidRange(p);
    double v = 0;
    // trunc(v) != v rejects fractions, so 2.5 fails and 3.0 passes as 3.
    if (!FiniteNumber(s.value, v) || std::trunc(v) != v || v < lo || v > hi) {
        Fail(s, "a whole number from " + Number(lo) + " to " + Number(hi));
    }
    return {v};
}

Components Angle(const host::ParamInfo& p, const ParamSetting& s) {
    const auto [lo, hi] = ValidRange(p);
    double v = 0;
    if (!FiniteNumber(s.value, v) || v < lo || v > hi) {
        Fail(s, "an angle in degrees from " + Number(lo) + " to " + Number(hi));
    }
    return {v};
}

Components Checkbox(const ParamSetting& s) {
    if (!s.value.is_boolean()) {
        Fail(s, "true or false");
    }
    // Only a JSON true or false is taken; 1 or "true" fail.
    return {s.value.get<bool>() ? 1.0 : 0.0};
}

Components Color(const ParamSetting& s) {
    const std::string what = "a colour \"#rrggbb\", \"#rgb\", a CSS colour name such as \"red\", or [red, green, "
                             "blue] with whole numbers 0 to 255";
    // Colours are parsed with allow_alpha false, and only red, green and blue are returned;
    // SetParamValue keeps the host's alpha.
    std::array<uint8_t, 4> rgba{};
    if (s.value.is_string()) {
        if (!ParseColor(s.value.get<std::string>(), false, rgba)) {
            Fail(s, what);
        }
    } else if (s.value.is_array() && s.value.size() == 3) {
        for (size_t c = 0; c < 3; ++c) {
            double v = 0;
            if (!FiniteNumber(s.value[c], v) || std::trunc(v) != v || v < 0 || v > 255) {
                Fail(s, what);
            }
            rgba[c] = static_cast<uint8_t>(v);
        }
    } else {
        Fail(s, what);
    }
    return {double(rgba[0]), double(rgba[1]), double(rgba[2])};
}

Components Point(const ParamSetting& s) {
    const std::string what = "a point [x, y] in layer pixels, each from -32767 to 32767";
    double x = 0, y = 0;
    // Each coordinate must satisfy |c| <= 32767, what the integer part of a 16.16 number holds.
    if (!s.value.is_array() || s.value.size() != 2 || !FiniteNumber(s.value[0], x) ||
        !FiniteNumber(s.value[1], y) || std::fabs(x) > kPointLimit || std::fabs(y) > kPointLimit) {
        Fail(s, what);
    }
    return {x, y};
}

// Returns the 1-based position in popup_items with dividers counted: for Star, -, Callout the word
// "Callout" gives 3, and the number 2 is refused.
Components Popup(const host::ParamInfo& p, const ParamSetting& s) {
    const std::string what = "one of " + ItemList(p.popup_items) + ", or its item number 1 to " +
                             std::to_string(p.popup_items.size()) + " (dividers not allowed)";
    int32_t item = 0;
    std::string near;
    if (s.value.is_string()) {
        // Only text is trimmed; a number names its item directly.
        const std::string text = Trim(s.value.get<std::string>());
        // An exact match is tried first, so of two items differing only in case the one written
        // exactly wins; each loop stops once item is set.
        for (size_t k = 0; k < p.popup_items.size() && item == 0; ++k) {
            if (!IsDivider(p.popup_items[k]) && p.popup_items[k] == text) {
                item = static_cast<int32_t>(k + 1);
            }
        }
        // Then a case-insensitive match, taking the first such item.
        for (size_t k = 0; k < p.popup_items.size() && item == 0; ++k) {
            if (!IsDivider(p.popup_items[k]) && Lower(p.popup_items[k]) == Lower(text)) {
                item = static_cast<int32_t>(k + 1);
            }
        }
        std::vector<std::string> names;
        for (const std::string& name : p.popup_items) {
            if (!IsDivider(name)) names.push_back(name);
        }
        // A suggestion is sought only for unmatched text, and only among the items that can be
        // chosen.
        near = item == 0 ? ClosestName(text, names) : "";
    } else {
        double v = 0;
        // The number must be whole, within 1..size and not on a divider; the range test comes
        // before the indexing, so v - 1 is always a valid index.
        if (FiniteNumber(s.value, v) && std::trunc(v) == v && v >= 1 && v <= double(p.popup_items.size()) &&
            !IsDivider(p.popup_items[static_cast<size_t>(v) - 1])) {
            item = static_cast<int32_t>(v);
        }
    }
    if (item == 0) {
        Fail(s, what + (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
    }
    return {double(item)};
}

// Mask numbers run 0..count over the scene's masks, with 0 meaning none; when there are no masks
// only 0 passes, and the message says so.
Components Path(const ParamSetting& s, const ValueContext& context) {
    const size_t count = context.scene->masks.size();
    double v = 0;
    if (!FiniteNumber(s.value, v) || std::trunc(v) != v || v < 0 || v > double(count)) {
        Fail(s, count == 0 ? std::string("0 (no mask): the scene has no masks")
                           : "a mask number from 1 to " + std::to_string(count) + ", or 0 for no mask");
    }
    return {v};
}

// A layer: null, a PNG file or a PNG sequence. Each file is read once, however many values name it.
Components Layer(const ParamSetting& s, const ValueContext& context) {
    // null gives source 0, which ApplyParam turns into layer id 0 (none), and the layer list is
    // left untouched.
    if (s.value.is_null()) {
        return {0.0};
    }
    const Scene& scene = *context.scene;
    std::vector<LayerSource>& layers = *context.layers;
    const std::string what = "the file name of a PNG picture (relative to the scene file), "
                             "{\"sequence\": \"name_%04d.png\", \"start\": N}, or null for none";
    LayerSource source;
    if (s.value.is_object() && s.value.contains("sequence")) {
        // A sequence is keyed by its pattern text and start joined by '#', so one pattern with two
        // different starts makes two sources.
        source.sequence = ParseSequence(s.value, Name(s), "layer");
        source.file = source.sequence->pattern.text + "#" + std::to_string(source.sequence->start);
    } else if (s.value.is_string() && !s.value.get<std::string>().empty()) {
        // An empty string is refused like a value of the wrong kind.
        source.file = ResolvePath(scene.folder, s.value.get<std::string>());
    } else {
        Fail(s, what);
    }
    // An earlier source with the same key and the same kind is reused before any file is read, so
    // a picture named by many keyframes is loaded once; its 1-based position is the value.
    for (size_t k = 0; k < layers.size(); ++k) {
        if (layers[k].file == source.file && layers[k].sequence.has_value() == source.sequence.has_value()) {
            return {double(k + 1)};
        }
    }
    // Only single pictures are read here; sequence frames are not.
    if (!source.sequence) {
        PngImage image;
        try {
            image = ReadPng(source.file);
        } catch (const PngError& e) {
            // A failed read becomes an InputError carrying the reader's reason; Fail throws, so
            // nothing is appended.
            Fail(s, std::string("a readable PNG picture (") + e.what() + ")");
        }
        // Converted at the context's depth and shrunk by the scene's downsample ratios in x and y.
        source.picture = ShrinkByArea(WorldFromPng(image, context.deep), scene.downsample_x_num,
                                      scene.downsample_x_den, scene.downsample_y_num, scene.downsample_y_den);
    }
    layers.push_back(std::move(source));
    // The new source's number is the list size after the push, so the first source is 1.
    return {double(layers.size())};
}

Components Convert(const host::ParamInfo& p, const ValueContext& context, const ParamSetting& s) {
    // Dispatches on the registered kind; any kind without a case here is refused with its
    // user-facing name.
    switch (p.def.param_type) {
    case PF_Param_FIX_SLIDER: return FixedSlider(p, s);
    case PF_Param_SLIDER: return IntSlider(p, s);
    case PF_Param_ANGLE: return Angle(p, s);
    case PF_Param_CHECKBOX: return Checkbox(s);
    case PF_Param_COLOR: return Color(s);
    case PF_Param_POINT: return Point(s);
    case PF_Param_POPUP: return Popup(p, s);
    case PF_Param_PATH: return Path(s, context);
    case PF_Param_LAYER: return Layer(s, context);
    default:
        throw InputError(s.origin + ": key \"" + s.key + "\": parameters of kind " + TypeName(p.def.param_type) +
                         " cannot be set");
    }
}

// Kinds whose keyframes move between values; BindParam makes every other kind's keyframes hold.
bool Moves(PF_ParamType type) {
    return type == PF_Param_FIX_SLIDER || type == PF_Param_SLIDER || type == PF_Param_ANGLE ||
           type == PF_Param_COLOR || type == PF_Param_POINT;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

std::string TypeName(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "integer slider";
    case PF_Param_FIX_SLIDER: return "fixed slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "colour";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_NO_DATA: return "custom control";
    case PF_Param_PATH: return "path";
    case PF_Param_GROUP_START: return "group start";
    case PF_Param_GROUP_END: return "group end";
    // A kind without a name is shown by its number.
    default: return "type " + std::to_string(type);
    }
}

const host::ParamInfo* DirectParam(const host::Host& host, const std::string& key) {
    // A key made only of digits is read as an id and never as a label; the non-empty test keeps ""
    // from counting as digits.
    const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    for (const host::ParamInfo& p : host.params()) {
        // Nine digits always fit int32_t, so std::stoi runs only where it cannot overflow, and a
        // longer digit key matches nothing. A label must be non-empty and exactly equal. The first
        // match in registration order wins.
        if (digits ? key.size() <= 9 && p.def.id == std::stoi(key) : !p.label.empty() && p.label == key) {
            return &p;
        }
    }
    return nullptr;
}

const host::ParamInfo& FindParam(const host::Host& host, const ParamSetting& setting,
                                 const std::vector<std::string>& shown_names) {
    const std::vector<host::ParamInfo>& params = host.params();
    const host::ParamInfo* found = nullptr;
    const std::string& key = setting.key;
    const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    // A setting index in 1..params.size() takes precedence over the key as a 1-based position in
    // params.
    if (setting.index >= 1 && setting.index <= int32_t(params.size())) {
        found = &params[size_t(setting.index - 1)];
    } else if (digits && key.size() <= 9) {
        // At most nine digits, so std::stoi cannot overflow int32_t.
        const int32_t id = std::stoi(key);
        int matches = 0;
        for (const host::ParamInfo& p : params) {
            if (p.def.id == id) {
                found = &p;
                ++matches;
            }
        }
        // An id matched by several controls is refused instead of picking one; with exactly one
        // match, found is that control.
        if (matches > 1) {
            throw InputError(setting.origin + ": key \"" + key + "\": id " + key +
                             " is shared by the controls without a value (the Info strip and the group "
                             "markers); expected the id or label of a parameter with a value");
        }
    } else {
        // Labels; a digit key longer than nine characters also lands here and finds nothing,
        // because DirectParam refuses it too.
        found = DirectParam(host, key);
    }
    if (found == nullptr) {
        // The name differing only in letter case, else the closest by a slip of typing, among the
        // labels and the names the controls show.
        std::vector<std::string> names;
        for (const host::ParamInfo& p : params) {
            if (!p.label.empty()) names.push_back(p.label);
        }
        names.insert(names.end(), shown_names.begin(), shown_names.end());
        std::string near;
        for (const std::string& name : names) {
            // A difference of letter case alone is preferred over any slip suggestion, with labels
            // checked before shown names.
            if (Lower(name) == Lower(key)) {
                near = name;
                break;
            }
        }
        if (near.empty()) near = ClosestName(key, names);
        throw InputError(setting.origin + ": unknown key \"" + key +
                         "\": expected a control's label, as registered or as the control shows it, or its id "
                         "in digits, as `tessel params` lists them" +
                         (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
    }
    const PF_ParamType type = found->def.param_type;
    // A control that holds no value cannot be set, even when its name is right.
    if (type == PF_Param_NO_DATA || type == PF_Param_GROUP_START || type == PF_Param_GROUP_END) {
        throw InputError(setting.origin + ": key \"" + key + "\" names the " + TypeName(type) + " \"" + found->label +
                         "\", which holds no value; expected a parameter with a value");
    }
    return *found;
}

BoundParam BindParam(const host::Host& host, const ValueContext& context, const ParamSetting& setting) {
    // Called without shown names, so a failed lookup suggests among registered labels only, and it
    // throws before anything is bound.
    const host::ParamInfo& p = FindParam(host, setting);
    BoundParam bound;
    bound.index = p.index;
    bound.type = p.def.param_type;
    // A plain value becomes one held keyframe at time 0, so ValueAt gives it at every time.
    if (setting.keyframes.empty()) {
        bound.track.times_s = {0.0};
        bound.track.motions = {Motion::kHold};
        bound.track.values = {Convert(p, context, setting)};
        return bound;
    }
    for (size_t k = 0; k < setting.keyframes.size(); ++k) {
        const Keyframe& key = setting.keyframes[k];
        // Messages name the keyframe: scene.json: params."Outline Width".keyframes[1] = 250: ...
        ParamSetting one{"", key.value, Name(setting) + ".keyframes[" + std::to_string(k) + "][1]", {}};
        bound.track.times_s.push_back(key.time_s);
        // Keyframes of kinds that cannot move hold, whatever motion was written.
        bound.track.motions.push_back(Moves(bound.type) ? key.motion : Motion::kHold);
        // Layer values add sources to context.layers here, so the binding order fixes the source
        // numbers.
        bound.track.values.push_back(Convert(p, context, one));
    }
    return bound;
}

ValueRange ValidRange(const host::ParamInfo& p) {
    const PF_ParamDef& d = p.def;
    switch (d.param_type) {
    // Fixed-slider bounds are stored as 16.16 in the definition and are turned into user units by
    // FromFixed.
    case PF_Param_FIX_SLIDER: return {host::FromFixed(d.u.fd.valid_min), host::FromFixed(d.u.fd.valid_max)};
    case PF_Param_SLIDER: return {double(d.u.sd.valid_min), double(d.u.sd.valid_max)};
    case PF_Param_ANGLE:
        // An angle registered with both bounds zero counts as having no range and gets ±32767,
        // what a 16.16 number holds.
        if (d.u.ad.valid_min != 0 || d.u.ad.valid_max != 0) {
            return {host::FromFixed(d.u.ad.valid_min), host::FromFixed(d.u.ad.valid_max)};
        }
        return {-kPointLimit, kPointLimit};
    // Other kinds get 0..0; only the slider and angle converters ask for a range.
    default: return {};
    }
}

bool IsDivider(const std::string& item) {
    return item == "-";
}

std::string ItemList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        if (!IsDivider(item)) {
            // The first item gets no leading comma: Star, -, Callout gives "Star", "Callout", and
            // a list holding only dividers gives an empty string.
            list += (list.empty() ? "\"" : ", \"") + item + "\"";
        }
    }
    return list;
}

void SetParamValue(host::Host& host, int32_t index, PF_ParamType type, const std::vector<double>& v) {
    switch (type) {
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_SLIDER: // the host rounds integer sliders half away from zero
        host.SetNumber(index, v[0]);
        break;
    case PF_Param_CHECKBOX: host.SetCheckbox(index, v[0] != 0.0); break;
    case PF_Param_COLOR: {
        // Only red, green and blue are the user's; alpha stays what the host keeps for the control.
        const uint8_t alpha = host.value(index).u.cd.value.alpha;
        // std::round takes halves away from zero, so 127.5 becomes 128; the initializer lists
        // alpha first, then red, green and blue.
        host.SetColor(index, PF_Pixel8{alpha, static_cast<uint8_t>(std::round(v[0])), static_cast<uint8_t>(std::round(v[1])),
                                       static_cast<uint8_t>(std::round(v[2]))});
        break;
    }
    case PF_Param_POINT: host.SetPoint(index, v[0], v[1]); break;
    case PF_Param_POPUP: host.SetPopup(index, static_cast<int32_t>(v[0])); break;
    case PF_Param_PATH: host.SetPath(index, static_cast<uint32_t>(v[0])); break;
    case PF_Param_LAYER: host.SetLayer(index, static_cast<int32_t>(v[0])); break;
    // Other kinds are ignored without an error.
    default: break;
    }
}

void ApplyParam(host::Host& host, const ValueContext& context, const BoundParam& param, double time_s,
                const std::vector<int32_t>& layer_ids) {
    // The components at this time from the bound track, still in full-size units.
    std::vector<double> v = ValueAt(param.track, time_s);
    if (param.type == PF_Param_POINT) {
        // A downsampled render sees points in the smaller frame's pixels.
        v[0] *= context.scale_x;
        v[1] *= context.scale_y;
    } else if (param.type == PF_Param_LAYER) {
        const size_t source = static_cast<size_t>(v[0]);
        // Source 0 stays 0 (no layer) and source k maps to layer_ids[k - 1]; at() throws
        // std::out_of_range when the list is shorter than the bound sources.
        v[0] = source == 0 ? 0.0 : double(layer_ids.at(source - 1));
    }
    SetParamValue(host, param.index, param.type, v);
}

} // namespace tessel::scene
