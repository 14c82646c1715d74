// Scene files: layout checks with messages that name the key, the value and what was expected.
#include "scene/scene.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "host/platform.h"
#include "scene/names.h"

namespace tessel::scene {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& source, const std::string& where, const Json& value,
                       const std::string& expected) {
    throw InputError(source + ": " + where + " = " + Show(value) + ": expected " + expected);
}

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
    const int64_t n = v.is_number_float() ? static_cast<int64_t>(v.get<double>())
                      : v.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX))
                                               : v.get<int64_t>();
    if (n < lo || n > hi) {
        Fail(source, where, v, what);
    }
    return n;
}

double FiniteNumber(const Json& v, const std::string& source, const std::string& where, const std::string& what) {
    if (!v.is_number() || !std::isfinite(v.get<double>())) {
        Fail(source, where, v, what);
    }
    return v.get<double>();
}

std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of(host::kPathSeparators);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
        if (v.get<std::string>().empty()) {
            Fail(src, "input", v, "a PNG file name or {\"width\", \"height\", \"color\"}");
        }
        scene.input_png = v.get<std::string>();
        return;
    }
    if (!v.is_object()) {
        Fail(src, "input", v, "a PNG file name or an object {\"width\": W, \"height\": H, \"color\": \"#rrggbbaa\"}");
    }
    if (v.contains("sequence")) {
        scene.input_sequence = ParseSequence(v, src, "input");
        return;
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const std::string where = "input." + key;
        const std::string side = "a whole number of pixels from 1 to " + std::to_string(kMaxLayerSide);
        if (key == "width") {
            scene.input_width = static_cast<int32_t>(WholeIn(it.value(), 1, kMaxLayerSide, src, where, side));
        } else if (key == "height") {
            scene.input_height = static_cast<int32_t>(WholeIn(it.value(), 1, kMaxLayerSide, src, where, side));
        } else if (key == "color") {
            if (!it.value().is_string() || !ParseColor(it.value().get<std::string>(), true, scene.input_rgba)) {
                Fail(src, where, it.value(), "a colour \"#rrggbb\" or \"#rrggbbaa\"");
            }
        } else {
            Fail(src, "input", Json(key),
                 "only the keys \"width\", \"height\" and \"color\" in the input object (or \"sequence\" and \"start\")");
        }
    }
}

void ParseDownsample(const Json& v, Scene& scene) {
    const std::string what = "[[x numerator, x denominator], [y numerator, y denominator]] with "
                             "whole numbers 0 < numerator <= denominator <= 1024";
    if (!v.is_array() || v.size() != 2) {
        Fail(scene.source, "downsample", v, what);
    }
    int32_t* fields[2][2] = {{&scene.downsample_x_num, &scene.downsample_x_den},
                             {&scene.downsample_y_num, &scene.downsample_y_den}};
    for (size_t axis = 0; axis < 2; ++axis) {
        const Json& pair = v[axis];
        const std::string where = "downsample[" + std::to_string(axis) + "]";
        if (!pair.is_array() || pair.size() != 2) {
            Fail(scene.source, where, pair, what);
        }
        if (!IsWholeNumber(pair[0]) || !IsWholeNumber(pair[1])) {
            Fail(scene.source, where, pair, what);
        }
        const double num = pair[0].get<double>(), den = pair[1].get<double>();
        if (num < 1 || den > 1024 || num > den) {
            Fail(scene.source, where, pair, what);
        }
        *fields[axis][0] = static_cast<int32_t>(num);
        *fields[axis][1] = static_cast<int32_t>(den);
    }
}

std::vector<MaskVertex> ParseVertices(const Json& list, const std::string& src, const std::string& where) {
    if (!list.is_array() || list.empty()) {
        Fail(src, where, list, "a non-empty list of vertices [x, y, in x, in y, out x, out y]");
    }
    std::vector<MaskVertex> vertices;
    for (size_t k = 0; k < list.size(); ++k) {
        const Json& vertex = list[k];
        const std::string vwhere = where + "[" + std::to_string(k) + "]";
        const std::string vwhat = "six numbers [x, y, in x, in y, out x, out y] in layer pixels";
        if (!vertex.is_array() || vertex.size() != 6) {
            Fail(src, vwhere, vertex, vwhat);
        }
        MaskVertex values{};
        for (size_t c = 0; c < 6; ++c) {
            values[c] = FiniteNumber(vertex[c], src, vwhere, vwhat);
        }
        vertices.push_back(values);
    }
    return vertices;
}

void ParseMasks(const Json& v, Scene& scene) {
    const std::string& src = scene.source;
    const std::string mask_what = "an object {\"vertices\": [[x, y, in x, in y, out x, out y], ...]} or "
                                  "{\"keyframes\": [[t, [vertex, ...]], ...]}";
    if (!v.is_array()) {
        Fail(src, "masks", v, "a list of masks, each " + mask_what);
    }
    for (size_t m = 0; m < v.size(); ++m) {
        const Json& mask = v[m];
        const std::string where = "masks[" + std::to_string(m) + "]";
        if (!mask.is_object() || mask.size() != 1) {
            Fail(src, where, mask, mask_what);
        }
        MaskTrack track;
        if (mask.contains("vertices")) {
            track.keys.push_back({0.0, ParseVertices(mask["vertices"], src, where + ".vertices"), Motion::kHold});
        } else if (mask.contains("keyframes")) {
            const std::vector<Keyframe> keys = ParseKeyframes(mask["keyframes"], src + ": " + where + ".keyframes");
            for (size_t k = 0; k < keys.size(); ++k) {
                const std::string kwhere = where + ".keyframes[" + std::to_string(k) + "][1]";
                std::vector<MaskVertex> vertices = ParseVertices(keys[k].value, src, kwhere);
                if (k > 0 && vertices.size() != track.keys[0].vertices.size()) {
                    Fail(src, kwhere, keys[k].value,
                         std::to_string(track.keys[0].vertices.size()) +
                             " vertices, as many as the mask's first keyframe has (every keyframe of a mask has the "
                             "same vertex count)");
                }
                track.keys.push_back({keys[k].time_s, std::move(vertices), keys[k].motion});
            }
        } else {
            Fail(src, where, Json(mask.begin().key()), "only the key \"vertices\" or \"keyframes\" in a mask");
        }
        scene.masks.push_back(std::move(track));
    }
}

} // namespace

// ---- keyframes, rates, patterns, sequences ----------------------------------------------------------

bool IsKeyframed(const Json& value) {
    return value.is_object() && value.contains("keyframes");
}

ParamSetting MakeSetting(std::string key, Json value, std::string origin) {
    // Spaces around a key are not part of it ("Outline Width = 5" in --set).
    ParamSetting setting{Trim(key), std::move(value), std::move(origin), {}};
    if (IsKeyframed(setting.value)) {
        const std::string where = setting.origin + ".\"" + setting.key + "\"";
        if (setting.value.size() != 1) {
            throw InputError(where + " = " + Show(setting.value) +
                             ": expected only the key \"keyframes\" in a keyframed value");
        }
        setting.keyframes = ParseKeyframes(setting.value["keyframes"], where + ".keyframes");
    }
    return setting;
}

std::vector<Keyframe> ParseKeyframes(const Json& list, const std::string& where) {
    const std::string what = "a non-empty list of keyframes [time in seconds, value] or [time, value, "
                             "\"linear\" | \"ease\" | \"hold\"], times strictly ascending";
    auto fail = [&](const std::string& place, const Json& value, const std::string& expected) {
        throw InputError(where + place + " = " + Show(value) + ": expected " + expected);
    };
    if (!list.is_array() || list.empty()) {
        fail("", list, what);
    }
    std::vector<Keyframe> keys;
    for (size_t k = 0; k < list.size(); ++k) {
        const Json& entry = list[k];
        const std::string place = "[" + std::to_string(k) + "]";
        if (!entry.is_array() || entry.size() < 2 || entry.size() > 3) {
            fail(place, entry, "a keyframe [time in seconds, value] or [time, value, \"linear\" | \"ease\" | \"hold\"]");
        }
        Keyframe key;
        if (!entry[0].is_number() || !std::isfinite(entry[0].get<double>())) {
            fail(place + "[0]", entry[0], "a time in seconds");
        }
        key.time_s = entry[0].get<double>();
        if (!keys.empty() && !(key.time_s > keys.back().time_s)) {
            fail(place + "[0]", entry[0],
                 "a time after the previous keyframe's " + Show(Json(keys.back().time_s)) + " (times strictly ascending)");
        }
        key.value = entry[1];
        if (entry.size() == 3) {
            const Json& m = entry[2];
            if (m == "linear") {
                key.motion = Motion::kLinear;
            } else if (m == "ease") {
                key.motion = Motion::kEase;
            } else if (m == "hold") {
                key.motion = Motion::kHold;
            } else {
                fail(place + "[2]", m, "\"linear\", \"ease\" or \"hold\"");
            }
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

Rate ParseRate(const Json& value, const std::string& where) {
    const std::string what = "frames per second: a number or a ratio \"NUM/DEN\" of whole numbers (\"30000/1001\"), "
                             "from 1/1000 to 1000";
    int64_t num = 0, den = 1;
    auto whole = [](const std::string& text, int64_t& out) {
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        out = std::stoll(text);
        return true;
    };
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const size_t slash = text.find('/');
        const bool ok = slash == std::string::npos ? whole(text, num)
                                                   : whole(text.substr(0, slash), num) && whole(text.substr(slash + 1), den);
        if (!ok) {
            throw InputError(where + " = " + Show(value) + ": expected " + what);
        }
    } else if (value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0) {
        // A decimal number is taken as written: 29.97 is 2997/100.
        std::string text = value.dump();
        const size_t e = text.find_first_of("eE");
        const size_t dot = text.find('.');
        if (e != std::string::npos || (dot != std::string::npos && text.size() - dot - 1 > 6) ||
            !whole(dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1), num)) {
            throw InputError(where + " = " + Show(value) + ": expected " + what);
        }
        for (size_t k = dot == std::string::npos ? 0 : text.size() - dot - 1; k > 0; --k) {
            den *= 10;
        }
    } else {
        throw InputError(where + " = " + Show(value) + ": expected " + what);
    }
    if (num <= 0 || den <= 0 || num > 1000 * den || num * 1000 < den) {
        throw InputError(where + " = " + Show(value) + ": expected " + what);
    }
    const int64_t g = std::gcd(num, den);
    return Rate{num / g, den / g};
}

bool ParseFramePattern(const std::string& text, FramePattern& out, std::string& why) {
    FramePattern p;
    p.text = text;
    std::string* part = &p.prefix;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::string("0-+ ").find(text[j]) != std::string::npos) ++j;
        const size_t width_from = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j >= text.size() || (text[j] != 'd' && text[j] != 'i') || j - width_from > 2) {
            why = "a conversion %d, %05d and the like (flags 0, -, +, space; a width up to 99); write %% for a "
                  "percent sign";
            return false;
        }
        if (p.has_conversion()) {
            why = "one integer conversion (%d, %05d, ...), not several";
            return false;
        }
        p.conversion = text.substr(i, j - i) + "d";
        part = &p.suffix;
        i = j;
    }
    out = std::move(p);
    return true;
}

std::string FramePattern::Format(int64_t number) const {
    if (!has_conversion()) {
        return prefix;
    }
    // The conversion was checked to be a plain integer one, so it can be widened to 64 bits.
    const std::string conversion64 = conversion.substr(0, conversion.size() - 1) + "lld";
    char digits[128];
    std::snprintf(digits, sizeof digits, conversion64.c_str(), static_cast<long long>(number));
    return prefix + digits + suffix;
}

std::string Sequence::FileOf(const std::string& folder, int64_t frame) const {
    return ResolvePath(folder, pattern.Format(start + frame));
}

Sequence ParseSequence(const Json& v, const std::string& source, const std::string& where) {
    const std::string what = "{\"sequence\": \"name_%04d.png\", \"start\": N}: a file name pattern with one integer "
                             "conversion, and the number of frame 0 (default 0)";
    Sequence seq;
    bool seen = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key() == "sequence") {
            std::string why;
            if (!it.value().is_string() || !ParseFramePattern(it.value().get<std::string>(), seq.pattern, why) ||
                !seq.pattern.has_conversion()) {
                Fail(source, where + ".sequence", it.value(), why.empty() ? what : why);
            }
            seen = true;
        } else if (it.key() == "start") {
            seq.start = WholeIn(it.value(), 0, 1000000000, source, where + ".start", "a whole number from 0 to 1000000000");
        } else {
            Fail(source, where, Json(it.key()), "only the keys \"sequence\" and \"start\" in a sequence");
        }
    }
    if (!seen) {
        Fail(source, where, v, what);
    }
    return seq;
}

// ---- entry points ---------------------------------------------------------------------------------

std::string Show(const Json& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    if (text.size() > 80) {
        text = text.substr(0, 77) + "...";
    }
    return text;
}

std::string ResolvePath(const std::string& folder, const std::string& file) {
    if (file.empty() || std::filesystem::path(file).has_root_path() || folder.empty() || folder == ".") {
        return file;
    }
    return folder + "/" + file;
}

bool ParseHexColor(const std::string& text, bool allow_alpha, std::array<uint8_t, 4>& rgba) {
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
    rgba = out;
    return true;
}

Scene DefaultScene() {
    Scene scene;
    scene.source = "(default scene)";
    scene.folder = ".";
    return scene;
}

Scene ParseScene(const Json& doc, const std::string& source, const std::string& folder) {
    Scene scene;
    scene.source = source;
    scene.folder = folder;
    if (!doc.is_object()) {
        Fail(source, "(scene)", doc, "a JSON object with the keys input, depth, quality, downsample, time, fps, duration, masks, params");
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        if (key == "input") {
            ParseInput(v, scene);
        } else if (key == "depth") {
            if (!IsWholeNumber(v) || (v.get<double>() != 8 && v.get<double>() != 16)) {
                Fail(source, "depth", v, "8 or 16");
            }
            scene.depth = static_cast<int>(v.get<double>());
        } else if (key == "quality") {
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
            if (scene.time < 0 || scene.time > 100000) {
                Fail(source, "time", v, "a time in seconds from 0 to 100000");
            }
        } else if (key == "fps") {
            scene.fps = ParseRate(v, source + ": fps");
        } else if (key == "duration") {
            const std::string what = "a duration in seconds above 0, up to 100000";
            const double d = FiniteNumber(v, source, "duration", what);
            if (!(d > 0) || d > 100000) {
                Fail(source, "duration", v, what);
            }
            scene.duration = d;
        } else if (key == "masks") {
            ParseMasks(v, scene);
        } else if (key == "params") {
            if (!v.is_object()) {
                Fail(source, "params", v, "an object of parameter labels (or ids) and values");
            }
            for (auto p = v.begin(); p != v.end(); ++p) {
                scene.params.push_back(MakeSetting(p.key(), p.value(), source + ": params"));
            }
        } else if (key == "description") {
            if (!v.is_string()) {
                Fail(source, "description", v, "a string");
            }
        } else {
            const std::string near = ClosestName(
                key, {"input", "depth", "quality", "downsample", "time", "fps", "duration", "masks", "params", "description"});
            Fail(source, "(scene)", Json(key),
                 "only the keys input, depth, quality, downsample, time, fps, duration, masks, params and description" +
                     (near.empty() ? std::string() : " (did you mean \"" + near + "\"?)"));
        }
    }
    return scene;
}

Scene LoadScene(const std::string& path) {
    // "-" is standard input. A scene that is not a regular file (standard input, a pipe, a process
    // substitution such as /dev/fd/63) has no folder of its own: its paths are relative to the
    // current folder.
    const bool from_stdin = path == "-";
    struct stat st{};
    const bool regular = !from_stdin && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string source = from_stdin ? "(standard input)" : path;
    // Read with the C library's streams: the C++ ones would set up their locales and standard stream
    // objects, a good part of a short render's start.
    std::string text;
    std::FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw InputError(path + ": cannot open the scene file: " + std::strerror(errno));
    }
    char buffer[1 << 14];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const int read_error = std::ferror(file) != 0 ? errno : 0;
    if (!from_stdin) std::fclose(file);
    if (read_error != 0) throw InputError(source + ": cannot read the scene: " + std::strerror(read_error));
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        // Syntax errors and numbers beyond a double's range alike.
        throw InputError(source + ": not valid JSON: " + e.what());
    }
    return ParseScene(doc, source, regular ? FolderOfFile(path) : ".");
}

ParamSetting ParseSetOption(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        throw InputError("--set " + Show(Json(text)) + ": expected \"LABEL=VALUE\"");
    }
    const std::string value = Trim(text.substr(eq + 1));
    Json parsed;
    try {
        parsed = Json::parse(value);
    } catch (const Json::exception&) {
        parsed = value; // a bare word such as Callout or a file name
    }
    return MakeSetting(text.substr(0, eq), std::move(parsed), "--set");
}

} // namespace tessel::scene
