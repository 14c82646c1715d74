// Compositor costs at 1920 x 1080, 8-bit: the glow blur at two radii (the running sums should make
// them cost about the same) and the composite pass of a fill covering the whole frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "composite/blur.h"
#include "composite/fill_evaluator.h"
#include "composite/layer_composite.h"
#include "raster/coverage.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

// The frame size in output pixels; each benchmark reports kW * kH = 2,073,600 items per iteration.
constexpr int32_t kW = 1920, kH = 1080;

// Owns the pixels and an ImageView into them. A copy would carry the view's pointer to the
// source's vector, so each Frame8 is used only where it was built.
struct Frame8 {
    // 1920 * 1080 zero-initialised pixels, allocated per frame.
    std::vector<Pixel8> pixels = std::vector<Pixel8>(static_cast<size_t>(kW) * kH);
    ImageView image = {};
    Frame8() {
        image.pixels = pixels.data();
        image.width_px = kW;
        image.height_px = kH;
        // 1920 * 4 = 7680 bytes per row, with no padding between rows.
        image.row_bytes = kW * 4;
    }
};

// scene 0: opacity everywhere (the blur touches every pixel); 1: a disc of radius 300 in the middle.
void FillScratch(Frame8* f, int scene) {
    // A fixed seed, so every run gets the same random channel values.
    std::mt19937 rng(5);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Offsets from the centre (960, 540).
            const int64_t dx = x - kW / 2, dy = y - kH / 2;
            // Example for scene 1: (1300, 540) has dx = 340, and 340 * 340 = 115600 is not below
            // 90000, so it is outside the disc.
            const bool inside = scene == 0 || dx * dx + dy * dy < 300 * 300;
            // Inside pixels get a random first channel and 200, 100, 50 in the other three;
            // outside pixels stay all zero.
            f->pixels[static_cast<size_t>(y) * kW + x] =
                inside ? Pixel8{static_cast<uint8_t>(rng() % 256), 200, 100, 50} : Pixel8{};
        }
}

void BM_GlowBlur8(benchmark::State& state) {
    // range(1) picks the scene and range(0) the glow radius.
    const int scene = static_cast<int>(state.range(1));
    Frame8 scratch1, scratch2, output;
    FillScratch(&scratch1, scene);
    RenderSettings rs;
    // The radius is 5 or 50 pixels, as registered below.
    rs.glow_radius_full_px = static_cast<double>(state.range(0));
    rs.glow_color = {255, 255, 255, 0};
    for (auto _ : state) {
        // scratch1 is filled once, before the loop, and not refilled between iterations.
        BlurAndMerge(kGlowPass, BlurInputOf(rs), &scratch1.image, &scratch2.image, &output.image, kW, kH);
        benchmark::DoNotOptimize(output.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
// Both radii on each scene: 0 is the full frame, 1 is the disc.
BENCHMARK(BM_GlowBlur8)->Args({5, 0})->Args({50, 0})->Args({5, 1})->Args({50, 1})->Unit(benchmark::kMillisecond);

// A full-frame fill at high quality: every output pixel is covered (s = 8).
void BM_CompositeFullFrame8(benchmark::State& state) {
    const int32_t s = 8;
    // Row bytes: s * kW = 15360 bits rounded up to whole 16-bit words. (15360 + 15) / 16 = 960
    // words, so R = 1920.
    const int64_t R = (int64_t{s} * kW + 15) / 16 * 2;
    // 8 * 1920 * 1080 bytes of 0xFF set every subsample of the fill. The outline and extrusion
    // maps get an equally sized zero buffer.
    std::vector<uint8_t> fill(static_cast<size_t>(s * R * kH), 0xFF), empty(fill.size(), 0);
    CoverageMaps maps;
    maps.fill = fill.data();
    maps.outline = empty.data();
    maps.extrusion = empty.data();
    maps.row_bytes = R;
    maps.ss_per_px = s;
    maps.width_px = kW;
    maps.height_px = kH;
    // The outline is marked as in use even though its map is all zero.
    maps.outline_in_use = true;
    maps.reach_right = kW;
    maps.reach_bottom = kH;
    RenderSettings rs;
    rs.style_group = StyleGroup::kOutlineWithFill;
    FillSettings fs;
    // The fill type is taken from the argument, 1 or 3.
    fs.type = static_cast<FillType>(state.range(0));
    fs.color[0] = {200, 255, 0, 0};
    fs.color[1] = {200, 0, 0, 255};
    // Three identical descriptions whose bounds, kW + 1 by kH + 1, reach past the frame.
    FillDescription fills[3] = {MakeFillDescription(fs, false, 0, 0, kW + 1, kH + 1, nullptr),
                                MakeFillDescription(fs, false, 0, 0, kW + 1, kH + 1, nullptr),
                                MakeFillDescription(fs, false, 0, 0, kW + 1, kH + 1, nullptr)};
    Frame8 dest;
    // dest is not cleared between iterations.
    for (auto _ : state) {
        CompositePass(maps, CompositePlanOf(rs), fills, &dest.image);
        benchmark::DoNotOptimize(dest.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_CompositeFullFrame8)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessel
