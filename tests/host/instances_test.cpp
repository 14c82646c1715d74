// Several effect instances of one loaded library, as a host that renders several frames at once
// runs them: each instance keeps its own values and memory, and renders on threads of their own give
// the pixels of one-at-a-time renders. The ThreadSanitizer stage of CI runs the Parallel* tests.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <thread>
#include <vector>

#include "host/host.h"

namespace tessel::host {
namespace {

struct Frame {
    int32_t width, height;
    std::vector<uint8_t> bytes;
};

Frame Copy(const World& w) {
    Frame f{w.width(), w.height(), {}};
    for (int32_t y = 0; y < w.height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(w.pf.data) + size_t(y) * size_t(w.pf.rowbytes);
        f.bytes.insert(f.bytes.end(), row, row + size_t(w.width()) * (w.deep() ? 8 : 4));
    }
    return f;
}

// Instance k draws a different figure, turned and sized differently, so a value crossing between
// instances shows in the pixels.
void Configure(Host& h, int k) {
    World layer(96, 72, k % 2 == 1);
    h.SetInputLayer(layer);
    h.SetPopup("Standard Figure", 1 + k * 2);
    h.SetNumber("Rotation", 17.0 * k);
    h.SetNumber("Outline Width", 1 + k);
    h.SetNumber("Glow Radius", 2 + k);
}

RenderOptions Options(int k) {
    RenderOptions o;
    o.deep = k % 2 == 1;
    o.current_time = 100 * k;
    o.time_step = 100;
    o.time_scale = 3000;
    return o;
}

TEST(HostInstances, ShareOneLibraryAndKeepTheirOwnValues) {
    std::shared_ptr<const Library> lib = Library::Load(TESSEL_PLUGIN_PATH);
    Host first(lib);
    ASSERT_EQ(first.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(first.ParamsSetup(), PF_Err_NONE);
    Host second(lib);
    ASSERT_EQ(second.ParamsSetup(), PF_Err_NONE);
    EXPECT_EQ(first.library(), second.library());
    EXPECT_EQ(first.entry(), second.entry());
    EXPECT_EQ(Host::Current(), &second);

    second.SetNumber("Rotation", 45);
    EXPECT_EQ(first.value("Rotation").u.ad.value, first.param("Rotation").def.u.ad.dephault);
    EXPECT_EQ(second.value("Rotation").u.ad.value, 45 << 16);

    ASSERT_EQ(first.Render(), PF_Err_NONE);
    ASSERT_EQ(second.Render(), PF_Err_NONE);
    EXPECT_EQ(first.live_handles(), 0);
    EXPECT_EQ(second.live_handles(), 0);
    EXPECT_EQ(first.GlobalSetdown(), PF_Err_NONE);
}

TEST(HostInstances, ParallelRendersEqualRendersOneAtATime) {
    constexpr int kInstances = 4, kRounds = 3;
    std::shared_ptr<const Library> lib = Library::Load(TESSEL_PLUGIN_PATH);
    std::vector<std::unique_ptr<Host>> hosts;
    for (int k = 0; k < kInstances; ++k) {
        hosts.push_back(std::make_unique<Host>(lib));
        if (k == 0) {
            ASSERT_EQ(hosts[0]->GlobalSetup(), PF_Err_NONE);
        }
        ASSERT_EQ(hosts[size_t(k)]->ParamsSetup(), PF_Err_NONE);
        Configure(*hosts[size_t(k)], k);
    }
    std::vector<Frame> expected;
    for (int k = 0; k < kInstances; ++k) {
        ASSERT_EQ(hosts[size_t(k)]->Render(Options(k)), PF_Err_NONE);
        expected.push_back(Copy(hosts[size_t(k)]->output()));
    }

    std::vector<std::vector<Frame>> got(kInstances);
    std::vector<PF_Err> errors(kInstances, PF_Err_NONE);
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k) {
        threads.emplace_back([&, k] {
            Host& h = *hosts[size_t(k)];
            for (int round = 0; round < kRounds; ++round) {
                if (const PF_Err err = h.Render(Options(k))) errors[size_t(k)] = err;
                got[size_t(k)].push_back(Copy(h.output()));
                // The thread's current instance is its own, whatever the others do.
                if (Host::Current() != &h) errors[size_t(k)] = -1;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    for (int k = 0; k < kInstances; ++k) {
        EXPECT_EQ(errors[size_t(k)], PF_Err_NONE) << "instance " << k;
        for (const Frame& f : got[size_t(k)]) {
            EXPECT_EQ(f.bytes, expected[size_t(k)].bytes) << "instance " << k;
        }
        EXPECT_EQ(hosts[size_t(k)]->live_handles(), 0);
        EXPECT_EQ(hosts[size_t(k)]->live_worlds(), 0);
    }
    EXPECT_EQ(hosts[0]->GlobalSetdown(), PF_Err_NONE);
}

// Large blocks released by two instances in turns come back to the instance that released each, in
// the order it first asked for them: a render that asks for its mask planes again gets each plane's
// block of the frame before, with the rows it touched still resident, even when another instance
// gave blocks of the same size back in between.
TEST(HostInstances, PooledBlocksGoBackToTheInstanceThatReleasedThem) {
    constexpr uint64_t kBytes = (uint64_t{11} << 20) + 48; // a size nothing else here asks for
    constexpr int kBlocks = 3;
    std::shared_ptr<const Library> lib = Library::Load(TESSEL_PLUGIN_PATH);
    Host first(lib), second(lib);
    Host* hosts[2] = {&first, &second};
    auto take = [&](int k) {
        const PF_UtilCallbacks& u = *hosts[k]->in_data().utils;
        PF_Handle handle = u.host_new_handle(kBytes);
        void* memory = handle ? u.host_lock_handle(handle) : nullptr;
        return std::pair<PF_Handle, void*>{handle, memory};
    };
    auto give = [&](int k, PF_Handle handle) {
        const PF_UtilCallbacks& u = *hosts[k]->in_data().utils;
        u.host_unlock_handle(handle);
        u.host_dispose_handle(handle);
    };
    std::pair<PF_Handle, void*> held[2][kBlocks];
    for (int k = 0; k < 2; ++k)
        for (auto& h : held[k]) {
            h = take(k);
            ASSERT_NE(h.second, nullptr);
        }
    for (int b = 0; b < kBlocks; ++b)
        for (int k : {1, 0}) give(k, held[k][b].first); // the other instance's first, in turns

    for (int k = 0; k < 2; ++k) {
        for (int b = 0; b < kBlocks; ++b) {
            const auto again = take(k);
            EXPECT_EQ(again.second, held[k][b].second) << "instance " << k << ", block " << b;
            held[k][b] = again;
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (auto& h : held[k]) give(k, h.first);
        EXPECT_EQ(hosts[k]->live_handles(), 0);
        EXPECT_EQ(hosts[k]->bad_handle_calls(), 0);
    }
}

} // namespace
} // namespace tessel::host
