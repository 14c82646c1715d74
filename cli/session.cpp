// The plug-in for the tessel command.
#include "cli/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/platform.h"

namespace tessel::cli {

std::string FindPlugin(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    if (const char* env = std::getenv("TESSEL_PLUGIN"); env != nullptr && *env != '\0') {
        return env;
    }
    // Beside the program in a build folder; in ../lib/tessel when installed (bin/tessel).
    const std::string folder = host::ProgramFolder();
    const std::string beside = folder + "/CRVTessel.AEX";
    // Parent of the program folder: for "/usr/bin" the last separator is at 4, giving
    // "/usr/lib/tessel/CRVTessel.AEX"; with no separator the parent is taken as "..".
    const size_t up = folder.find_last_of(host::kPathSeparators);
    const std::string installed =
        (up == std::string::npos ? std::string("..") : folder.substr(0, up)) + "/lib/tessel/CRVTessel.AEX";
    std::error_code ec;
    // The installed path wins only when nothing is beside the program and it exists; with ec, an
    // error checking either counts as absent rather than throwing.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
        return installed;
    }
    return beside;
}

std::unique_ptr<scene::Plugin> LoadPlugin(const std::string& plugin_path) {
    try {
        return std::make_unique<scene::Plugin>(plugin_path);
    } catch (const InputError& e) {
        // Same error type, so callers still treat an unloadable plug-in as bad input; only the
        // message gains the hint.
        throw InputError(std::string(e.what()) +
                         " (give its path with --plugin PATH or the TESSEL_PLUGIN environment variable)");
    }
}

Session::Session(const std::string& plugin_path) : plugin_(LoadPlugin(plugin_path)) {}

void Session::Prepare(const Scene& scene) {
    Animation animation(scene, host());
    const scene::FrameTime when = scene::TimeAt(animation.rate(), scene.time);
    animation.CheckFrames(when.frame, when.frame + 1);
    animation.Prepare(host());
    // Render uses these options, so it must follow a successful Prepare; a throw before here keeps
    // the previous options and warnings.
    options_ = animation.Apply(host(), when);
    warnings_ = animation.warnings();
}

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "tessel: warning: %s\n", warning.c_str());
    }
}

void Session::Render() {
    scene::RenderFrame(host(), options_);
}

} // namespace tessel::cli
