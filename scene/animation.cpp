// A scene resolved frame by frame into an effect instance.
#include "scene/animation.h"

#include <sys/stat.h>

#include <cmath>
#include <numeric>

#include "host/png_io.h"
#include "scene/control_looks.h"
#include "scene/keyframes.h"
#include "scene/layers.h"

namespace tessel::scene {

namespace {

// Ticks per second for stills, and the base of FrameAt's time scale; a still's step is 100 ticks.
constexpr int64_t kStillTimeScale = 3000;
constexpr int32_t kStillTimeStep = 100;

// Only regular files count; a directory of the same name fails the check.
bool FileExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Flattens each mask key into one vector of numbers, vertex after vertex, so the keyframe
// interpolation treats a mask as a single multi-valued track.
Track MaskTrackOf(const MaskTrack& mask) {
    Track track;
    for (const MaskTrack::Key& key : mask.keys) {
        track.times_s.push_back(key.time_s);
        track.motions.push_back(key.motion);
        std::vector<double> flat;
        // Each vertex contributes its six numbers in order, and MasksAt regroups them by six.
        for (const MaskVertex& v : key.vertices) flat.insert(flat.end(), v.begin(), v.end());
        track.values.push_back(std::move(flat));
    }
    return track;
}

} // namespace

// ---- time ---------------------------------------------------------------------------------------

FrameTime FrameAt(const Rate& rate, int64_t n) {
    // The time scale is a common multiple of 3000 and the rate's numerator, so every frame lands
    // on a whole tick. Example: 24000/1001 fps gives lcm(3000, 24000) = 24000 and a step of 24000
    // / 24000 * 1001 = 1001 ticks.
    int64_t scale = std::lcm(kStillTimeScale, rate.num);
    // When that multiple does not fit in 32 bits, the numerator alone becomes the scale, and the
    // step is then just the denominator.
    if (scale > INT32_MAX) scale = rate.num;
    const int64_t step = scale / rate.num * rate.den;
    // The frame's tick count n * step must fit in int32; comparing n with INT32_MAX / step avoids
    // computing the overflowing product. Example: at 30/1 fps the step is 3000 / 30 * 1 = 100
    // ticks, which allows 21474836 frames.
    if (n < 0 || step > INT32_MAX || n > INT32_MAX / step) {
        throw InputError("frame " + std::to_string(n) + " at " + std::to_string(rate.num) + "/" +
                         std::to_string(rate.den) + " frames per second lies beyond the host's time range (" +
                         std::to_string(INT32_MAX / step) + " frames)");
    }
    FrameTime t;
    t.frame = n;
    // Seconds are computed from the rate as doubles, independent of the tick scale.
    t.time_s = double(n) * double(rate.den) / double(rate.num);
    t.current_time = static_cast<int32_t>(n * step);
    t.time_step = static_cast<int32_t>(step);
    t.time_scale = static_cast<uint32_t>(scale);
    return t;
}

FrameTime TimeAt(const Rate& rate, double time_s) {
    FrameTime t;
    t.time_s = time_s;
    // The small epsilon keeps a product that should be a whole frame number, but comes out a hair
    // below it, from flooring to the frame before.
    t.frame = static_cast<int64_t>(std::floor(time_s * rate.fps() + 1e-9));
    // Seconds to ticks, rounded half away from zero (time is never negative).
    t.current_time = static_cast<int32_t>(std::floor(time_s * kStillTimeScale + 0.5));
    // Times given in seconds always use the fixed still scale of 3000 ticks per second with a step
    // of 100.
    t.time_step = kStillTimeStep;
    t.time_scale = kStillTimeScale;
    return t;
}

// ---- binding ----------------------------------------------------------------------------------------

Animation::Animation(Scene scene, const host::Host& registered) : scene_(std::move(scene)) {
    // Scene depth 16 means deep worlds; any other depth gives 8-bit.
    const bool deep = scene_.depth == 16;
    input_width_ = scene_.input_width;
    input_height_ = scene_.input_height;
    // There are three input cases. A PNG file is read once here. A solid colour is made from the
    // scene's size and colour. A sequence's size is known only after CheckFrames, and its frames
    // are loaded in Apply.
    if (!scene_.input_png.empty()) {
        host::World full;
        try {
            full = WorldFromPng(ReadPng(ResolvePath(scene_.folder, scene_.input_png)), deep);
        } catch (const PngError& e) {
            throw InputError(scene_.source + ": input = " + Show(Json(scene_.input_png)) +
                             ": expected a readable PNG picture (" + e.what() + ")");
        }
        // The picture's own size overrides the scene's stated size; frame_width and frame_height
        // shrink this full size.
        input_width_ = full.width();
        input_height_ = full.height();
        // The input is kept immutable and shared with every instance that Prepare sets up.
        input_ = std::make_shared<const host::World>(ShrinkToRender(std::move(full)));
    } else if (!scene_.input_sequence) {
        input_ = std::make_shared<const host::World>(
            ShrinkToRender(SolidWorld(input_width_, input_height_, scene_.input_rgba, deep)));
    }

    ValueContext context = Context();
    // Binding reaches this object's layer list through the context; the layer ids are numbered
    // only after every binding is done.
    context.layers = &layers_;
    if (!scene_.params.empty()) {
        // What the plug-in's supervision makes of the scene's choices is asked of a probe instance,
        // made only for scenes that set values.
        SceneControls controls(registered, scene_);
        for (ParamSetting& setting : scene_.params) {
            // A key that names no parameter directly is resolved through the names the probe
            // instance shows.
            if (DirectParam(registered, setting.key) == nullptr) setting.index = controls.IndexOfShownName(setting);
            params_.push_back(BindParam(registered, context, setting));
        }
        // Warnings are gathered once, by comparing the settings with what they were bound to.
        warnings_ = controls.Warnings(scene_.params, params_);
    }
    // Layer ids are 1-based and follow the order of layers_.
    for (size_t k = 0; k < layers_.size(); ++k) layer_ids_.push_back(static_cast<int32_t>(k + 1));
}

ValueContext Animation::Context() const {
    ValueContext context;
    context.scene = &scene_;
    // The scale is the downsample ratio per axis, which Apply uses to shrink mask coordinates.
    context.scale_x = double(scene_.downsample_x_num) / double(scene_.downsample_x_den);
    context.scale_y = double(scene_.downsample_y_num) / double(scene_.downsample_y_den);
    context.deep = deep();
    return context;
}

host::World Animation::ShrinkToRender(host::World world) const {
    return ShrinkByArea(std::move(world), scene_.downsample_x_num, scene_.downsample_x_den, scene_.downsample_y_num,
                        scene_.downsample_y_den);
}

int32_t Animation::frame_width() const {
    return DownsampledSize(input_width_, scene_.downsample_x_num, scene_.downsample_x_den);
}
int32_t Animation::frame_height() const {
    return DownsampledSize(input_height_, scene_.downsample_y_num, scene_.downsample_y_den);
}

// After this call, Apply requires a caller-supplied frame of exactly width x height, and Prepare
// shares no input layer.
void Animation::TakeInputFromCaller(int32_t width, int32_t height) {
    input_from_caller_ = true;
    input_.reset();
    input_width_ = width;
    input_height_ = height;
}

void Animation::CheckFrames(int64_t first, int64_t end) {
    const std::string& folder = scene_.folder;
    // Every frame in [first, end) must exist before rendering starts, so a missing file fails
    // early, with the file named.
    auto check = [&](const Sequence& seq, const std::string& what) {
        for (int64_t n = first; n < end; ++n) {
            const std::string file = seq.FileOf(folder, n);
            if (!FileExists(file)) {
                throw InputError(scene_.source + ": " + what + " = " + Show(Json(seq.pattern.text)) + ": frame " +
                                 std::to_string(n) + " needs the file " + file + ", which does not exist");
            }
        }
    };
    // The sequence's first frame fixes the input size that each later frame in Apply must match.
    if (scene_.input_sequence && !input_from_caller_) {
        check(*scene_.input_sequence, "input.sequence");
        const std::string file = scene_.input_sequence->FileOf(folder, first);
        try {
            const PngImage image = ReadPng(file);
            input_width_ = image.width;
            input_height_ = image.height;
        } catch (const PngError& e) {
            throw InputError(scene_.source + ": input.sequence: expected a readable PNG picture (" + e.what() + ")");
        }
    }
    // Texture sequences are checked only for existence; their picture sizes are not compared here.
    for (const LayerSource& layer : layers_) {
        if (layer.sequence) check(*layer.sequence, "a texture layer's sequence");
    }
}

// ---- instances ----------------------------------------------------------------------------------------

void Animation::PrepareLast(host::Host& instance) {
    // Once the last instance is prepared, the animation drops its own reference, so the input's
    // memory goes when the instances release theirs; a later Prepare shares no input.
    Prepare(instance);
    input_.reset(); // the instances hold the input layer now; it goes with the last of them
}

void Animation::Prepare(host::Host& instance) const {
    // The reset comes before the layers are set, so values left from earlier use of the instance
    // do not carry over.
    instance.ResetToDefaults();
    // Every instance reads the one input layer: no copy, no fresh frame per instance.
    if (input_) instance.ShareInputLayer(input_);
    // An instance that already holds layers is reused in place. Its layers are overwritten by id,
    // so it must hold at least as many as this scene has.
    const bool reuse = instance.layer_count() > 0;
    if (reuse && instance.layer_count() < int32_t(layers_.size())) {
        throw RenderFailure("the instance holds " + std::to_string(instance.layer_count()) +
                            " layers of another scene, fewer than this scene's " + std::to_string(layers_.size()));
    }
    for (size_t k = 0; k < layers_.size(); ++k) {
        // A sequence's layer gets its picture frame by frame; until then it is an empty one.
        host::World world = layers_[k].sequence ? host::World(1, 1, deep()) : layers_[k].picture;
        if (reuse) {
            instance.layer(layer_ids_[k]) = std::move(world);
        } else {
            instance.AddLayer(std::move(world));
        }
    }
}

std::vector<std::vector<MaskVertex>> Animation::MasksAt(double time_s) const {
    std::vector<std::vector<MaskVertex>> masks;
    for (const MaskTrack& mask : scene_.masks) {
        const std::vector<double> flat = ValueAt(MaskTrackOf(mask), time_s);
        // Six numbers make one vertex; a trailing partial vertex is dropped by the integer
        // division.
        std::vector<MaskVertex> vertices(flat.size() / 6);
        for (size_t k = 0; k < vertices.size(); ++k) {
            for (size_t c = 0; c < 6; ++c) vertices[k][c] = flat[k * 6 + c];
        }
        masks.push_back(std::move(vertices));
    }
    return masks;
}

// Loads this frame's input, texture frames, masks and parameter values into the instance, then
// returns the render options for the same time. Prepare must have run on the instance first, so
// that each layer id exists.
host::RenderOptions Animation::Apply(host::Host& instance, const FrameTime& when, host::World* input) const {
    const bool deep_frames = deep();
    if (input_from_caller_) {
        // A caller's frame must match the size given to TakeInputFromCaller. It is moved in when
        // its depth matches, otherwise converted to the scene's depth first.
        if (!input || input->width() != input_width_ || input->height() != input_height_) {
            throw RenderFailure("the input frame is not " + std::to_string(input_width_) + " x " +
                                std::to_string(input_height_) + " pixels");
        }
        instance.SetInputLayer(
            ShrinkToRender(input->deep() == deep_frames ? std::move(*input) : input->ConvertedTo(deep_frames)));
    } else if (scene_.input_sequence) {
        const std::string file = scene_.input_sequence->FileOf(scene_.folder, when.frame);
        host::World world;
        try {
            world = WorldFromPng(ReadPng(file), deep_frames);
        } catch (const PngError& e) {
            throw RenderFailure(std::string("cannot read the input frame: ") + e.what());
        }
        // Each sequence frame must match the first frame's size, as read in CheckFrames.
        if (world.width() != input_width_ || world.height() != input_height_) {
            throw RenderFailure(file + " is " + std::to_string(world.width()) + " x " + std::to_string(world.height()) +
                                " pixels, not " + std::to_string(input_width_) + " x " +
                                std::to_string(input_height_) + " as the sequence's first frame");
        }
        instance.SetInputLayer(ShrinkToRender(std::move(world)));
    }
    for (size_t k = 0; k < layers_.size(); ++k) {
        if (!layers_[k].sequence) continue;
        const std::string file = layers_[k].sequence->FileOf(scene_.folder, when.frame);
        try {
            // Texture frames are shrunk as well, but their sizes are not checked against one
            // another.
            instance.layer(layer_ids_[k]) = ShrinkToRender(WorldFromPng(ReadPng(file), deep_frames));
        } catch (const PngError& e) {
            throw RenderFailure(std::string("cannot read a texture frame: ") + e.what());
        }
    }

    const ValueContext context = Context();
    std::vector<host::Mask> masks;
    for (const std::vector<MaskVertex>& vertices : MasksAt(when.time_s)) {
        host::Mask mask;
        const double sx = context.scale_x, sy = context.scale_y;
        for (const MaskVertex& v : vertices) {
            // Each of the six numbers is scaled by the x or y downsample ratio in turn.
            mask.vertices.push_back(PF_PathVertex{v[0] * sx, v[1] * sy, v[2] * sx, v[3] * sy, v[4] * sx, v[5] * sy});
        }
        masks.push_back(std::move(mask));
    }
    instance.SetMasks(std::move(masks));

    for (const BoundParam& param : params_) {
        // Each parameter is evaluated at this frame's time in seconds, with the layer ids numbered
        // in the constructor.
        ApplyParam(instance, context, param, when.time_s, layer_ids_);
    }

    host::RenderOptions options;
    options.quality = scene_.high_quality ? PF_Quality_HI : PF_Quality_LO;
    // The denominator is cast to unsigned for the host's record; the numerator is passed as it is.
    options.downsample_x = PF_RationalScale{scene_.downsample_x_num, static_cast<uint32_t>(scene_.downsample_x_den)};
    options.downsample_y = PF_RationalScale{scene_.downsample_y_num, static_cast<uint32_t>(scene_.downsample_y_den)};
    // The tick fields come from FrameAt or TimeAt, so frames and stills each keep their own time
    // scale.
    options.current_time = when.current_time;
    options.time_step = when.time_step;
    options.time_scale = when.time_scale;
    options.deep = deep_frames;
    return options;
}

} // namespace tessel::scene
