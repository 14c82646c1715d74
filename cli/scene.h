// A scene file: the layer, the render settings, the masks and the parameter values of one frame.
//
// The layout is checked here, before the plug-in is loaded; the parameter values are checked against
// the parameters the plug-in registers (cli/param_values.h), since only the registration says which
// labels, kinds and ranges exist.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel::cli {

using Json = nlohmann::ordered_json; // keeps the file's order, so values apply as written

// Bad input: the message names the place, the value and what was expected. Exit status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter value as given, with where it came from, for messages.
struct ParamSetting {
    std::string key;    // a registered label or a parameter id as digits
    Json value;         // in the units a user sees
    std::string origin; // "scene.json: params" or "--set"
};

struct Scene {
    std::string source;     // the scene file, or "(default scene)"
    std::string folder;     // relative paths are relative to this folder
    // Input layer: a PNG file, or a layer of one colour.
    std::string input_png;  // absolute or relative to `folder`; empty: solid layer below
    int32_t input_width = 640, input_height = 360;
    std::array<uint8_t, 4> input_rgba{0, 0, 0, 0};
    int depth = 8;          // 8 or 16 bits per channel
    bool high_quality = true;
    // Downsample factors as numerator over denominator, 0 < num <= den.
    int32_t downsample_x_num = 1, downsample_x_den = 1;
    int32_t downsample_y_num = 1, downsample_y_den = 1;
    double time = 0.0;      // seconds
    std::vector<std::vector<std::array<double, 6>>> masks; // per mask: x, y, in x, in y, out x, out y
    std::vector<ParamSetting> params;
};

// Largest input side we accept; a host world of this size still has 32-bit row offsets.
inline constexpr int32_t kMaxLayerSide = 16384;

// The built-in scene: 640 x 360 transparent layer, every parameter at its default.
Scene DefaultScene();
// Reads and checks a scene file. Throws InputError.
Scene LoadScene(const std::string& path);
// Checks a parsed scene document (`source` names it in messages, `folder` resolves paths).
Scene ParseScene(const Json& doc, const std::string& source, const std::string& folder);

// "LABEL=VALUE" of --set: the value is read as JSON, or as a plain string when it is not JSON
// (so --set "Style=Solid" works without inner quotes). Throws InputError.
ParamSetting ParseSetOption(const std::string& text);

// A value for messages: compact JSON, shortened when long.
std::string Show(const Json& value);
// Path of `file` as given in the scene: absolute, or relative to the scene's folder.
std::string ResolvePath(const std::string& folder, const std::string& file);
// "#rrggbb" or "#rrggbbaa" into RGBA; false when malformed. Without alpha the colour is opaque.
bool ParseHexColor(const std::string& text, bool allow_alpha, std::array<uint8_t, 4>& rgba);

} // namespace tessel::cli
