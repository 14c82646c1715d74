/*
 * Checks two scratch-memory helpers against plain references. ClearScratch must leave exactly the
 * requested width by height of zeros in a world, whether the host's fill works, fails without
 * writing, or is absent, and must never write the pixel past the width in each row. StreamBytes,
 * followed by FinishStreamedBytes, must match memmove or memset byte for byte at any offset and
 * length.
 */
#include "render/world_views.h"

#include <gtest/gtest.h>

#include <cstring>

#include "composite/composite_fixtures.h"

namespace tessel {
namespace {

TEST(RenderClearScratch, LeavesZerosWhateverTheHostDoes) {
    const struct {
        const char* what;
        bool has_fill;
        PF_Err result;
        bool writes;
        int32_t calls;
    } cases[] = {
        {"host fill works", true, PF_Err_NONE, true, 1},
        {"host fill fails without writing", true, PF_Err_OUT_OF_MEMORY, false, 1},
        {"host fill missing", false, PF_Err_NONE, false, 0},
    };
    // Each case builds a fresh FakeHost, so fill_calls counts only this one clear. In the failing
    // case the host reports out of memory and writes nothing, so any zeros seen afterwards cannot
    // have come from the host.
    for (const auto& c : cases) {
        testing::FakeHost host;
        if (!c.has_fill) host.utils.fill = nullptr;
        host.fill_result = c.result;
        host.fill_writes = c.writes;
        testing::TestWorld<Pixel8> w(5, 4, 2, Pixel8{9, 9, 9, 9});
        ClearScratch(host.in_data, &w.world, 5, 4, false);
        EXPECT_EQ(host.fill_calls, c.calls) << c.what;
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 5; ++x) EXPECT_TRUE(w.At(x, y) == Pixel8{}) << c.what;
            // Column 5 lies past the cleared width of 5; it must still hold the nines the world
            // was filled with.
            EXPECT_TRUE(w.At(5, y) == (Pixel8{9, 9, 9, 9})) << c.what << ": row padding written";
        }
    }
    testing::FakeHost host;
    testing::TestWorld<Pixel16> deep(3, 3, 1, Pixel16{7, 7, 7, 7});
    // A 16-bit world is cleared without any call to the host fill, since fill_calls stays 0.
    ClearScratch(host.in_data, &deep.world, 3, 3, true);
    EXPECT_EQ(host.fill_calls, 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(deep.At(x, y) == Pixel16{});
        EXPECT_TRUE(deep.At(3, y) == (Pixel16{7, 7, 7, 7}));
    }
}

// Streamed bytes are what memmove or memset writes, wherever the range starts and however long it is
// (ends before, inside and after the aligned lanes), and nothing beside the range is touched.
TEST(RenderStreamBytes, WritesTheRangeAsMemmoveOrMemset) {
    const struct {
        size_t offset, len;
    } cases[] = {{0, 0}, {3, 0}, {0, 16}, {0, 64}, {1, 15}, {5, 7}, {15, 17}, {7, 100}, {9, 48}, {16, 33}};
    for (const auto& c : cases) {
        for (const bool copy : {true, false}) {
            alignas(16) uint8_t src[160], got[160], want[160];
            // Since 7 is odd, i * 7 + 3 gives 160 distinct bytes, so a copy from the wrong place
            // or shifted by one byte cannot match.
            for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
            // Both buffers start as 0xA5, so any byte written outside [offset, offset + len) makes
            // got differ from want.
            std::memset(got, 0xA5, sizeof got);
            std::memset(want, 0xA5, sizeof want);
            if (copy) std::memmove(want + c.offset, src + 2, c.len);
            else std::memset(want + c.offset, 0, c.len);
            // The source starts at src + 2, two bytes off the 16-byte alignment, so source and
            // destination alignment differ.
            StreamBytes(got + c.offset, copy ? src + 2 : nullptr, c.len);
            FinishStreamedBytes();
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "offset " << c.offset << " len " << c.len << " copy " << copy;
        }
    }
}

} // namespace
} // namespace tessel
