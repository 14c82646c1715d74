// The frei0r filter on several threads at once, as MLT drives it. Part of the concurrency tests that
// CI also runs under ThreadSanitizer (tessel_parallel_tests, .ci/tsan).
#ifdef TESSEL_FREI0R_PATH

#include <gtest/gtest.h>

#include <thread>

#include "frei0r/frei0r_support.h"

namespace {

using tessel::test::Frei0rFilter;
using tessel::test::TestFrame;

Frei0rFilter& Filter() {
    return Frei0rFilter::Get(TESSEL_FREI0R_PATH);
}

// MLT's way: an instance per worker thread, several in flight, created and destroyed on different
// threads. Every frame must equal the one rendered alone.
TEST(Frei0rParallel, InstancesOnSeveralThreadsRenderAsAlone) {
    Frei0rFilter& f = Filter();
    const int w = 120, h = 90, kThreads = 4, kFrames = 3;
    const std::vector<uint32_t> in = TestFrame(w, h);
    auto configure = [&](f0r_instance_t inst, int k) {
        static const char* const figures[] = {"Star", "Cloud", "Heart", "Callout"};
        f.SetString(inst, "Standard Figure", figures[k % 4]);
        f.SetDouble(inst, "Glow Radius", 0.05 * (k + 1));
        f.SetDouble(inst, "Base layer", 1.0);
    };
    std::vector<std::vector<uint32_t>> alone(kThreads);
    for (int k = 0; k < kThreads; ++k) {
        f0r_instance_t inst = f.construct(w, h);
        configure(inst, k);
        alone[size_t(k)].resize(in.size());
        f.update(inst, 0.0, in.data(), alone[size_t(k)].data());
        f.destruct(inst);
    }
    // Made here, used and destroyed on the workers.
    std::vector<f0r_instance_t> made(kThreads);
    for (int k = 0; k < kThreads; ++k) made[size_t(k)] = f.construct(w, h);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> workers;
    for (int k = 0; k < kThreads; ++k) {
        workers.emplace_back([&, k] {
            f0r_instance_t inst = made[size_t(k)];
            configure(inst, k);
            std::vector<uint32_t> out(in.size());
            for (int frame = 0; frame < kFrames; ++frame) {
                f.update(inst, frame / 25.0, in.data(), out.data());
                if (out != alone[size_t(k)]) ++mismatches[size_t(k)];
                configure(inst, k); // MLT sets every parameter again on every frame
            }
            f.destruct(inst);
            // And one made and destroyed on this thread.
            f0r_instance_t own = f.construct(w, h);
            configure(own, k);
            f.update(own, 0.0, in.data(), out.data());
            if (out != alone[size_t(k)]) ++mismatches[size_t(k)];
            f.destruct(own);
        });
    }
    for (std::thread& t : workers) t.join();
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(mismatches[size_t(k)], 0) << "thread " << k;
}

// MLT's other way: one instance for a frame size, shared by all its worker threads, each setting the
// same values and updating at once. Every frame is whole and equals the frame rendered alone.
TEST(Frei0rParallel, OneInstanceSharedByThreadsRendersWholeFrames) {
    Frei0rFilter& f = Filter();
    const int w = 96, h = 64, kThreads = 3, kFrames = 3;
    const std::vector<uint32_t> in = TestFrame(w, h);
    f0r_instance_t shared = f.construct(w, h);
    auto configure = [&] {
        f.SetString(shared, "Standard Figure", "Heart");
        f.SetDouble(shared, "Outline Width", 0.1);
    };
    configure();
    std::vector<uint32_t> alone(in.size());
    f.update(shared, 0.0, in.data(), alone.data());
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> workers;
    for (int k = 0; k < kThreads; ++k) {
        workers.emplace_back([&, k] {
            std::vector<uint32_t> out(in.size());
            for (int frame = 0; frame < kFrames; ++frame) {
                configure();
                f.update(shared, frame / 25.0, in.data(), out.data());
                if (out != alone) ++mismatches[size_t(k)];
            }
        });
    }
    for (std::thread& t : workers) t.join();
    f.destruct(shared);
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(mismatches[size_t(k)], 0) << "thread " << k;
}

} // namespace

#endif // TESSEL_FREI0R_PATH
