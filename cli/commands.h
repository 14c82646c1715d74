// The subcommands of `tessel`. Each returns the exit status: 0 done, 1 a render (or set-up, or the
// output) failed, 2 bad input. Errors go to stderr as "tessel: <message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"
#include "host/png_io.h"

namespace tessel::cli {

// What `render` renders beyond one still frame (cli/sequence.cpp).
struct Sequencing {
    std::optional<int64_t> first, end;   // --frames A:B: frames A .. B - 1
    std::optional<int64_t> frame;        // --frame N
    std::optional<scene::Rate> fps;      // --fps, over the scene's "fps"
    bool raw = false;                    // --raw: frames back to back, no header
    int32_t input_width = 0, input_height = 0; // --input-raw WxH: input frames from standard input
    int jobs = 0;                        // --jobs N; 0: one per core
    enum class Progress { kAuto, kOn, kOff } progress = Progress::kAuto; // --progress, --quiet
    bool input_raw() const { return input_width > 0; }
    bool any() const { return first || frame || fps || raw || input_raw() || jobs; }
};

struct Options {
    std::string command;
    std::string scene_path; // empty: the built-in default scene
    std::string output;     // -o
    std::string plugin;     // --plugin
    std::vector<std::string> sets; // --set LABEL=VALUE, in order
    int frames = 20;        // bench --frames: how many frames to time
    long long host_memory = -1; // --host-memory BYTES: the host refuses allocations beyond it
    Sequencing sequencing;  // render: frames, rates, raw video, jobs, progress
    PngCompression png_compression = PngCompression::kFast; // --png-compression fast|small
    int port = 8741;        // studio --port
    bool open = false;      // studio --open
    // A caller in the same process (the studio) may hand render its scene and its loaded plug-in
    // instead of a scene file and a fresh load; its first instance is then the first worker's.
    const Scene* given_scene = nullptr;
    scene::Plugin* loaded_plugin = nullptr;
    // Overrides of the scene's own settings (render, params, bench).
    int32_t size_width = 0, size_height = 0; // --size WxH: the solid input layer's size; 0: the scene's
    int depth = 0;                           // --depth 8|16; 0: the scene's
    int quality = -1;                        // --quality: 1 high, 0 draft; -1: the scene's
    std::string input;                       // --input PATH|COLOUR; empty: the scene's
};

// Arguments that do not fit the command (a missing -o, say): reported as one line with a pointer to
// the command's help. Exit status 2.
struct UsageError : InputError {
    using InputError::InputError;
};

// One still frame, a frame of a sequence or a range of frames, as PNG files or raw video
// (cli/sequence.cpp).
int RunRender(const Options& options);
int RunParams(const Options& options);
int RunInfo(const Options& options);
int RunBench(const Options& options);
int RunGallery(const Options& options);
int RunMakeTexture(const Options& options);
// The procedural 256 x 256 texture of make-texture (rings crossed by diagonal bands), for scenes that
// need a texture layer without shipping a borrowed picture.
PngImage MakeTexture();
// --version: this program's version, the plug-in's path and the version its PiPL declares.
int RunVersion(const Options& options, const std::string& version);

// The scene of the options: the file, or the default scene, with the --set values appended.
Scene SceneOf(const Options& options);
// Bad input unless `path`'s folder exists (checked before any work, so nothing is rendered in vain).
void CheckOutputFolder(const std::string& path);
// Bad input unless `path` is "-" (standard output), an existing special file (written through), or
// a file in an existing folder whose name has no extension or ends in `extension` (".png"), so
// `-o x.jpg` does not silently get PNG data.
void CheckOutputFile(const std::string& path, const std::string& extension);

} // namespace tessel::cli
