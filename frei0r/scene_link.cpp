// Scenes through the shared scene library.
#include "frei0r/scene_link.h"

#include <algorithm>

#include "scene/animation.h"
#include "scene/layers.h"

namespace tessel::frei0r {

namespace {

// Later times read as this many seconds: the host's 32-bit ticks at 3000 a second end soon after.
constexpr double kLastTimeSeconds = 700000.0;

// The frame time of `time` at the scene's rate: a whole frame of the rate gets the exact ticks
// `tessel render --frame` gives it; any other time the ticks of a single render at that time.
scene::FrameTime WhenOf(const scene::Rate& rate, ExactTime time) {
    const __int128 a = static_cast<__int128>(time.num) * rate.num;
    const __int128 b = static_cast<__int128>(time.den) * rate.den;
    if (b != 0 && a % b == 0) {
        try {
            return scene::FrameAt(rate, static_cast<int64_t>(a / b));
        } catch (const scene::InputError&) {
            // beyond the host's time range as a frame: a single render's time below
        }
    }
    const double seconds = std::min(double(time.num) / double(time.den), kLastTimeSeconds);
    return scene::TimeAt(rate, seconds);
}

} // namespace

struct SceneState {
    scene::Animation animation;
};

std::shared_ptr<const SceneState> ReadScene(const std::string& path, const host::Host& registration, int32_t width,
                                            int32_t height, std::string& why) {
    try {
        scene::Scene s = scene::LoadScene(path);
        // The host's frames are the input layer, written into the instance's layer in place frame
        // by frame; the scene's own input becomes a layer of the frame's size, laid once.
        s.input_png.clear();
        s.input_sequence.reset();
        s.input_width = width;
        s.input_height = height;
        s.depth = 8;
        s.downsample_x_num = s.downsample_x_den = 1;
        s.downsample_y_num = s.downsample_y_den = 1;
        return std::make_shared<SceneState>(SceneState{scene::Animation(std::move(s), registration)});
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

void PrepareInstance(host::Host& instance, const SceneState* scene) {
    if (scene != nullptr) {
        scene->animation.Prepare(instance);
    }
}

bool ApplyFrame(host::Host& instance, const SceneState* scene, ExactTime time, const uint8_t* frame,
                host::RenderOptions& options, std::string& why) {
    // Values the controls set on the last frame go; the scene's are laid again.
    instance.ResetToDefaults();
    scene::Raw8IntoWorld(frame, instance.input_layer());
    if (scene == nullptr) {
        const scene::FrameTime when = WhenOf(scene::Rate{}, time);
        options = host::RenderOptions{};
        options.quality = PF_Quality_HI;
        options.current_time = when.current_time;
        options.time_step = when.time_step;
        options.time_scale = when.time_scale;
        return true;
    }
    try {
        options = scene->animation.Apply(instance, WhenOf(scene->animation.rate(), time));
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

std::shared_ptr<const host::World> ReadLayerPicture(const std::string& path, std::string& why) {
    try {
        return std::make_shared<const host::World>(scene::WorldFromPng(ReadPng(path), false));
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

} // namespace tessel::frei0r
