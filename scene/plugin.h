// The plug-in loaded once in the emulated host, with its effect instances: global set-up when loaded,
// parameter set-up for every instance, global set-down at the end, the order a host drives an effect
// in. Set-up and set-down run on the thread that owns the Plugin; instances may then render on
// threads of their own (one thread per instance at a time).
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "scene/scene.h"

namespace tessel::scene {

// A short name for a host error code ("host error 4 (out of memory)").
std::string DescribeError(PF_Err err);

class Plugin {
public:
    // Loads the plug-in and sends global set-up and the first instance's parameter set-up. A plug-in
    // that cannot be loaded is bad input (InputError, "cannot load the plug-in: ..."); a set-up
    // command answered with an error is a RenderFailure.
    explicit Plugin(const std::string& plugin_path);
    ~Plugin(); // global set-down; every other instance must be gone by then
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The first instance: its registration is what scenes are checked against.
    host::Host& host() { return *host_; }
    // A further instance of the same library, its parameters registered. Throws RenderFailure.
    std::unique_ptr<host::Host> NewInstance();

private:
    std::unique_ptr<host::Host> host_;
    bool global_setup_done_ = false;
};

// Renders the instance with `options`; the frame is instance.output(). Throws RenderFailure.
void RenderFrame(host::Host& instance, const host::RenderOptions& options);

} // namespace tessel::scene
