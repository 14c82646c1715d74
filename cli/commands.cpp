// The subcommands render, params, info, bench and make-texture (gallery: cli/gallery.cpp).
#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/session.h"
#include "host/platform.h"
#include "host/png_io.h"
#include "scene/names.h"
#include "hostapi/names.h"

namespace tessel::cli {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

std::string Format(const char* fmt, double v) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// A 16.16 value with the decimals it needs (at most four).
std::string Fixed(PF_Fixed f) {
    // "%.4f" then trailing zeros and a bare point are removed: 1.5000 becomes "1.5" and 2.0000
    // becomes "2".
    std::string s = Format("%.4f", host::FromFixed(f));
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// "0x" followed by eight zero-padded uppercase hex digits.
std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string ColorText(const PF_Pixel& p) {
    char text[16];
    // Lowercase hex of red, green and blue only; alpha is not shown.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p.red, p.green, p.blue);
    return text;
}

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

// The default, valid-range and slider-range columns of the params table; an empty one prints as
// "-" through Dash.
struct ParamColumns {
    std::string dflt, valid, slider;
};

// Fills the columns each type has: slider types get all three, angles a default and valid range,
// and the rest a default only. Fixed-point values go through Fixed and integers through to_string.
ParamColumns Describe(const host::ParamInfo& p) {
    const PF_ParamDef& d = p.def;
    ParamColumns c;
    switch (d.param_type) {
    case PF_Param_FIX_SLIDER:
        c.dflt = Fixed(d.u.fd.dephault);
        c.valid = Fixed(d.u.fd.valid_min) + " to " + Fixed(d.u.fd.valid_max);
        c.slider = Fixed(d.u.fd.slider_min) + " to " + Fixed(d.u.fd.slider_max);
        break;
    case PF_Param_SLIDER:
        c.dflt = std::to_string(d.u.sd.dephault);
        c.valid = std::to_string(d.u.sd.valid_min) + " to " + std::to_string(d.u.sd.valid_max);
        c.slider = std::to_string(d.u.sd.slider_min) + " to " + std::to_string(d.u.sd.slider_max);
        break;
    case PF_Param_ANGLE:
        c.dflt = Fixed(d.u.ad.dephault);
        // An angle whose valid limits are both zero is shown as unlimited ("any").
        c.valid = d.u.ad.valid_min == 0 && d.u.ad.valid_max == 0
                      ? "any"
                      : Fixed(d.u.ad.valid_min) + " to " + Fixed(d.u.ad.valid_max);
        break;
    case PF_Param_CHECKBOX:
        // on or off, followed by the checkbox's own quoted text.
        c.dflt = std::string(d.u.bd.dephault ? "on" : "off") + " (" + Quote(p.checkbox_text) + ")";
        break;
    case PF_Param_COLOR: c.dflt = ColorText(d.u.cd.dephault); break;
    // The point's default is given in percent.
    case PF_Param_POINT: c.dflt = Fixed(d.u.td.x_dephault) + "%, " + Fixed(d.u.td.y_dephault) + "%"; break;
    case PF_Param_POPUP: {
        // Popup items are numbered from 1. A default of 2 with items {A, B, C} prints "2 (B)". 0
        // or a number past the list prints the number alone, and a negative value cast to size_t
        // also fails the range check.
        const size_t item = static_cast<size_t>(d.u.pd.dephault);
        c.dflt = std::to_string(d.u.pd.dephault);
        if (item >= 1 && item <= p.popup_items.size()) {
            c.dflt += " (" + p.popup_items[item - 1] + ")";
        }
        break;
    }
    // A path default of 0 means no mask.
    case PF_Param_PATH: c.dflt = d.u.path_d.dephault == 0 ? "no mask" : std::to_string(d.u.path_d.dephault); break;
    case PF_Param_LAYER: c.dflt = d.u.ld.dephault == PF_LayerDefault_NONE ? "none" : "this layer"; break;
    // A NO_DATA control shows its UI size, for example "200 x 40 control".
    case PF_Param_NO_DATA: c.dflt = std::to_string(d.ui_width) + " x " + std::to_string(d.ui_height) + " control"; break;
    // Other types leave all three columns empty.
    default: break;
    }
    return c;
}

// The value the host holds now, in the units a user sees.
std::string ValueText(const host::ParamInfo& p, const PF_ParamDef& v) {
    // The type comes from the registered definition p.def; the value comes from v, the host's
    // current value.
    switch (p.def.param_type) {
    case PF_Param_FIX_SLIDER: return Fixed(v.u.fd.value);
    case PF_Param_SLIDER: return std::to_string(v.u.sd.value);
    case PF_Param_ANGLE: return Fixed(v.u.ad.value);
    case PF_Param_CHECKBOX: return v.u.bd.value ? "on" : "off";
    case PF_Param_COLOR: return ColorText(v.u.cd.value);
    // Unlike its default, a point's current value is printed without percent signs.
    case PF_Param_POINT: return Fixed(v.u.td.x_value) + ", " + Fixed(v.u.td.y_value);
    case PF_Param_POPUP: {
        const size_t item = static_cast<size_t>(v.u.pd.value);
        std::string text = std::to_string(v.u.pd.value);
        if (item >= 1 && item <= p.popup_items.size()) {
            text += " (" + p.popup_items[item - 1] + ")";
        }
        return text;
    }
    // An id of 0 means nothing is chosen.
    case PF_Param_PATH: return v.u.path_d.path_id == 0 ? "none" : "mask " + std::to_string(v.u.path_d.path_id);
    case PF_Param_LAYER: return v.u.ld.layer_id == 0 ? "none" : "layer " + std::to_string(v.u.ld.layer_id);
    default: return "-";
    }
}

std::string Dash(const std::string& s) {
    return s.empty() ? "-" : s;
}

// Joins up to three words with spaces; the trailing space is removed, and no flags at all gives
// "-".
std::string Flags(const PF_ParamDef& d) {
    std::string s;
    if (d.flags & PF_ParamFlag_COLLAPSE_TWIRLY) s += "folded ";
    if (d.flags & PF_ParamFlag_SUPERVISE) s += "supervised ";
    if (d.ui_flags & PF_PUI_CONTROL) s += "custom-ui ";
    if (!s.empty()) s.pop_back();
    return s.empty() ? "-" : s;
}

// A PiPL effect version as major.minor.bug with stage and build.
std::string VersionText(uint32_t v) {
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u, stage %u, build %u", v >> 19, (v >> 15) & 0xF, (v >> 11) & 0xF,
                  (v >> 9) & 0x3, v & 0x1FF);
    return text;
}

// A load failure is turned into an InputError that also says how to give the plug-in's path.
std::unique_ptr<host::Host> LoadForReading(const std::string& plugin) {
    try {
        return std::make_unique<host::Host>(plugin);
    } catch (const host::HostError& e) {
        throw InputError(std::string("cannot load the plug-in: ") + e.what() +
                         " (give its path with --plugin PATH or the TESSEL_PLUGIN environment variable)");
    }
}

double PeakRssMb() { return host::PeakMemoryMb(); }

// Runs the session and the scene in the usual order; the caller renders.
std::unique_ptr<Session> OpenScene(const Options& options, const Scene& scene) {
    // The settings below are made after Prepare and before the caller's first render.
    auto session = std::make_unique<Session>(FindPlugin(options.plugin));
    session->Prepare(scene);
    // No test pattern in fresh memory: pages the plug-in never touches cost nothing, as on a real host.
    session->host().SetMarkFreshMemory(false);
    session->host().SetRecycleOutput(true);
    // A negative host_memory means no budget was given; 0 or more sets one.
    if (options.host_memory >= 0) {
        session->host().SetAllocationBudget(options.host_memory);
    }
    return session;
}

} // namespace

// ---- shared -----------------------------------------------------------------------------------------

Scene SceneOf(const Options& options) {
    // With no scene path the default scene is used. Each --set is appended in order, after the
    // scene's own values.
    Scene scene = options.scene_path.empty() ? DefaultScene() : LoadScene(options.scene_path);
    for (const std::string& text : options.sets) {
        scene.params.push_back(ParseSetOption(text));
    }
    // The command line's overrides. A colour or a picture given to --input replaces the scene's
    // input; a picture's path is relative to the current folder, as paths on a command line are.
    if (options.sequencing.input_raw() && (!options.input.empty() || options.size_width > 0)) {
        throw UsageError(std::string(options.input.empty() ? "--size" : "--input") +
                         " and --input-raw both give the input layer; expected one of them");
    }
    if (!options.input.empty()) {
        std::array<uint8_t, 4> rgba{};
        // Any --input drops an input sequence.
        scene.input_sequence.reset();
        // Colours are tried first, so an --input that parses as a colour, such as "red", is a
        // colour even if a file of that name exists.
        if (scene::ParseColor(options.input, true, rgba)) {
            scene.input_png.clear();
            scene.input_rgba = rgba;
        } else {
            std::error_code error;
            // The error_code overload makes a failed status check count as "no such file" rather
            // than throw.
            if (!std::filesystem::is_regular_file(options.input, error)) {
                throw UsageError("--input " + Quote(options.input) +
                                 ": expected a PNG picture or a colour (#rgb, #rrggbb, #rrggbbaa or a CSS colour "
                                 "name such as red); there is no such file");
            }
            // Stored as an absolute path, so it does not depend on where the scene is later
            // resolved.
            scene.input_png = std::filesystem::absolute(options.input).string();
        }
    }
    // This runs after the --input handling, so "--input red --size ..." is accepted, while a
    // picture or a sequence input is rejected.
    if (options.size_width > 0) {
        if (!scene.input_png.empty() || scene.input_sequence) {
            throw UsageError("--size sets the size of a layer of one colour; the input is a picture (give "
                             "--input COLOUR too, or resize the picture)");
        }
        scene.input_width = options.size_width;
        scene.input_height = options.size_height;
    }
    // A depth of 0 leaves the scene's depth as it is; a negative quality leaves it too, 1 means
    // high and any other value low.
    if (options.depth != 0) scene.depth = options.depth;
    if (options.quality >= 0) scene.high_quality = options.quality == 1;
    return scene;
}

void CheckOutputFolder(const std::string& path) {
    // The folder part: "out.png" gives ".", "/out.png" gives "/", and "a/b/out.png" gives "a/b".
    const size_t slash = path.find_last_of(host::kPathSeparators);
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        throw InputError("-o " + Quote(path) + ": expected a file in an existing folder (no folder " + Quote(folder) + ")");
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw InputError("-o " + Quote(path) + ": expected a file name, not a folder");
    }
}

void CheckOutputFile(const std::string& path, const std::string& extension) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // "-" and an existing file that is neither a regular file nor a folder skip every check.
    if (path == "-" || (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                        !std::filesystem::is_directory(status))) {
        return;
    }
    const size_t slash = path.find_last_of(host::kPathSeparators);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // dot > 0 lets names without a dot, or starting with their only dot such as ".png", pass
    // unchecked. The comparison ignores case, so "OUT.PNG" passes for ".png".
    if (dot != std::string::npos && dot > 0) {
        std::string given = name.substr(dot);
        for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (given != extension) {
            throw InputError("-o " + Quote(path) + ": expected a name ending in " + extension + " (" +
                             (extension == ".png" ? "tessel writes PNG pictures" : "--raw writes raw frames") +
                             "), not " + name.substr(dot));
        }
    }
    CheckOutputFolder(path);
}

// ---- params -----------------------------------------------------------------------------------------

int RunParams(const Options& options) {
    const Scene scene = SceneOf(options);
    Session session(FindPlugin(options.plugin));
    session.Prepare(scene);
    PrintWarnings(session.warnings());
    // The host refreshes the controls once the project's values are in, as when a project opens.
    session.host().UpdateParamsUI();

    // Columns are separated by at least two spaces; an empty column shows "-".
    std::printf("%5s  %4s  %-14s  %-26s  %-28s  %-30s  %-16s  %-12s  %-20s  %s\n", "index", "id", "type", "label",
                "value", "default", "valid range", "slider range", "flags", "state");
    // Row 0 is the input layer, which is not among the registered params.
    std::printf("%5d  %4s  %-14s  %-26s  %-28s  %-30s  %-16s  %-12s  %-20s  %s\n", 0, "-", "layer", "(input layer)",
                "-", "-", "-", "-", "-", "-");
    for (const host::ParamInfo& p : session.host().params()) {
        const ParamColumns c = Describe(p);
        std::string state = p.ui_enabled ? "enabled" : "disabled";
        // A label changed by the UI refresh is shown beside the registered one.
        if (p.ui_label != p.label) {
            state += ", shown as " + Quote(p.ui_label);
        }
        // An empty label marks the end of a group.
        const std::string label = p.label.empty() ? "(end of group)" : p.label;
        const std::string value = ValueText(p, session.host().value(p.index));
        std::printf("%5d  %4d  %-14s  %-26s  %-28s  %-30s  %-16s  %-12s  %-20s  %s\n", p.index, p.def.id,
                    TypeName(p.def.param_type).c_str(), label.c_str(), value.c_str(), Dash(c.dflt).c_str(),
                    Dash(c.valid).c_str(), Dash(c.slider).c_str(), Flags(p.def).c_str(), state.c_str());
        if (p.def.param_type == PF_Param_POPUP) {
            std::string items;
            for (size_t k = 0; k < p.popup_items.size(); ++k) {
                items += (k ? " | " : "") + std::to_string(k + 1) + " " + p.popup_items[k];
            }
            std::printf("%5s  %4s  items: %s\n", "", "", items.c_str());
        }
    }
    // The number of registrations kept by the host and out_data's num_params are printed side by
    // side; nothing here requires them to agree.
    std::printf("%zu parameters registered, %d reported\n", session.host().params().size(),
                session.host().out_data().num_params);
    return 0;
}

// ---- info -------------------------------------------------------------------------------------------

int RunInfo(const Options& options) {
    const std::string plugin = FindPlugin(options.plugin);
    // Only loads the plug-in to read its PiPL; no scene or session is set up.
    const std::unique_ptr<host::Host> host = LoadForReading(plugin);
    const host::PiPLInfo& p = host->pipl();
    const uint32_t v = p.effect_version;
    std::printf("plug-in:       %s\n", plugin.c_str());
    std::printf("resource:      %s %d, language %d\n", p.resource_type.c_str(), p.resource_id, p.language);
    std::printf("kind:          %s\n", p.kind.c_str());
    std::printf("name:          %s\n", p.name.c_str());
    std::printf("category:      %s\n", p.category.c_str());
    std::printf("match name:    %s\n", p.match_name.c_str());
    std::printf("entry point:   %s\n", p.entry_name.c_str());
    std::printf("PiPL version:  %u.%u, interface version %u.%u\n", p.pipl_version_major, p.pipl_version_minor,
                p.spec_version_major, p.spec_version_minor);
    std::printf("version:       %s (%s)\n", Hex8(v).c_str(), VersionText(v).c_str());
    static const struct {
        uint32_t bit;
        const char* name;
    } kOutFlags[] = {
        {PF_OutFlag_NON_PARAM_VARY, "NON_PARAM_VARY"},
        {PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING, "SEQUENCE_DATA_NEEDS_FLATTENING"},
        {PF_OutFlag_USE_OUTPUT_EXTENT, "USE_OUTPUT_EXTENT"},
        {PF_OutFlag_PIX_INDEPENDENT, "PIX_INDEPENDENT"},
        {PF_OutFlag_CUSTOM_UI, "CUSTOM_UI"},
        {PF_OutFlag_DEEP_COLOR_AWARE, "DEEP_COLOR_AWARE"},
        {PF_OutFlag_SEND_UPDATE_PARAMS_UI, "SEND_UPDATE_PARAMS_UI"},
    };
    std::string names;
    // Known flags are printed by name; any bits left over are printed together as one hex value.
    uint32_t rest = p.global_out_flags;
    for (const auto& f : kOutFlags) {
        if (p.global_out_flags & f.bit) {
            names += (names.empty() ? "" : " | ") + std::string(f.name);
            rest &= ~f.bit;
        }
    }
    if (rest != 0) {
        names += (names.empty() ? "" : " | ") + Hex8(rest);
    }
    std::printf("out-flags:     %s (%s)\n", Hex8(p.global_out_flags).c_str(), names.c_str());

    // The companion libraries the plug-in looks for beside itself.
    const size_t slash = plugin.find_last_of(host::kPathSeparators);
    // With no separator in the plug-in's path, its libraries are looked for in the current folder.
    const std::string folder = slash == std::string::npos ? "." : plugin.substr(0, slash);
    const std::string base = slash == std::string::npos ? plugin : plugin.substr(slash + 1);
    std::vector<std::string> libraries;
    std::vector<char> companion(base.size() + 1);
    // The companion library is listed only when TesselCompanionName accepts the name; the utility
    // library is always listed.
    if (TesselCompanionName(base.c_str(), companion.data(), companion.size())) libraries.emplace_back(companion.data());
    libraries.emplace_back(TESSEL_UTILITY_LIBRARY_NAME);
    std::printf("companion libraries:\n");
    for (const std::string& name : libraries) {
        const std::string path = folder + "/" + name;
        std::error_code ec;
        // A missing file is reported without trying to load it.
        if (!std::filesystem::exists(path, ec)) {
            std::printf("  %s: not found\n", path.c_str());
            continue;
        }
        std::string why;
        void* lib = host::OpenLibrary(path, &why);
        if (lib == nullptr) {
            std::printf("  %s: found, does not load (%s)\n", path.c_str(), why.c_str());
            continue;
        }
        std::string entries;
        // Reports which of the four entry points the library exports; it is closed after the
        // check.
        for (const char* entry : {TESSEL_ENTRY_ABOUT_DIALOG, TESSEL_ENTRY_DRAW_LOGO, TESSEL_ENTRY_DRAW_HELP, TESSEL_ENTRY_SHOW_HELP}) {
            if (host::LibrarySymbol(lib, entry) != nullptr) {
                entries += std::string(" ") + entry;
            }
        }
        std::printf("  %s: found, entries:%s\n", path.c_str(), entries.empty() ? " none" : entries.c_str());
        host::CloseLibrary(lib);
    }
    return 0;
}

// ---- bench ------------------------------------------------------------------------------------------

int RunBench(const Options& options) {
    const Scene scene = SceneOf(options);
    std::unique_ptr<Session> session = OpenScene(options, scene);
    PrintWarnings(session->warnings());
    std::vector<double> times;
    for (int frame = 1; frame <= options.frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        session->Render();
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        times.push_back(ms);
        std::printf("frame %d: %.3f ms\n", frame, ms);
    }
    // The first frame pays for the session's first allocations (as every `tessel render` does); the
    // median and minimum describe the frames after it.
    std::vector<double> sorted(times.size() > 1 ? times.begin() + 1 : times.begin(), times.end());
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // An even count averages the two middle values: {10, 11, 12, 13} gives 11.5.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    std::printf("median_ms=%.3f min_ms=%.3f first_ms=%.3f frames=%zu peak_rss_mb=%.1f\n", median, sorted.front(),
                times.front(), times.size(), PeakRssMb());
    return 0;
}

// ---- make-texture -----------------------------------------------------------------------------------

PngImage MakeTexture() {
    // A 256 x 256 8-bit test texture, one 16-bit slot per channel.
    PngImage image;
    image.width = 256;
    image.height = 256;
    image.bit_depth = 8;
    image.rgba.resize(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int dx = x - 128, dy = y - 128;
            // Rings 12 pixels wide around (128, 128). (158, 128) is 30 away, so it lies in ring 2.
            const int ring = static_cast<int>(std::sqrt(double(dx * dx + dy * dy))) / 12;
            // Diagonal bands 32 wide along x + y, alternating 0 and 1.
            const int band = ((x + y) / 32) % 2;
            uint16_t* p = &image.rgba[(size_t(y) * 256 + size_t(x)) * 4];
            // Light where ring + band is even, which gives a checker of rings crossed by bands.
            const bool light = (ring + band) % 2 == 0;
            p[0] = light ? 240 : 120;
            p[1] = light ? 200 : 60;
            p[2] = light ? 80 : 30;
            p[3] = 255;
            // Grid lines every 64 pixels replace the colour; alpha stays 255.
            if (x % 64 == 0 || y % 64 == 0) {
                p[0] = 40, p[1] = 90, p[2] = 160;
            }
        }
    }
    return image;
}

int RunMakeTexture(const Options& options) {
    if (options.output.empty()) {
        throw UsageError("missing the output: -o OUT.png");
    }
    // The name and folder are checked before the texture is made or written.
    CheckOutputFile(options.output, ".png");
    WritePng(options.output, MakeTexture());
    return 0;
}

// ---- version ----------------------------------------------------------------------------------------

int RunVersion(const Options& options, const std::string& version) {
    std::printf("tessel %s\n", version.c_str());
    // The version line is flushed before the plug-in is loaded, so it is already printed if
    // loading throws.
    std::fflush(stdout);
    const std::string plugin = FindPlugin(options.plugin);
    const std::unique_ptr<host::Host> host = LoadForReading(plugin);
    const host::PiPLInfo& p = host->pipl();
    std::printf("plug-in: %s\n", plugin.c_str());
    std::printf("plug-in version: %s (%s)\n", VersionText(p.effect_version).c_str(), Hex8(p.effect_version).c_str());
    std::printf("PiPL version: %u.%u\n", p.pipl_version_major, p.pipl_version_minor);
    return 0;
}

} // namespace tessel::cli
