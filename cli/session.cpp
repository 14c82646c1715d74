// The plug-in for the tessel command.
#include "cli/session.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tessel::cli {

namespace {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string self(path, static_cast<size_t>(n));
    const size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

} // namespace

std::string FindPlugin(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    if (const char* env = std::getenv("TESSEL_PLUGIN"); env != nullptr && *env != '\0') {
        return env;
    }
    // Beside the program in a build folder; in ../lib/tessel when installed (bin/tessel).
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/CRVTessel.AEX";
    const size_t up = folder.find_last_of('/');
    const std::string installed =
        (up == std::string::npos ? std::string("..") : folder.substr(0, up)) + "/lib/tessel/CRVTessel.AEX";
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) {
        return installed;
    }
    return beside;
}

std::unique_ptr<scene::Plugin> LoadPlugin(const std::string& plugin_path) {
    try {
        return std::make_unique<scene::Plugin>(plugin_path);
    } catch (const InputError& e) {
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
