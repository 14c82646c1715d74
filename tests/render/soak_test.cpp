// The soak run: a thousand renders of random valid scenes by one effect instance in one process. No
// handle, world, checkout, outline or suite may stay held after any of them, and the heap the process
// uses must not grow from one checkpoint to the next (the leak checker of the sanitizer build looks
// at the rest). TESSEL_SOAK_RENDERS sets another count.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_SOAK_ASAN 1
#endif
#endif

namespace tessel {
namespace {

using host::Host;
using host::World;

// Allowed wobble of the heap between checkpoints: the host's containers (logs, the parameter set)
// may settle at a capacity a little above the first checkpoint's, and the C library's per-thread
// cache keeps up to 7 freed blocks of each small size (up to 1 KiB), which it counts as in use. A leak
// of one render's worth per render would exceed it many times over.
constexpr int64_t kHeapSlack = 256 * 1024;

// Bytes of heap in use by the whole process, as the C library counts them; -1 under the address
// sanitizer, whose allocator the C library does not see (there the leak checker looks at the end).
int64_t HeapInUse() {
#ifdef TESSEL_SOAK_ASAN
    return -1;
#else
    return int64_t(mallinfo2().uordblks);
#endif
}

World RandomPicture(std::mt19937& rng, int32_t w, int32_t h, bool deep) {
    World world(w, h, false);
    const uint32_t a = rng(), b = rng();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            world.Set8(x, y, PF_Pixel8{uint8_t(a + x * 5 + y), uint8_t(b + x * 3), uint8_t(a >> 8 ^ y * 7),
                                       uint8_t(b >> 8 ^ (x * y))});
    return deep ? world.ConvertedTo(true) : world;
}

host::Mask RandomMask(std::mt19937& rng, int32_t w, int32_t h) {
    std::uniform_real_distribution<double> x(-0.25 * w, 1.25 * w), y(-0.25 * h, 1.25 * h), bend(-12, 12);
    host::Mask mask;
    const int n = int(rng() % 24);
    for (int k = 0; k < n; ++k) {
        const double px = x(rng), py = y(rng);
        const bool curve = rng() % 2;
        mask.vertices.push_back(PF_PathVertex{px, py, px + (curve ? bend(rng) : 0), py + (curve ? bend(rng) : 0),
                                              px + (curve ? bend(rng) : 0), py + (curve ? bend(rng) : 0)});
    }
    return mask;
}

// A value inside the range a host allows. Sliders mostly within the range their slider shows, now and
// then anywhere in the valid range.
void SetRandomValue(Host& h, const host::ParamInfo& info, std::mt19937& rng, int32_t layers, int32_t masks, int32_t w,
                    int32_t h_px) {
    PF_ParamDef& p = h.value(info.index);
    auto pick = [&rng](int64_t lo, int64_t hi) { return lo >= hi ? lo : lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
    const bool wide = rng() % 10 == 0;
    switch (info.def.param_type) {
    case PF_Param_SLIDER:
        p.u.sd.value = int32_t(wide ? pick(p.u.sd.valid_min, p.u.sd.valid_max) : pick(p.u.sd.slider_min, p.u.sd.slider_max));
        break;
    case PF_Param_FIX_SLIDER: {
        const int64_t lo = wide ? p.u.fd.valid_min : int64_t{p.u.fd.slider_min} * 65536;
        const int64_t hi = wide ? p.u.fd.valid_max : int64_t{p.u.fd.slider_max} * 65536;
        p.u.fd.value = int32_t(pick(lo, hi));
        break;
    }
    case PF_Param_ANGLE: p.u.ad.value = int32_t(pick(-720 * 65536, 720 * 65536)); break;
    case PF_Param_POPUP: {
        int32_t item;
        do item = int32_t(pick(1, p.u.pd.num_choices));
        while (size_t(item) <= info.popup_items.size() && info.popup_items[size_t(item - 1)] == "-");
        p.u.pd.value = item;
        break;
    }
    case PF_Param_CHECKBOX: p.u.bd.value = int32_t(rng() % 2); break;
    case PF_Param_COLOR: p.u.cd.value = PF_Pixel8{255, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; break;
    case PF_Param_POINT:
        p.u.td.x_value = int32_t(pick(-w, 2 * w) * 65536 + pick(0, 65535));
        p.u.td.y_value = int32_t(pick(-h_px, 2 * h_px) * 65536 + pick(0, 65535));
        break;
    case PF_Param_LAYER: p.u.ld.layer_id = int32_t(pick(0, layers)); break;
    case PF_Param_PATH: p.u.path_d.path_id = uint32_t(rng() % 3 == 0 ? pick(1, masks) : 0); break;
    default: break;
    }
}

int RenderCount() {
    const char* env = std::getenv("TESSEL_SOAK_RENDERS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 1000;
}

TEST(RenderSoak, ThousandRandomScenesHoldNothingAndDoNotGrow) {
    Host h(TESSEL_PLUGIN_PATH);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
    std::mt19937 rng(20261213);
    // Texture layers of odd sizes at both depths, shared by every scene (a depth other than the render's
    // is handed out as it is stored, as a host that does not convert would).
    const int32_t layers = 4;
    for (int32_t k = 0; k < layers; ++k) h.AddLayer(RandomPicture(rng, 1 + 7 * k, 3 + 5 * k, k % 2 == 1));
    const int64_t handles = h.live_handles();

    // The checkpoint scene: the same frame every time, so the heap is compared in one state.
    auto checkpoint = [&] {
        h.ResetToDefaults();
        h.SetInputLayer(World(64, 64, false));
        h.SetMasks({});
        EXPECT_EQ(h.Render({}), PF_Err_NONE);
        h.ClearLogs();
        return HeapInUse();
    };

    const int renders = RenderCount();
    const int every = std::max(1, renders / 10);
    int64_t settled = -1;
    for (int n = 0; n < renders; ++n) {
        const int32_t w = 1 + int32_t(rng() % 64), hgt = 1 + int32_t(rng() % 64);
        const bool deep = rng() % 2;
        h.ResetToDefaults();
        h.SetInputLayer(RandomPicture(rng, w, hgt, false));
        std::vector<host::Mask> masks;
        for (int k = 1 + int(rng() % 2); k > 0; --k) masks.push_back(RandomMask(rng, w, hgt));
        const int32_t mask_count = int32_t(masks.size());
        h.SetMasks(std::move(masks));
        for (const host::ParamInfo& info : h.params())
            if (rng() % 3 == 0) SetRandomValue(h, info, rng, layers, mask_count, w, hgt);
        host::RenderOptions options;
        options.deep = deep;
        options.quality = rng() % 2 ? PF_Quality_HI : PF_Quality_LO;
        const uint32_t den = 1 + rng() % 4;
        options.downsample_x = {int32_t(1 + rng() % den), den};
        options.downsample_y = {int32_t(1 + rng() % den), den};
        options.current_time = int32_t(rng() % 3000);

        ASSERT_EQ(h.Render(options), PF_Err_NONE) << "render " << n;
        ASSERT_EQ(h.live_handles(), handles) << "render " << n;
        ASSERT_EQ(h.live_worlds(), 0) << "render " << n;
        ASSERT_EQ(h.outstanding_checkouts(), 0) << "render " << n;
        ASSERT_EQ(h.outstanding_paths(), 0) << "render " << n;
        ASSERT_EQ(h.outstanding_suites(), 0) << "render " << n;
        ASSERT_EQ(h.bad_handle_calls(), 0) << "render " << n;
        ASSERT_TRUE(h.output().PaddingIntact()) << "render " << n;
        h.ClearLogs();

        if ((n + 1) % every == 0) {
            const int64_t last = checkpoint();
            if (last < 0) continue;
            // The first checkpoint lets every pool and log reach its working size.
            if (settled < 0) settled = last;
            EXPECT_LE(last, settled + kHeapSlack) << "heap grew by " << last - settled << " bytes after " << n + 1
                                                  << " renders";
        }
    }
    h.GlobalSetdown();
    EXPECT_EQ(h.live_handles(), 0);
}

} // namespace
} // namespace tessel
