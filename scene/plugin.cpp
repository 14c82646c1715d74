// The plug-in's command sequence around its instances.
#include "scene/plugin.h"

namespace tessel::scene {

namespace {

// Any code other than PF_Err_NONE ends the run with a RenderFailure naming the command and the
// error.
void Check(PF_Err err, const char* command) {
    if (err != PF_Err_NONE) {
        throw RenderFailure(std::string("the plug-in answered ") + command + " with " + DescribeError(err));
    }
}

} // namespace

std::string DescribeError(PF_Err err) {
    switch (err) {
    // Known codes get their number and a reading; any other code is shown by its number alone.
    case PF_Err_OUT_OF_MEMORY: return "host error 4 (out of memory)";
    case PF_Err_INTERNAL_STRUCT_DAMAGED: return "host error 512 (internal structure damaged)";
    case PF_Err_INVALID_INDEX: return "host error 513 (invalid index)";
    case PF_Err_UNRECOGNIZED_PARAM_TYPE: return "host error 514 (unrecognized parameter type)";
    case PF_Err_INVALID_CALLBACK: return "host error 515 (invalid callback)";
    case PF_Err_BAD_CALLBACK_PARAM: return "host error 516 (bad callback parameter)";
    default: return "host error " + std::to_string(err);
    }
}

// Global set-up is sent once, here, before parameter set-up; a load failure is reported as bad
// input, not as a render failure.
Plugin::Plugin(const std::string& plugin_path) {
    try {
        host_ = std::make_unique<host::Host>(plugin_path);
    } catch (const host::HostError& e) {
        throw InputError(std::string("cannot load the plug-in: ") + e.what());
    }
    Check(host_->GlobalSetup(), "global set-up");
    // Set only after global set-up succeeds, so the destructor sends set-down only when set-up was
    // done.
    global_setup_done_ = true;
    Check(host_->ParamsSetup(), "parameter set-up");
}

Plugin::~Plugin() {
    if (host_ && global_setup_done_) {
        host_->GlobalSetdown();
    }
}

std::unique_ptr<host::Host> Plugin::NewInstance() {
    // Shares the library already loaded and gets only parameter set-up; global set-up is not sent
    // again.
    auto instance = std::make_unique<host::Host>(host_->library());
    Check(instance->ParamsSetup(), "parameter set-up");
    return instance;
}

void RenderFrame(host::Host& instance, const host::RenderOptions& options) {
    Check(instance.Render(options), "the render");
}

} // namespace tessel::scene
