// The frei0r filter's cost per frame over the bare render, at 1920 x 1080: the goal is at most 10%.
//
// Each iteration renders one frame twice, alternately, so both see the same load: the bare render
// (the emulated host's render call on an instance whose values and input layer are already laid) and
// f0r_update of tessel.so with the same scene (the frame converted in, the scene laid at the frame's
// time, the render, the frame converted out). The counters give the medians of the thread's CPU time
// for each, in milliseconds, and the overhead in percent.
#ifdef TESSEL_FREI0R_PATH

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "scene/animation.h"
#include "scene/plugin.h"
#include "tests/frei0r/frei0r_support.h" // the filter loaded and driven as the tests' host drives it

namespace {

// CPU time of the calling thread in milliseconds: both renders run on this thread, and unlike wall
// time it does not count the time other processes of a busy machine take.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_Frei0rOverhead(benchmark::State& state, const char* scene_name) {
    using namespace tessel;
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/bench/scenes/" + scene_name;

    // The bare render: the scene laid into an instance once.
    scene::Plugin plugin(TESSEL_PLUGIN_PATH);
    scene::Scene s = scene::LoadScene(path);
    const int32_t w = s.input_width, h = s.input_height;
    const std::array<uint8_t, 4> rgba = s.input_rgba;
    scene::Animation animation(s, plugin.host());
    std::unique_ptr<host::Host> bare = plugin.NewInstance();
    animation.Prepare(*bare);
    const host::RenderOptions options = animation.Apply(*bare, scene::FrameAt(animation.rate(), 0));

    // The filter with the same scene over frames of the scene's input colour.
    const test::Frei0rFilter& f = test::Frei0rFilter::Get(TESSEL_FREI0R_PATH);
    f0r_instance_t inst = f.construct(unsigned(w), unsigned(h));
    f.SetString(inst, "scene", path);
    std::vector<uint8_t> in(size_t(w) * size_t(h) * 4), out(in.size());
    for (size_t i = 0; i < in.size(); i += 4) std::copy(rgba.begin(), rgba.end(), in.begin() + ptrdiff_t(i));

    std::vector<double> bare_ms, filter_ms;
    int frame = 0;
    for (auto _ : state) {
        const double t0 = ThreadMs();
        if (bare->Render(options) != PF_Err_NONE) state.SkipWithError("bare render failed");
        const double t1 = ThreadMs();
        f.update(inst, frame++ / 30.0, reinterpret_cast<const uint32_t*>(in.data()), reinterpret_cast<uint32_t*>(out.data()));
        const double t2 = ThreadMs();
        benchmark::DoNotOptimize(out.data());
        bare_ms.push_back(t1 - t0);
        filter_ms.push_back(t2 - t1);
    }
    f.destruct(inst);
    const double b = Median(bare_ms), fl = Median(filter_ms);
    state.counters["bare_ms"] = b;
    state.counters["frei0r_ms"] = fl;
    state.counters["overhead_pct"] = b > 0 ? (fl / b - 1.0) * 100.0 : 0.0;
}

BENCHMARK_CAPTURE(BM_Frei0rOverhead, default_1080, "default-1080.json")->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_Frei0rOverhead, full_1080, "full-1080.json")->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

#endif // TESSEL_FREI0R_PATH
