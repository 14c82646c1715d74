// A scene bound to the plug-in's registration and resolved frame by frame: the piece every client
// (the tessel command, the filters, the studio) uses to put a scene into an effect instance.
//
// Time: frame n of a sequence is at n / fps seconds. Its host time is exact: the time scale is
// lcm(3000, fps numerator) ticks a second (3000, as for a single render, at the common rates) and a
// frame lasts time_scale * fps denominator / fps numerator ticks; frame n starts at n frames. A single
// render at a time t (the scene key "time") uses 3000 ticks a second and frames of 100 ticks, as it
// always did, and shows frame floor(t * fps) of a PNG sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "scene/param_values.h"
#include "scene/scene.h"

namespace tessel::scene {

// When a frame renders.
struct FrameTime {
    int64_t frame = 0; // picks the files of PNG sequences
    double time_s = 0; // where keyframes are read
    int32_t current_time = 0, time_step = 100;
    uint32_t time_scale = 3000;
};

// Frame n at `rate`. Throws InputError when its ticks do not fit the host's 32-bit time.
FrameTime FrameAt(const Rate& rate, int64_t n);
// A single render at `time_s` seconds.
FrameTime TimeAt(const Rate& rate, double time_s);

class Animation {
public:
    // Checks every value and keyframe of the scene against the parameters `registered` holds (an
    // instance after parameter set-up) and reads the PNG pictures it names. A key may be a control's
    // label, its id, or a name the control shows under the scene's choices (scene/control_looks.h).
    // Throws InputError.
    Animation(Scene scene, const host::Host& registered);

    const Scene& scene() const { return scene_; }
    // Values given to controls that the scene's choices leave disabled (greyed out by the plug-in's
    // supervision) at every time: one line each, saying what would enable the control.
    const std::vector<std::string>& warnings() const { return warnings_; }
    Rate rate() const { return scene_.fps.value_or(Rate{}); }
    bool deep() const { return scene_.depth == 16; }
    // The input layer's size before downsampling, and the size of the rendered frames.
    int32_t input_width() const { return input_width_; }
    int32_t input_height() const { return input_height_; }
    int32_t frame_width() const;
    int32_t frame_height() const;

    // Frames of the input come from the caller (Apply's `input`), `width` x `height` pixels at the
    // scene's depth, instead of the scene's input layer.
    void TakeInputFromCaller(int32_t width, int32_t height);
    // Checks that every file of the scene's PNG sequences exists for frames first .. end - 1, and
    // takes the input layer's size from the first frame's picture. Call before Prepare when the
    // scene has sequences. Throws InputError naming the first missing file.
    void CheckFrames(int64_t first, int64_t end);

    // Lays what does not change over time into an instance: every value back to its default, the
    // input layer (a single picture or colour, held by every instance prepared, not copied), the
    // texture layers. An instance prepared before by an
    // animation with as many layers or more has them replaced.
    void Prepare(host::Host& instance) const;
    // Prepare for the last instance a caller prepares: the animation lets go of the input layer, which
    // goes with the last instance that holds it. Prepare and PrepareLast must not follow.
    void PrepareLast(host::Host& instance);
    // Lays one frame into a prepared instance: the input frame (`input` when the caller gives the
    // frames, else the sequence's picture), the frames of texture sequences, the masks and the values
    // at the frame's time. Returns the render options of the frame. Throws RenderFailure when a
    // frame's picture cannot be read or does not fit. An `input` at the scene's depth is moved into the
    // instance (the caller's world is left empty), not copied.
    host::RenderOptions Apply(host::Host& instance, const FrameTime& when, host::World* input = nullptr) const;

    // The masks at a time, in layer pixels of the full-size layer.
    std::vector<std::vector<MaskVertex>> MasksAt(double time_s) const;

private:
    ValueContext Context() const;
    host::World ShrinkToRender(host::World world) const;

    Scene scene_;
    std::vector<LayerSource> layers_;
    std::vector<int32_t> layer_ids_; // instance layer id of each source: 1, 2, ...
    std::vector<BoundParam> params_;
    std::vector<std::string> warnings_;
    std::shared_ptr<const host::World> input_; // a single picture or colour, shrunk for the render
    bool input_from_caller_ = false;
    int32_t input_width_ = 0, input_height_ = 0;
};

} // namespace tessel::scene
