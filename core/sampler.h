// Texture sampling through the host: a texture layer's pixels and the host's area sampler, as a plain
// function and its context. The pipeline binds the host's sampling callbacks to it (render/), so the
// fill evaluator samples without seeing the host's declarations.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "core/image.h"

namespace tessel {

// One area sample, all in 16.16 texture pixels: the centre, the half extents of the sampled area and
// the area (2 x_radius) * (2 y_radius).
struct SampleArea {
    int32_t x_fx = 0, y_fx = 0;
    int32_t x_radius_fx = 0, y_radius_fx = 0;
    int32_t area_fx = 0;
};

// The host's area sampler bound to one texture layer. A call writes the averaged pixel to `dst` and
// answers kErrNone, or answers the host's error (then `dst` may hold anything). A missing function
// means the host offers no sampling at that depth.
struct TextureSampler {
    void* context = nullptr;
    Err (*sample8)(void* context, const SampleArea& area, Pixel8* dst) = nullptr;
    Err (*sample16)(void* context, const SampleArea& area, Pixel16* dst) = nullptr;
};

// A texture layer: its pixels (for its size and depth) and the sampler that reads it.
struct Texture {
    ImageView image;
    TextureSampler sampler;
};

} // namespace tessel
