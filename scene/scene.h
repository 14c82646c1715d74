// A scene file: the layer, the render settings, the masks and the parameter values, any of which may
// move over time through keyframes.
//
// The layout is checked here, before the plug-in is loaded; the parameter values are checked against
// the parameters the plug-in registers (scene/param_values.h), since only the registration says which
// labels, kinds and ranges exist. Every client of the host (the tessel command, the filters, the
// studio) reads scenes through this library, so a scene means the same everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel::scene {

using Json = nlohmann::ordered_json; // keeps the file's order, so values apply as written

// Bad input: the message names the place, the value and what was expected. Exit status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command the plug-in answered with a host error, or output that could not be produced. Exit 1.
struct RenderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a value moves from one keyframe to the next.
enum class Motion {
    kLinear, // progress u = (t - t0) / (t1 - t0)
    kEase,   // u * u * (3 - 2 * u)
    kHold,   // the keyframe's value until the next keyframe
};

// One keyframe as written: the value is checked later, against the parameter it belongs to.
struct Keyframe {
    double time_s = 0;
    Json value;
    Motion motion = Motion::kLinear;
};

// One parameter value as given, with where it came from, for messages.
struct ParamSetting {
    std::string key;    // a registered label, a parameter id as digits, or a name a control shows
    Json value;         // in the units a user sees (as written; for keyframes the whole object)
    std::string origin; // "scene.json: params" or "--set"
    std::vector<Keyframe> keyframes; // empty: `value` holds at every time
    int32_t index = 0; // the control, when the key is a name it shows rather than its label or id
};

// A mask vertex: x, y, tangent-in x, y, tangent-out x, y in layer pixels.
using MaskVertex = std::array<double, 6>;

// One mask over time: a plain mask is one keyframe. Every keyframe has the same vertex count.
struct MaskTrack {
    struct Key {
        double time_s = 0;
        std::vector<MaskVertex> vertices;
        Motion motion = Motion::kLinear;
    };
    std::vector<Key> keys; // times strictly ascending
};

// A frame rate as a reduced ratio of whole numbers.
struct Rate {
    int64_t num = 30, den = 1;
    double fps() const { return double(num) / double(den); }
};

// A file name pattern with one printf-style integer conversion ("frame_%05d.png"): flags among
// "0-+ ", an optional width, then d or i. "%%" is a literal percent sign.
struct FramePattern {
    std::string text;            // as given
    std::string prefix, suffix;  // around the conversion ("%%" already made "%")
    std::string conversion;      // the conversion, e.g. "%05d"; empty when there is none
    bool has_conversion() const { return !conversion.empty(); }
    std::string Format(int64_t number) const; // the text itself when there is no conversion
};
// Parses a pattern; false (with `why` set) when it has a malformed conversion or more than one.
bool ParseFramePattern(const std::string& text, FramePattern& out, std::string& why);

// A numbered PNG sequence: frame n reads the file numbered start + n.
struct Sequence {
    FramePattern pattern; // relative to the scene's folder
    int64_t start = 0;
    std::string FileOf(const std::string& folder, int64_t frame) const;
};

struct Scene {
    std::string source;     // the scene file, or "(default scene)"
    std::string folder;     // relative paths are relative to this folder
    // Input layer: a PNG file, a numbered PNG sequence, or a layer of one colour.
    std::string input_png;  // absolute or relative to `folder`; empty: sequence or solid layer below
    std::optional<Sequence> input_sequence;
    int32_t input_width = 640, input_height = 360;
    std::array<uint8_t, 4> input_rgba{0, 0, 0, 0};
    int depth = 8;          // 8 or 16 bits per channel
    bool high_quality = true;
    // Downsample factors as numerator over denominator, 0 < num <= den.
    int32_t downsample_x_num = 1, downsample_x_den = 1;
    int32_t downsample_y_num = 1, downsample_y_den = 1;
    double time = 0.0;      // seconds: the time of a single render
    std::optional<Rate> fps; // the "fps" key; 30 when absent
    std::optional<double> duration; // seconds the animation lasts (the studio's time bar); absent: not said
    std::vector<MaskTrack> masks;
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

// A keyframe list [[t, v], [t, v, "ease"], ...]: its layout, the motions and the times (strictly
// ascending) are checked, the values are not. `where` begins every message. Throws InputError.
std::vector<Keyframe> ParseKeyframes(const Json& list, const std::string& where);
// A value that is an object with the key "keyframes".
bool IsKeyframed(const Json& value);

// {"sequence": "name_%04d.png", "start": N}, named `where` in `source`'s messages. Throws InputError.
Sequence ParseSequence(const Json& v, const std::string& source, const std::string& where);

// A frame rate: a number (30, 29.97 is refused: give "30000/1001") or a ratio "NUM/DEN" of whole
// numbers, from 1/1000 to 1000 frames per second. `where` names it in messages. Throws InputError.
Rate ParseRate(const Json& value, const std::string& where);

// A setting of `key` to `value`, its keyframes read when the value is keyframed. Throws InputError.
ParamSetting MakeSetting(std::string key, Json value, std::string origin);

// "LABEL=VALUE" of --set: the value is read as JSON, or as a plain string when it is not JSON
// (so --set "Style=Solid" works without inner quotes). Keyframes may be given the same way as in a
// scene. Throws InputError.
ParamSetting ParseSetOption(const std::string& text);

// A value for messages: compact JSON, shortened when long.
std::string Show(const Json& value);
// Path of `file` as given in the scene: absolute, or relative to the scene's folder.
std::string ResolvePath(const std::string& folder, const std::string& file);
// "#rrggbb" or "#rrggbbaa" into RGBA; false when malformed. Without alpha the colour is opaque.
bool ParseHexColor(const std::string& text, bool allow_alpha, std::array<uint8_t, 4>& rgba);

} // namespace tessel::scene
