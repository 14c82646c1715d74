// One plug-in session on the emulated host: load, global set-up, parameter set-up, the scene laid
// into the host, renders, set-down — the order a host drives an effect in.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "cli/scene.h"
#include "host/host.h"

namespace tessel::cli {

// A command the plug-in answered with a host error, or output that could not be produced. Exit 1.
struct RenderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Time base of the renders: 3000 ticks per second, frames of 100 ticks (30 frames per second).
inline constexpr uint32_t kTimeScale = 3000;
inline constexpr int32_t kTimeStep = 100;

// The plug-in to load: `option` when given, else $TESSEL_PLUGIN, else CRVTessel.AEX beside the
// running program.
std::string FindPlugin(const std::string& option);

// A short name for a host error code ("out of memory (4)").
std::string DescribeError(PF_Err err);

class Session {
public:
    // Loads the plug-in and sends global set-up and parameter set-up. A plug-in that cannot be loaded
    // is bad input (InputError); a set-up command answered with an error is a RenderFailure.
    explicit Session(const std::string& plugin_path);
    ~Session(); // global set-down

    host::Host& host() { return *host_; }

    // Lays the scene into the host: the input layer (shrunk for a downsampled render), the masks
    // and the parameter values (points and mask vertices in the smaller frame's pixels). Throws
    // InputError.
    void Prepare(const Scene& scene);
    // Renders the prepared scene; the frame is host().output(). Throws RenderFailure.
    void Render();

private:
    std::unique_ptr<host::Host> host_;
    host::RenderOptions options_;
    bool global_setup_done_ = false;
};

} // namespace tessel::cli
