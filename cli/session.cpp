// A plug-in session: the host's command sequence around the scene.
#include "cli/session.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "cli/layers.h"
#include "cli/param_values.h"
#include "host/png_io.h"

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

void Check(PF_Err err, const char* command) {
    if (err != PF_Err_NONE) {
        throw RenderFailure(std::string("the plug-in answered ") + command + " with " + DescribeError(err));
    }
}

} // namespace

std::string FindPlugin(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    if (const char* env = std::getenv("TESSEL_PLUGIN"); env != nullptr && *env != '\0') {
        return env;
    }
    return ProgramFolder() + "/CRVTessel.AEX";
}

std::string DescribeError(PF_Err err) {
    switch (err) {
    case PF_Err_OUT_OF_MEMORY: return "host error 4 (out of memory)";
    case PF_Err_INTERNAL_STRUCT_DAMAGED: return "host error 512 (internal structure damaged)";
    case PF_Err_INVALID_INDEX: return "host error 513 (invalid index)";
    case PF_Err_UNRECOGNIZED_PARAM_TYPE: return "host error 514 (unrecognized parameter type)";
    case PF_Err_INVALID_CALLBACK: return "host error 515 (invalid callback)";
    case PF_Err_BAD_CALLBACK_PARAM: return "host error 516 (bad callback parameter)";
    default: return "host error " + std::to_string(err);
    }
}

Session::Session(const std::string& plugin_path) {
    try {
        host_ = std::make_unique<host::Host>(plugin_path);
    } catch (const host::HostError& e) {
        throw InputError(std::string("cannot load the plug-in: ") + e.what() +
                         " (give its path with --plugin PATH or the TESSEL_PLUGIN environment variable)");
    }
    Check(host_->GlobalSetup(), "global set-up");
    global_setup_done_ = true;
    Check(host_->ParamsSetup(), "parameter set-up");
}

Session::~Session() {
    if (host_ && global_setup_done_) {
        host_->GlobalSetdown();
    }
}

void Session::Prepare(const Scene& scene) {
    const bool deep = scene.depth == 16;
    const int32_t nx = scene.downsample_x_num, dx = scene.downsample_x_den;
    const int32_t ny = scene.downsample_y_num, dy = scene.downsample_y_den;
    // Every scene starts from the registered defaults, so one session can render many scenes.
    host_->ResetToDefaults();

    host::World input;
    if (!scene.input_png.empty()) {
        const std::string path = ResolvePath(scene.folder, scene.input_png);
        try {
            input = WorldFromPng(ReadPng(path), deep);
        } catch (const PngError& e) {
            throw InputError(scene.source + ": input = " + Show(Json(scene.input_png)) +
                             ": expected a readable PNG picture (" + e.what() + ")");
        }
    } else {
        input = SolidWorld(scene.input_width, scene.input_height, scene.input_rgba, deep);
    }
    host_->SetInputLayer(ShrinkByArea(input, nx, dx, ny, dy));

    const double sx = double(nx) / double(dx), sy = double(ny) / double(dy);
    std::vector<host::Mask> masks;
    for (const auto& vertices : scene.masks) {
        host::Mask mask;
        for (const auto& v : vertices) {
            mask.vertices.push_back(PF_PathVertex{v[0] * sx, v[1] * sy, v[2] * sx, v[3] * sy, v[4] * sx, v[5] * sy});
        }
        masks.push_back(std::move(mask));
    }
    host_->SetMasks(std::move(masks));

    ValueContext context;
    context.scene = &scene;
    context.scale_x = sx;
    context.scale_y = sy;
    context.deep = deep;
    for (const ParamSetting& setting : scene.params) {
        try {
            ApplyParam(*host_, context, setting);
        } catch (const host::HostError& e) {
            throw InputError(setting.origin + ".\"" + setting.key + "\" = " + Show(setting.value) + ": " + e.what());
        }
    }

    options_ = host::RenderOptions{};
    options_.quality = scene.high_quality ? PF_Quality_HI : PF_Quality_LO;
    options_.downsample_x = PF_RationalScale{nx, static_cast<uint32_t>(dx)};
    options_.downsample_y = PF_RationalScale{ny, static_cast<uint32_t>(dy)};
    // Seconds to ticks, rounded half away from zero (time is never negative).
    options_.current_time = static_cast<int32_t>(std::floor(scene.time * kTimeScale + 0.5));
    options_.time_step = kTimeStep;
    options_.time_scale = kTimeScale;
    options_.deep = deep;
}

void Session::Render() {
    Check(host_->Render(options_), "the render");
}

} // namespace tessel::cli
