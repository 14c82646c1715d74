// Scene files: layout checks with messages that name the key, the value and what was expected.
#include "cli/scene.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace tessel::cli {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& source, const std::string& where, const Json& value,
                       const std::string& expected) {
    // Builds the message as source, place, shown value and expectation, such as "scene.json: depth
    // = 12: expected 8 or 16"; the value passes through Show, so a long one is cut to 80
    // characters.
    throw InputError(source + ": " + where + " = " + Show(value) + ": expected " + expected);
}

// JSON integers pass whatever their size, and the range checks of the callers catch them. A float
// passes only when it is finite, has no fraction and lies below 2^31 in magnitude, so 3.0 passes,
// 2.5 fails, and 1e20 fails before any cast to an integer.
bool IsWholeNumber(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 2147483648.0;
    }
    return false;
}

// A whole number in [lo, hi], or an InputError.
int64_t WholeIn(const Json& v, int64_t lo, int64_t hi, const std::string& source, const std::string& where,
                const std::string& what) {
    if (!IsWholeNumber(v)) {
        Fail(source, where, v, what);
    }
    // A huge unsigned value is clamped to INT64_MAX rather than cast, so it cannot wrap to a
    // negative number and still fails the check against `hi`.
    const int64_t n = v.is_number_float() ? static_cast<int64_t>(v.get<double>())
                      : v.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX))
                                               : v.get<int64_t>();
    if (n < lo || n > hi) {
        Fail(source, where, v, what);
    }
    return n;
}

// Integers and floats alike are read as doubles; any value that is not a number, or not finite as
// a double, fails with the caller's place and expectation.
double FiniteNumber(const Json& v, const std::string& source, const std::string& where, const std::string& what) {
    if (!v.is_number() || !std::isfinite(v.get<double>())) {
        Fail(source, where, v, what);
    }
    return v.get<double>();
}

// Only '/' counts as a separator: "scenes/a.json" gives "scenes", "a.json" gives "." and "/a.json"
// gives "/".
std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Returns -1 for anything that is not a hex digit; ParseHexColor tests for a negative result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- the parts of a scene -----------------------------------------------------------------------

void ParseInput(const Json& v, Scene& scene) {
    const std::string& src = scene.source;
    if (v.is_string()) {
        // An empty name is refused, so an empty `input_png` keeps its meaning of a solid layer.
        if (v.get<std::string>().empty()) {
            Fail(src, "input", v, "a PNG file name or {\"width\", \"height\", \"color\"}");
        }
        scene.input_png = v.get<std::string>();
        return;
    }
    if (!v.is_object()) {
        Fail(src, "input", v, "a PNG file name or an object {\"width\": W, \"height\": H, \"color\": \"#rrggbbaa\"}");
    }
    // Any subset of the keys may appear; a key left out keeps the Scene default (640 x 360, colour
    // all zero).
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const std::string where = "input." + key;
        const std::string side = "a whole number of pixels from 1 to " + std::to_string(kMaxLayerSide);
        if (key == "width") {
            scene.input_width = static_cast<int32_t>(WholeIn(it.value(), 1, kMaxLayerSide, src, where, side));
        } else if (key == "height") {
            scene.input_height = static_cast<int32_t>(WholeIn(it.value(), 1, kMaxLayerSide, src, where, side));
        } else if (key == "color") {
            // Alpha is allowed here, so "#rrggbb" gives an opaque layer and "#rrggbbaa" sets alpha
            // as written.
            if (!it.value().is_string() || !ParseHexColor(it.value().get<std::string>(), true, scene.input_rgba)) {
                Fail(src, where, it.value(), "a colour \"#rrggbb\" or \"#rrggbbaa\"");
            }
        } else {
            // An unknown key is reported with the key itself as the value shown.
            Fail(src, "input", Json(key), "only the keys \"width\", \"height\" and \"color\" in the input object");
        }
    }
}

void ParseDownsample(const Json& v, Scene& scene) {
    const std::string what = "[[x numerator, x denominator], [y numerator, y denominator]] with "
                             "whole numbers 0 < numerator <= denominator <= 1024";
    if (!v.is_array() || v.size() != 2) {
        Fail(scene.source, "downsample", v, what);
    }
    // The pointer table lets one loop fill the x pair at axis 0 and the y pair at axis 1.
    int32_t* fields[2][2] = {{&scene.downsample_x_num, &scene.downsample_x_den},
                             {&scene.downsample_y_num, &scene.downsample_y_den}};
    for (size_t axis = 0; axis < 2; ++axis) {
        const Json& pair = v[axis];
        const std::string where = "downsample[" + std::to_string(axis) + "]";
        if (!pair.is_array() || pair.size() != 2) {
            Fail(scene.source, where, pair, what);
        }
        // The whole-number test comes before get<double>, so 2.0 is accepted but 1.5 is not.
        if (!IsWholeNumber(pair[0]) || !IsWholeNumber(pair[1])) {
            Fail(scene.source, where, pair, what);
        }
        const double num = pair[0].get<double>(), den = pair[1].get<double>();
        // For example, [1, 2] halves an axis; [0, 1] fails as num < 1, [3, 2] fails as num > den,
        // and [1, 2000] fails on the 1024 limit. Since num >= 1 and num <= den <= 1024, the int32
        // casts below are exact.
        if (num < 1 || den > 1024 || num > den) {
            Fail(scene.source, where, pair, what);
        }
        *fields[axis][0] = static_cast<int32_t>(num);
        *fields[axis][1] = static_cast<int32_t>(den);
    }
}

void ParseMasks(const Json& v, Scene& scene) {
    const std::string& src = scene.source;
    const std::string mask_what = "an object {\"vertices\": [[x, y, in x, in y, out x, out y], ...]}";
    if (!v.is_array()) {
        Fail(src, "masks", v, "a list of masks, each " + mask_what);
    }
    for (size_t m = 0; m < v.size(); ++m) {
        const Json& mask = v[m];
        const std::string where = "masks[" + std::to_string(m) + "]";
        if (!mask.is_object()) {
            Fail(src, where, mask, mask_what);
        }
        // Vertices collect locally and join the scene only after the whole mask has passed its
        // checks.
        std::vector<std::array<double, 6>> vertices;
        bool seen_vertices = false;
        // Every key other than "vertices" fails at once; `seen_vertices` then catches an empty
        // object {}.
        for (auto it = mask.begin(); it != mask.end(); ++it) {
            if (it.key() != "vertices") {
                Fail(src, where, Json(it.key()), "only the key \"vertices\" in a mask");
            }
            seen_vertices = true;
            const Json& list = it.value();
            if (!list.is_array() || list.empty()) {
                Fail(src, where + ".vertices", list, "a non-empty list of vertices [x, y, in x, in y, out x, out y]");
            }
            for (size_t k = 0; k < list.size(); ++k) {
                const Json& vertex = list[k];
                const std::string vwhere = where + ".vertices[" + std::to_string(k) + "]";
                const std::string vwhat = "six numbers [x, y, in x, in y, out x, out y] in layer pixels";
                if (!vertex.is_array() || vertex.size() != 6) {
                    Fail(src, vwhere, vertex, vwhat);
                }
                std::array<double, 6> values{};
                for (size_t c = 0; c < 6; ++c) {
                    // The first element of the six that is not a finite number fails the whole
                    // vertex, and the message names the vertex's place.
                    values[c] = FiniteNumber(vertex[c], src, vwhere, vwhat);
                }
                vertices.push_back(values);
            }
        }
        if (!seen_vertices) {
            Fail(src, where, mask, mask_what);
        }
        scene.masks.push_back(std::move(vertices));
    }
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

std::string Show(const Json& value) {
    // The dump is compact and keeps non-ASCII text; invalid UTF-8 is replaced instead of throwing,
    // so an error message can always be built. 77 characters plus "..." makes exactly 80.
    std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    if (text.size() > 80) {
        text = text.substr(0, 77) + "...";
    }
    return text;
}

std::string ResolvePath(const std::string& folder, const std::string& file) {
    // Empty names, absolute names and a folder of "" or "." leave the name unchanged. Only a
    // leading '/' counts as absolute.
    if (file.empty() || file[0] == '/' || folder.empty() || folder == ".") {
        return file;
    }
    return folder + "/" + file;
}

bool ParseHexColor(const std::string& text, bool allow_alpha, std::array<uint8_t, 4>& rgba) {
    // Accepts length 7, or length 9 only when `allow_alpha` is true. The loop reads pairs while
    // c*2+1 < size: three pairs for 7 characters, four for 9. For example, "#ff8000" gives {255,
    // 128, 0, 255}.
    if (text.size() != 7 && !(allow_alpha && text.size() == 9)) {
        return false;
    }
    if (text[0] != '#') {
        return false;
    }
    std::array<uint8_t, 4> out{0, 0, 0, 255};
    for (size_t c = 0; c * 2 + 1 < text.size(); ++c) {
        const int hi = HexDigit(text[1 + 2 * c]);
        const int lo = HexDigit(text[2 + 2 * c]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out[c] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // `rgba` is written only on success; on false the caller's array is left as it was.
    rgba = out;
    return true;
}

Scene DefaultScene() {
    Scene scene;
    scene.source = "(default scene)";
    // A folder of "." makes ResolvePath return relative names unchanged.
    scene.folder = ".";
    return scene;
}

Scene ParseScene(const Json& doc, const std::string& source, const std::string& folder) {
    Scene scene;
    scene.source = source;
    scene.folder = folder;
    if (!doc.is_object()) {
        Fail(source, "(scene)", doc, "a JSON object with the keys input, depth, quality, downsample, time, masks, params");
    }
    // Keys are handled in file order, and the first bad value throws; keys left out keep the Scene
    // defaults.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        if (key == "input") {
            ParseInput(v, scene);
        } else if (key == "depth") {
            // The value is compared as a double after the whole-number test, so 8, 8.0 and 16 pass
            // but 12 and 16.5 fail.
            if (!IsWholeNumber(v) || (v.get<double>() != 8 && v.get<double>() != 16)) {
                Fail(source, "depth", v, "8 or 16");
            }
            scene.depth = static_cast<int>(v.get<double>());
        } else if (key == "quality") {
            // A value that is not a string compares unequal to both words and so fails.
            if (v == "high") {
                scene.high_quality = true;
            } else if (v == "draft") {
                scene.high_quality = false;
            } else {
                Fail(source, "quality", v, "\"high\" or \"draft\"");
            }
        } else if (key == "downsample") {
            ParseDownsample(v, scene);
        } else if (key == "time") {
            scene.time = FiniteNumber(v, source, "time", "a time in seconds from 0 to 100000");
            // FiniteNumber has already refused non-numbers; this refuses numbers outside [0,
            // 100000] with the same expectation.
            if (scene.time < 0 || scene.time > 100000) {
                Fail(source, "time", v, "a time in seconds from 0 to 100000");
            }
        } else if (key == "masks") {
            ParseMasks(v, scene);
        } else if (key == "params") {
            if (!v.is_object()) {
                Fail(source, "params", v, "an object of parameter labels (or ids) and values");
            }
            for (auto p = v.begin(); p != v.end(); ++p) {
                // Values are stored unchecked, in file order; FindParam and ApplyParam check them
                // later against the registered parameters.
                scene.params.push_back(ParamSetting{p.key(), p.value(), source + ": params"});
            }
        } else if (key == "description") {
            // The description must be a string but is otherwise discarded.
            if (!v.is_string()) {
                Fail(source, "description", v, "a string");
            }
        } else {
            Fail(source, "(scene)", Json(key),
                 "only the keys input, depth, quality, downsample, time, masks, params and description");
        }
    }
    return scene;
}

Scene LoadScene(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path + ": cannot open the scene file");
    }
    std::stringstream text;
    text << in.rdbuf();
    Json doc;
    try {
        // Parse errors become InputError naming the file, so they are reported like layout errors.
        doc = Json::parse(text.str());
    } catch (const Json::exception& e) {
        // Syntax errors and numbers beyond a double's range alike.
        throw InputError(path + ": not valid JSON: " + e.what());
    }
    // The folder comes from the path, so a relative input PNG is found beside the scene file.
    return ParseScene(doc, path, FolderOfFile(path));
}

ParamSetting ParseSetOption(const std::string& text) {
    const size_t eq = text.find('=');
    // A text without '=', or starting with '=', has no label and is refused. "Label=" is kept, and
    // its empty value fails to parse as JSON, so it becomes the empty string.
    if (eq == std::string::npos || eq == 0) {
        throw InputError("--set " + Show(Json(text)) + ": expected \"LABEL=VALUE\"");
    }
    ParamSetting setting;
    setting.key = text.substr(0, eq);
    setting.origin = "--set";
    const std::string value = text.substr(eq + 1);
    try {
        // For example, "Size=12" gives the number 12, "On=true" a boolean, and "Style=Solid" fails
        // to parse and is kept as the string "Solid".
        setting.value = Json::parse(value);
    } catch (const Json::exception&) {
        setting.value = value; // a bare word such as Callout or a file name
    }
    return setting;
}

} // namespace tessel::cli
