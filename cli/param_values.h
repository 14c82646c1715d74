// Parameter values of a scene, checked against what the plug-in registered and handed to the host.
#pragma once

#include <string>

#include "cli/scene.h"
#include "host/host.h"

namespace tessel::cli {

// What the values are converted against.
struct ValueContext {
    const Scene* scene = nullptr;
    double scale_x = 1.0, scale_y = 1.0; // downsample n/d: points are given in full-size layer pixels
    bool deep = false;                   // depth of layers made from PNG files
};

// The registered parameter a key names: its label as registered, or its id as digits. Throws
// InputError naming the key when there is none, or when the key names a control without a value.
const host::ParamInfo& FindParam(const host::Host& host, const ParamSetting& setting);

// Checks one value against the parameter's kind and valid range and sets it in the host. Throws
// InputError (naming the key, the value and what was expected) for a value of the wrong kind or out
// of range, or a layer PNG that cannot be read.
void ApplyParam(host::Host& host, const ValueContext& context, const ParamSetting& setting);

// The user-facing name of a parameter type ("fixed slider", "popup", ...).
std::string TypeName(PF_ParamType type);

} // namespace tessel::cli
