// Rasterizer benchmarks at 1920 x 1080, s = 8 (masks of 15360 x 8640 bits): fill and stroke of a
// 100-node star and of a full-frame ellipse, and the extrusion sweep of a jagged star outline at
// "Extrude Distance" 10, 50 and 200 pixels, direction 45 degrees.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/convert.h"
#include "raster/coverage.h"
#include "raster/draw_pass.h"
#include "raster/flatten.h"
#include "raster/mask.h"
#include "raster/stroke.h"
#include "raster/sweep.h"
#include "render/plans.h"
#include "render/settings.h"
#include "tests/support/heap_arena.h"

namespace tessel {
namespace {

// The subsample grid: 8 subsamples per pixel on each axis, giving 15360 x 8640.
constexpr int32_t kW = 1920 * 8, kH = 1080 * 8;
// Each row is padded to whole 16-bit words: (15360 + 15) / 16 = 960 words, or 1920 bytes.
constexpr int64_t kRowBytes = ((kW + 15) / 16) * 2;

// The paths and the stages' working memory: one arena for the whole run.
Arena* BenchArena() {
    // A function-local static, built on the first call and shared by the path builders and every
    // benchmark here.
    static testing::HeapArena arena;
    return arena.get();
}

struct Plane {
    // 1920 * 8640 = 16,588,800 zeroed bytes per plane.
    std::vector<uint8_t> bits = std::vector<uint8_t>(static_cast<size_t>(kRowBytes * kH), 0);
    MaskSurface m;
    // m points into this Plane's own bits, so after replacing the vector's contents the pointer
    // must be set again (see the sweep below).
    Plane() { InitMaskSurface(&m, bits.data(), kRowBytes, kW, kH, true); }
};

// Builds a closed polygon of 2 * nodes vertices that alternate between the outer and inner radius,
// then flattens it for the rasterizer.
FlatSubpaths StarPath(int32_t nodes, double outer, double inner, double jitter) {
    Path path;
    PathBegin(&path, BenchArena());
    for (int32_t i = 0; i < 2 * nodes; ++i) {
        // The angle steps by pi / nodes, so the 2 * nodes vertices make one full turn. With nodes
        // = 12, i = 6 gives a = pi / 2.
        const double a = 3.141592653589793 * i / nodes;
        double r = (i % 2 == 0) ? outer : inner;
        // With jitter 0.15 the radius is scaled by a factor between 0.85 and 1.15. With jitter 0
        // it is unchanged.
        r *= 1.0 + jitter * std::sin(i * 2.3);
        // Centred on (7680, 4320), the middle of the grid. i = 0 points up because y subtracts the
        // cosine.
        const DevicePoint p{TruncToInt32(kW / 2 + r * std::sin(a)), TruncToInt32(kH / 2 - r * std::cos(a))};
        if (i == 0) PathMoveTo(&path, p);
        else PathLineTo(&path, p);
    }
    PathCloseFigure(&path);
    FlatSubpaths subs(BenchArena());
    FlattenPath(path, FlattenClip{double(kW), double(kH), 1000}, &subs);
    return subs;
}

FlatSubpaths EllipsePath() {
    // rx = 7680 and ry = 4320, so the ellipse touches all four edges of the grid.
    const int32_t cx = kW / 2, cy = kH / 2, rx = kW / 2, ry = kH / 2;
    // 0.5523 is the usual control-point factor for a cubic quarter arc. kx = trunc(7680 * 0.5523)
    // = 4241 and ky = trunc(4320 * 0.5523) = 2385.
    const int32_t kx = TruncToInt32(rx * 0.5523), ky = TruncToInt32(ry * 0.5523);
    Path path;
    PathBegin(&path, BenchArena());
    PathMoveTo(&path, {cx + rx, cy});
    // Four quarter arcs, starting at the rightmost point and passing through the bottom, the left
    // and the top before returning.
    PathBezierTo(&path, {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    PathBezierTo(&path, {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    PathBezierTo(&path, {cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    PathBezierTo(&path, {cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    PathCloseFigure(&path);
    FlatSubpaths subs(BenchArena());
    FlattenPath(path, FlattenClip{double(kW), double(kH), 1000}, &subs);
    return subs;
}

void BM_FillStar100(benchmark::State& state) {
    Plane p;
    const auto subs = StarPath(100, 3800, 2600, 0);
    for (auto _ : state) {
        // The mask is cleared first so every iteration fills an empty mask; the path itself is
        // built once, outside the timed loop.
        ClearMask(&p.m);
        FillSubpaths(BenchArena(), &p.m, subs, true);
        benchmark::DoNotOptimize(p.bits.data());
    }
}
BENCHMARK(BM_FillStar100)->Unit(benchmark::kMillisecond);

void BM_StrokeStar100(benchmark::State& state) {
    Plane p;
    const auto subs = StarPath(100, 3800, 2600, 0);
    for (auto _ : state) {
        ClearMask(&p.m);
        // The first Pen field comes from range(0) and the second from range(1) != 0.
        StrokeSubpaths(BenchArena(), &p.m, subs, Pen{static_cast<int32_t>(state.range(0)), state.range(1) != 0, false}, true);
        benchmark::DoNotOptimize(p.bits.data());
    }
}
// Three cases: 64 with the flag set, 64 with it clear, and 0 with it set.
BENCHMARK(BM_StrokeStar100)->Args({64, 1})->Args({64, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

void BM_FillEllipseFullFrame(benchmark::State& state) {
    Plane p;
    const auto subs = EllipsePath();
    for (auto _ : state) {
        ClearMask(&p.m);
        FillSubpaths(BenchArena(), &p.m, subs, true);
        benchmark::DoNotOptimize(p.bits.data());
    }
}
BENCHMARK(BM_FillEllipseFullFrame)->Unit(benchmark::kMillisecond);

void BM_StrokeEllipseFullFrame(benchmark::State& state) {
    Plane p;
    const auto subs = EllipsePath();
    for (auto _ : state) {
        ClearMask(&p.m);
        StrokeSubpaths(BenchArena(), &p.m, subs, Pen{64, true, false}, true);
        benchmark::DoNotOptimize(p.bits.data());
    }
}
BENCHMARK(BM_StrokeEllipseFullFrame)->Unit(benchmark::kMillisecond);

// A jagged 12-node star's outline band (like the Wow! Star), swept at 45 degrees; the fill pressed
// at 50 %.
void BM_SweepJaggedStar(benchmark::State& state) {
    // Four full-size planes of about 16.6 MB each.
    Plane fill, outline, extrusion, cover;
    const auto subs = StarPath(12, 3000, 1500, 0.15);
    // The fill and the outline are rasterized once, before the loop; only the sweep is timed.
    FillSubpaths(BenchArena(), &fill.m, subs, true);
    StrokeSubpaths(BenchArena(), &outline.m, subs, Pen{48, true, false}, true);
    const int32_t d = static_cast<int32_t>(state.range(0));
    RenderSettings rs;
    rs.style_group = StyleGroup::kOutlineWithFill;
    rs.extrusion_enabled = true;
    // At 45 degrees, sin = cos = 0.7071, in subsample units of 8 per pixel. d = 10 gives
    // trunc(56.57) = 56, and d = 200 gives 1131.
    rs.extrude_dx_ss = TruncToInt32(std::sin(0.7853981633974483) * d * 8);
    // Negated, so the offset runs toward smaller y, up the frame.
    rs.extrude_dy_ss = -TruncToInt32(std::cos(0.7853981633974483) * d * 8);
    rs.cover_press_fraction = 0.5;
    // Snapshot of the fill's bytes and surface, so that each iteration's sweep starts from the
    // same fill.
    std::vector<uint8_t> fill_copy = fill.bits;
    const MaskSurface fill_state = fill.m;
    for (auto _ : state) {
        // Restoring about 16.6 MB and clearing the extrusion are excluded from the timing.
        state.PauseTiming();
        fill.bits = fill_copy;
        fill.m = fill_state;
        // The surface is pointed at the vector's current buffer, since the snapshot still holds
        // the pointer taken before the assignment.
        fill.m.bits = fill.bits.data();
        // The MaskSet holds copies of the four surfaces; the extrusion and cover results are
        // copied back after the sweep.
        MaskSet masks{fill.m, outline.m, extrusion.m, cover.m};
        // Only the extrusion is cleared here; the cover keeps what the previous iteration left.
        ClearMask(&masks.extrusion);
        state.ResumeTiming();
        SweepExtrusion(BenchArena(), &masks, SweepPlanOf(rs));
        extrusion.m = masks.extrusion;
        cover.m = masks.cover;
        benchmark::DoNotOptimize(extrusion.bits.data());
    }
}
BENCHMARK(BM_SweepJaggedStar)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessel
