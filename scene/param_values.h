// Parameter values of a scene, checked against what the plug-in registered, resolved at a time and
// handed to an effect instance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "scene/keyframes.h"
#include "scene/scene.h"

namespace tessel::scene {

// A layer a layer parameter can name: one PNG picture, or a numbered PNG sequence.
struct LayerSource {
    std::string file;                 // resolved path; for a sequence its pattern as given
    std::optional<Sequence> sequence; // frame n reads the sequence's file for n
    host::World picture;              // a single picture, read once, at the scene's depth and size
};

// What the values are converted against.
struct ValueContext {
    const Scene* scene = nullptr;
    double scale_x = 1.0, scale_y = 1.0; // downsample n/d: points are given in full-size layer pixels
    bool deep = false;                   // depth of layers made from PNG files
    // Layers the values name, gathered while binding (each file once); a layer value is the number
    // of its source in this list (1, 2, ...), 0 for none.
    std::vector<LayerSource>* layers = nullptr;
};

// A parameter's value over time. Sliders, angles, points and colours move between keyframes; popups,
// checkboxes, layers and paths hold each keyframe's value until the next.
struct BoundParam {
    int32_t index = 0;
    PF_ParamType type = PF_Param_LAYER;
    Track track; // numbers: 1 component; points: x, y (layer pixels, full size); colours: r, g, b;
                 // popups: the item; checkboxes: 0 or 1; paths: the mask number; layers: the source
};

// The registered parameter a key names: its label as registered, or its id as digits (or the
// setting's index, when a name the control shows was resolved to it). Throws InputError naming the
// key when there is none, the closest of the labels and `shown_names` suggested, or when the key
// names a control without a value.
const host::ParamInfo& FindParam(const host::Host& host, const ParamSetting& setting,
                                 const std::vector<std::string>& shown_names = {});
// The registered parameter a key names by its label as registered or its id, or null.
const host::ParamInfo* DirectParam(const host::Host& host, const std::string& key);

// Checks a setting (every keyframe of it) against the parameter's kind and valid range. Throws
// InputError (naming the key, the value and what was expected) for a value of the wrong kind or out
// of range, or a layer PNG that cannot be read.
BoundParam BindParam(const host::Host& host, const ValueContext& context, const ParamSetting& setting);

// Sets the parameter's value at `time_s` in an instance. Integer sliders and colour channels round
// half away from zero; numbers become 16.16 by the host's rule; points are scaled to the render's
// pixels. `layer_ids[k]` is the instance's layer id of source k + 1.
void ApplyParam(host::Host& host, const ValueContext& context, const BoundParam& param, double time_s,
                const std::vector<int32_t>& layer_ids);

// The user-facing name of a parameter type ("fixed slider", "popup", ...).
std::string TypeName(PF_ParamType type);

// The values a slider or an angle accepts, in the units a user sees: the registered valid range; an
// angle registered without one takes what a 16.16 number holds.
struct ValueRange {
    double lo = 0, hi = 0;
};
ValueRange ValidRange(const host::ParamInfo& p);

// A popup item that only divides the list ("-") and cannot be chosen.
bool IsDivider(const std::string& item);
// The items that can be chosen, each quoted, separated by commas: "Star", "Callout".
std::string ItemList(const std::vector<std::string>& items);

// Sets parameter `index`, of kind `type`, to plain components: a number in user units (the host
// rounds integer sliders half away from zero and makes 16.16 numbers by its rule); a checkbox 0 or
// 1; a colour's red, green and blue 0..255, rounded half away from zero, the alpha the host keeps
// for the control staying; a point's x, y in render pixels; a popup's item; a path's mask number; a
// layer's id in the instance (0 for none).
void SetParamValue(host::Host& host, int32_t index, PF_ParamType type, const std::vector<double>& v);

} // namespace tessel::scene
