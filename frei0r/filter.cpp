// tessel.so: the Tessel effect as a frei0r filter, for ffmpeg, MLT (melt, Kdenlive, Shotcut) and
// GStreamer.
//
// The filter hosts CRVTessel.AEX in-process through the emulated host, as `tessel` does: the library
// is loaded once per process (see frei0r/library.h for where it is found), and every frei0r instance
// is an effect instance of its own. Each frame becomes the 8-bit input layer; the scene file of the
// "scene" parameter gives the values, masks, keyframes and texture layers at the frame's time; every
// control whose frei0r value differs from its registered default overrides the scene's value; the
// result comes back as RGBA with straight alpha at the frame's size.
//
// Threads. frei0r allows different instances to run on different threads at once, one thread per
// instance at a time; MLT runs one instance per worker thread and creates and destroys them on
// different threads. Every entry point here is safe under that contract: the process-wide library and
// parameter table are guarded, and each instance keeps its own state. f0r_deinit may never come
// (MLT); the library then stays loaded until the process ends.
//
// Time. f0r_update's time is milliseconds from ffmpeg and seconds from MLT and GStreamer; the
// "time unit" parameter says which ("auto" tells ffmpeg by the caller, see frei0r/time_unit.h).
//
// Errors never stop the host: a scene that cannot be read, a plug-in that cannot be loaded, a frame
// size beyond the host's or a failed render pass frames through unchanged; a refused parameter value
// keeps the last good one. Each reason is said once on stderr.
#include "frei0r/frei0r_api.h"

#include <exception>
#include <memory>

#include "frei0r/instance.h"
#include "frei0r/library.h"
#include "frei0r/messages.h"
#include "frei0r/time_unit.h"

using tessel::frei0r::FilterInstance;

namespace {

// Nothing may unwind into a C host: a failure inside an entry point is said once and the call does
// nothing (f0r_update then passes the frame through).
template <typename Fn>
bool Guarded(const char* entry, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        tessel::frei0r::SayOnce(std::string(entry) + ": " + e.what());
    } catch (...) {
        tessel::frei0r::SayOnce(std::string(entry) + ": unexpected failure");
    }
    return false;
}

FilterInstance* Of(f0r_instance_t instance) {
    return static_cast<FilterInstance*>(instance);
}

} // namespace

extern "C" {

int f0r_init(void) {
    Guarded("f0r_init", [] { tessel::frei0r::EnsureLoaded(); });
    return 1;
}

void f0r_deinit(void) {
    Guarded("f0r_deinit", [] { tessel::frei0r::Deinit(); });
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) {
        return;
    }
    *info = f0r_plugin_info_t{};
    info->name = "tessel";
    info->author = "Tessel";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->explanation = "Draws one vector figure, filled and outlined, with extrusion, shadow, glow and blur, "
                        "over every frame";
    Guarded("f0r_get_plugin_info", [info] {
        info->major_version = tessel::frei0r::PluginMajorVersion();
        info->minor_version = tessel::frei0r::PluginMinorVersion();
        info->num_params = static_cast<int>(tessel::frei0r::Controls().size());
    });
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr) {
        return;
    }
    *info = f0r_param_info_t{};
    Guarded("f0r_get_param_info", [info, param_index] {
        const auto& controls = tessel::frei0r::Controls();
        if (param_index < 0 || size_t(param_index) >= controls.size()) {
            return;
        }
        const tessel::frei0r::Control& c = controls[size_t(param_index)];
        info->name = c.name.c_str();
        info->type = c.f0r_type;
        info->explanation = c.explanation.c_str();
    });
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    const bool auto_is_ms = tessel::frei0r::CalledFromLibavfilter(__builtin_return_address(0));
    FilterInstance* made = nullptr;
    Guarded("f0r_construct", [&] { made = tessel::frei0r::Construct(width, height, auto_is_ms).release(); });
    return made;
}

void f0r_destruct(f0r_instance_t instance) {
    Guarded("f0r_destruct", [instance] { tessel::frei0r::Destruct(std::unique_ptr<FilterInstance>(Of(instance))); });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) {
        return;
    }
    Guarded("f0r_set_param_value", [=] { tessel::frei0r::SetParam(*Of(instance), param, param_index); });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) {
        return;
    }
    Guarded("f0r_get_param_value", [=] { tessel::frei0r::GetParam(*Of(instance), param, param_index); });
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
    if (instance == nullptr) {
        return;
    }
    if (!Guarded("f0r_update", [=] { tessel::frei0r::Update(*Of(instance), time, inframe, outframe); })) {
        tessel::frei0r::PassThrough(*Of(instance), inframe, outframe);
    }
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t* /*inframe2*/,
                 const uint32_t* /*inframe3*/, uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

} // extern "C"
