// One frei0r instance of the filter: an effect instance of the plug-in, the frei0r values as last
// accepted, and the frame road: frame -> input layer, scene at the frame's time, controls that differ
// from their defaults, render, result -> frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"

#include "frei0r/controls.h"
#include "frei0r/time_unit.h"
#include "host/host.h"

namespace tessel::frei0r {

struct SceneState; // the scene file of the "scene" parameter, read

struct FilterInstance {
    int32_t width = 0, height = 0;
    bool frame_size_ok = false;  // a size the host can hold; otherwise frames pass through
    size_t frame_bytes = 0;      // bytes of one frame as the host gives it (width * height * 4)
    bool auto_is_ms = false;     // "auto" time unit means milliseconds (constructed by libavfilter)
    std::vector<ControlValue> values; // per control, the value last accepted
    TimeUnit unit = TimeUnit::kAuto;
    std::unique_ptr<host::Host> host; // null: the plug-in is not available; frames pass through
    // Per control: the picture of a texture path (null: none), and its layer id in `host` (0: not
    // added yet).
    std::vector<std::shared_ptr<const host::World>> layer_pictures;
    std::vector<int32_t> layer_ids;
    std::shared_ptr<const SceneState> scene; // null: no scene
    bool scene_unreadable = false;    // the scene named could not be read: frames pass through
    // MLT hands one instance to several worker threads at once (it constructs one per frame size),
    // so every entry point that touches the instance holds this.
    std::mutex lock;

    FilterInstance();
    ~FilterInstance();
};

// Builds an instance for frames of width x height; `auto_is_ms` as CalledFromLibavfilter said.
std::unique_ptr<FilterInstance> Construct(uint32_t width, uint32_t height, bool auto_is_ms);
void Destruct(std::unique_ptr<FilterInstance> instance);

// f0r_set_param_value / f0r_get_param_value for parameter `index` of the table.
void SetParam(FilterInstance& inst, const void* param, int index);
void GetParam(FilterInstance& inst, void* param, int index);

// f0r_update: `in` and `out` are width x height RGBA pixels, rows without padding. `out` is the
// effect's result, or a copy of `in` when the frame cannot be rendered (said once).
void Update(FilterInstance& inst, double host_time, const uint32_t* in, uint32_t* out);

// Copies `in` to `out` (nothing when either is null or they are the same frame).
void PassThrough(const FilterInstance& inst, const uint32_t* in, uint32_t* out);

} // namespace tessel::frei0r
