// Frame-sized memory over many renders: the scratch worlds and frames a render asks for come back
// from the host's pool, so a process that renders frame after frame keeps the resident memory of
// its first few frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#ifdef __linux__
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include "host/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_FRAME_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_FRAME_MEMORY_ASAN 1
#endif
#endif

namespace tessel::host {
namespace {

#if defined(__linux__) && !defined(TESSEL_FRAME_MEMORY_ASAN)
// Resident memory of this process in bytes (/proc/self/statm), -1 when unknown. Not built under the
// address sanitizer, whose allocator keeps memory of its own.
int64_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = -1;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? int64_t(resident) * int64_t(sysconf(_SC_PAGESIZE)) : -1;
}
#endif

TEST(HostFrameMemory, ResidentMemoryDoesNotGrowWithTheFrames) {
#if !defined(__linux__) || defined(TESSEL_FRAME_MEMORY_ASAN)
    GTEST_SKIP() << "resident memory read from /proc, without the sanitizer's allocator";
#else
    // Large pages off for this process: the system may gather small pages into large ones in the
    // background at any moment, which would move the figures for a reason of its own.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    Host h(TESSEL_PLUGIN_PATH);
    ASSERT_EQ(h.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
    // A large figure with an extrusion, a shadow, a glow and a blur: two scratch worlds of a few MB per
    // render besides the output frame, all released at its end.
    World layer(1280, 720, false);
    layer.Fill8(PF_Pixel8{255, 32, 48, 64});
    h.SetInputLayer(layer);
    h.SetNumber("Horizontal Size", 600);
    h.SetNumber("Vertical Size", 400);
    h.SetNumber("Outline Width", 4);
    h.SetNumber("Extrude Distance", 30);
    h.SetNumber("Shadow Distance", 15);
    h.SetNumber("Shadow Blurriness", 8);
    h.SetNumber("Glow Radius", 12);
    h.SetNumber("Blurriness", 1.5);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(h.Render(), PF_Err_NONE);
    const int64_t settled = ResidentBytes();
    ASSERT_GT(settled, 0);
    for (int k = 0; k < 30; ++k) ASSERT_EQ(h.Render(), PF_Err_NONE) << "render " << k;
    const int64_t last = ResidentBytes();
    // Less than one frame of growth over 30 renders; the heap's own pieces (logs, small blocks) settle
    // well within it. Frames kept in the C library's heap grew by more than a frame every few renders.
    const int64_t frame = int64_t(1280) * 720 * 4;
    EXPECT_LT(last - settled, frame) << "resident memory grew by " << (last - settled) / 1024 << " KiB";
    EXPECT_EQ(h.live_worlds(), 0);
    h.GlobalSetdown();
#endif
}

} // namespace
} // namespace tessel::host
