// The subcommands of `tessel`. Each returns the exit status: 0 done, 1 a render (or set-up, or the
// output) failed, 2 bad input. Errors go to stderr as "tessel: <message>".
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"

namespace tessel::cli {

struct Options {
    std::string command;
    std::string scene_path; // empty: the built-in default scene
    std::string output;     // -o
    std::string plugin;     // --plugin
    std::vector<std::string> sets; // --set LABEL=VALUE, in order
    int frames = 20;        // bench --frames
    long long host_memory = -1; // --host-memory BYTES: the host refuses allocations beyond it
};

int RunRender(const Options& options);
int RunParams(const Options& options);
int RunInfo(const Options& options);
int RunBench(const Options& options);
int RunGallery(const Options& options);
int RunMakeTexture(const Options& options);

// The scene of the options: the file, or the default scene, with the --set values appended.
Scene SceneOf(const Options& options);
// Bad input unless `path`'s folder exists (checked before any work, so nothing is rendered in vain).
void CheckOutputFolder(const std::string& path);

} // namespace tessel::cli
