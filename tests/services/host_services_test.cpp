// The block allocator and suite access, called directly with the emulated host's input record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "hostapi/pf_suites.h"
#include "services/host_services.h"

namespace tessel {
namespace {

class ShellBlocks : public ::testing::Test {
protected:
    host::Host h{TESSEL_PLUGIN_PATH};
    PF_InData& in = h.in_data();
};

TEST_F(ShellBlocks, BlocksAreAlignedZeroedAndGivenBack) {
    std::vector<void*> blocks;
    for (size_t n : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, size_t{1000}, size_t{65536}}) {
        auto* p = static_cast<unsigned char*>(NewBlock(in, n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], 0) << n << " byte " << k;
        std::memset(p, 0x77, n); // the whole block is usable
        blocks.push_back(p);
    }
    EXPECT_EQ(h.live_handles(), 6);
    EXPECT_EQ(h.live_bytes(), int64_t(1 + 3 + 16 + 17 + 1000 + 65536 + 6 * 16));
    for (void* p : blocks) FreeBlock(in, p);
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.bad_handle_calls(), 0);
    FreeBlock(in, nullptr); // ignored
    EXPECT_EQ(h.bad_handle_calls(), 0);
}

TEST_F(ShellBlocks, FailuresGiveNullAndLeaveNoHandle) {
    struct Case {
        const char* what;
        size_t n;
        int64_t attempts; // allocations the host saw
    };
    const Case sizes[] = {
        {"zero bytes", 0, 0},
        {"size overflows the header", SIZE_MAX, 0},
        {"size overflows by one", SIZE_MAX - 15, 0},
        {"largest size that fits the header", SIZE_MAX - 16, 1}, // the host refuses it
        {"more than the host has", size_t{1} << 50, 1},
    };
    for (const Case& c : sizes) {
        const int64_t before = h.total_allocations();
        EXPECT_EQ(NewBlock(in, c.n), nullptr) << c.what;
        EXPECT_EQ(h.total_allocations() - before, c.attempts) << c.what;
        EXPECT_EQ(h.live_handles(), 0) << c.what;
    }

    h.FailAllocationNumber(1);
    EXPECT_EQ(NewBlock(in, 10), nullptr);
    EXPECT_EQ(h.live_handles(), 0);

    // A lock that gives no address: the handle is disposed of at once.
    h.SetLockFails(true);
    EXPECT_EQ(NewBlock(in, 10), nullptr);
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.bad_handle_calls(), 0);
    h.SetLockFails(false);

    // No utility table at all.
    PF_InData bare{};
    EXPECT_EQ(NewBlock(bare, 10), nullptr);
}

// A block whose handle the caller keeps: nothing is written into it (a fresh handle still holds the
// host's pattern in every byte), it is exactly the size asked for, and failures leave no handle.
TEST_F(ShellBlocks, HostBlocksAreLeftUntouchedAndGivenBack) {
    constexpr uint8_t kFreshPattern = 0xCB; // what the emulated host writes into a fresh handle
    HostBlock blocks[3];
    const size_t sizes[3] = {1, 4096, 100000}; // below the size the host recycles: fresh handles
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(NewHostBlock(in, sizes[k], &blocks[k])) << sizes[k];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[k].bytes) % 16, 0u) << sizes[k];
        for (size_t i = 0; i < sizes[k]; ++i) ASSERT_EQ(blocks[k].bytes[i], kFreshPattern) << sizes[k] << " byte " << i;
    }
    EXPECT_EQ(h.live_handles(), 3);
    EXPECT_EQ(h.live_bytes(), int64_t(1 + 4096 + 100000));
    for (HostBlock& b : blocks) {
        FreeHostBlock(in, &b);
        EXPECT_EQ(b.bytes, nullptr);
        EXPECT_EQ(b.handle, nullptr);
        FreeHostBlock(in, &b); // an empty block is ignored
    }
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.bad_handle_calls(), 0);

    HostBlock b;
    EXPECT_FALSE(NewHostBlock(in, 0, &b));
    h.FailAllocationNumber(1);
    EXPECT_FALSE(NewHostBlock(in, 10, &b));
    h.SetLockFails(true);
    EXPECT_FALSE(NewHostBlock(in, 10, &b));
    h.SetLockFails(false);
    PF_InData bare{};
    EXPECT_FALSE(NewHostBlock(bare, 10, &b));
    EXPECT_EQ(b.bytes, nullptr);
    EXPECT_EQ(h.live_handles(), 0);
    EXPECT_EQ(h.bad_handle_calls(), 0);
}

TEST_F(ShellBlocks, SuitesComeOnlyFromABasicSuite) {
    const void* s = AcquireSuite(in, kPFParamUtilsSuite, 1);
    EXPECT_NE(s, nullptr);
    ReleaseSuite(in, kPFParamUtilsSuite, 1);
    EXPECT_EQ(h.outstanding_suites(), 0);

    h.SetSuiteEnabled(kPFPathQuerySuite, false);
    EXPECT_EQ(AcquireSuite(in, kPFPathQuerySuite, 1), nullptr);

    h.SetBasicSuiteAvailable(false);
    PF_InData& no_basic = h.in_data();
    EXPECT_EQ(AcquireSuite(no_basic, kPFParamUtilsSuite, 1), nullptr);
    ReleaseSuite(no_basic, kPFParamUtilsSuite, 1); // nothing to ask: no crash, nothing logged
    EXPECT_EQ(h.suite_log().size(), 3u);
}

} // namespace
} // namespace tessel
