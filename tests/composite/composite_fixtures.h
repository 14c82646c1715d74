// Small worlds and a fake host utility table for the compositor tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "hostapi/pf_effect.h"
#include "render/world_views.h"

namespace tessel::testing {

// A frame over owned memory, as a host world (`world`) and as the stages see it (`image`). Rows carry
// `pad` spare pixels so that code using width * pixel size in place of the row bytes goes wrong visibly.
template <typename Pixel> struct TestWorld {
    std::vector<Pixel> pixels;
    PF_EffectWorld world = {};
    ImageView image = {};
    int32_t stride = 0; // pixels per row

    TestWorld(int32_t width, int32_t height, int32_t pad = 3, Pixel fill = {}) {
        stride = width + pad;
        pixels.assign(static_cast<size_t>(stride) * (height > 0 ? height : 0) + 1, fill);
        world.data = pixels.data();
        world.width = width;
        world.height = height;
        world.rowbytes = stride * static_cast<int32_t>(sizeof(Pixel));
        world.world_flags = sizeof(Pixel) == sizeof(Pixel16) ? PF_WorldFlag_DEEP : 0;
        image = ViewOfWorld(&world);
    }
    // A copy views its own pixels.
    TestWorld(const TestWorld& o) : pixels(o.pixels), world(o.world), image(o.image), stride(o.stride) {
        world.data = pixels.data();
        image.pixels = pixels.data();
    }
    TestWorld& operator=(const TestWorld&) = delete;
    Pixel& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * stride + x]; }
    const Pixel& At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * stride + x]; }
};

using tessel::operator==;

// What the fake host's services saw and what they answer.
struct FakeHost {
    // area_sample / area_sample16
    int32_t sample_calls = 0;
    PF_Fixed last_x = 0, last_y = 0;
    PF_SampPB last_samp = {};
    Pixel8 sample8 = {};
    Pixel16 sample16 = {};
    PF_Err sample_result = PF_Err_NONE;
    bool scribble_on_error = true; // a failing sampler writes garbage into its destination
    // fill
    int32_t fill_calls = 0;
    PF_Err fill_result = PF_Err_NONE;
    bool fill_writes = true;

    PF_UtilCallbacks utils = {};
    PF_InData in_data = {};

    FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
};

// The effect reference handed to every service is the fake host itself.
inline FakeHost* HostOf(PF_ProgPtr ref) { return reinterpret_cast<FakeHost*>(ref); }

// Records the call; on a refused sample optionally scribbles on the destination, as a careless host
// might, so the evaluator must not trust it.
template <typename Pixel, typename Value>
PF_Err FakeSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* samp, Pixel* dst, Value value) {
    FakeHost* h = HostOf(ref);
    ++h->sample_calls;
    h->last_x = x;
    h->last_y = y;
    h->last_samp = *samp;
    if (h->sample_result != PF_Err_NONE) {
        if (h->scribble_on_error) *dst = Pixel{1, 2, 3, 4};
        return h->sample_result;
    }
    *dst = Pixel{value.alpha, value.red, value.green, value.blue};
    return PF_Err_NONE;
}

inline PF_Err FakeAreaSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* samp, PF_Pixel* dst) {
    return FakeSample(ref, x, y, samp, dst, HostOf(ref)->sample8);
}

inline PF_Err FakeAreaSample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* samp, PF_Pixel16* dst) {
    return FakeSample(ref, x, y, samp, dst, HostOf(ref)->sample16);
}

// An 8-bit fill of the whole rectangle with the colour (null: transparent black).
inline PF_Err FakeFill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* r, PF_EffectWorld* world) {
    FakeHost* h = HostOf(ref);
    ++h->fill_calls;
    if (h->fill_writes) {
        const PF_Pixel c = color ? *color : PF_Pixel{};
        const PF_Rect all = {0, 0, world->width, world->height};
        if (r == nullptr) r = &all;
        for (int32_t y = r->top; y < r->bottom; ++y)
            for (int32_t x = r->left; x < r->right; ++x)
                reinterpret_cast<PF_Pixel*>(static_cast<char*>(world->data) + int64_t{y} * world->rowbytes)[x] = c;
    }
    return h->fill_result;
}

// A texture layer over `world` bound to the fake host's sampler.
struct FakeTexture {
    HostTexture binding;
    FakeTexture(FakeHost* host, PF_EffectWorld* world) { BindHostTexture(host->in_data, world, &binding); }
    const Texture* get() const { return &binding.texture; }
};

inline FakeHost::FakeHost() {
    utils.area_sample = FakeAreaSample;
    utils.area_sample16 = FakeAreaSample16;
    utils.fill = FakeFill;
    in_data.utils = &utils;
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
}

} // namespace tessel::testing
