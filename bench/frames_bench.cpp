// A 1920 x 1080 deep frame's conversions, row by row, to and from the 16-bit RGBA of raw frames
// (rgba64le) and PNG rows (big-endian): the rows that move two pixels a step against the reference
// that converts a channel at a time. Bytes per second count the frame's 16.6 MB once.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "scene/deep_rows.h"

namespace tessel::scene {
namespace {

constexpr size_t kWidth = 1920, kHeight = 1080, kFrameBytes = kWidth * kHeight * 8;

using RowFn = void (*)(const uint8_t*, uint8_t*, size_t, std::endian);

void ConvertFrame(benchmark::State& state, RowFn convert, std::endian order) {
    std::vector<uint8_t> in(kFrameBytes), out(kFrameBytes);
    std::mt19937 random(7);
    for (size_t k = 0; k < in.size(); k += 2) {
        const uint16_t v = uint16_t(random() % 32769u); // a world's channels; as PNG values they are as good
        in[k] = uint8_t(v);
        in[k + 1] = uint8_t(v >> 8);
    }
    for (auto _ : state) {
        for (size_t y = 0; y < kHeight; ++y) convert(in.data() + y * kWidth * 8, out.data() + y * kWidth * 8, kWidth, order);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

BENCHMARK_CAPTURE(ConvertFrame, deep_to_rgba64le, DeepRowToRgba16, std::endian::little)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, deep_to_rgba64le_reference, DeepRowToRgba16Reference, std::endian::little)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, deep_to_png_rows, DeepRowToRgba16, std::endian::big)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, deep_to_png_rows_reference, DeepRowToRgba16Reference, std::endian::big)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, rgba64le_to_deep, Rgba16RowToDeep, std::endian::little)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, rgba64le_to_deep_reference, Rgba16RowToDeepReference, std::endian::little)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessel::scene
