#include "render/world_views.h"

#include <gtest/gtest.h>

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
            EXPECT_TRUE(w.At(5, y) == (Pixel8{9, 9, 9, 9})) << c.what << ": row padding written";
        }
    }
    testing::FakeHost host;
    testing::TestWorld<Pixel16> deep(3, 3, 1, Pixel16{7, 7, 7, 7});
    ClearScratch(host.in_data, &deep.world, 3, 3, true);
    EXPECT_EQ(host.fill_calls, 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(deep.At(x, y) == Pixel16{});
        EXPECT_TRUE(deep.At(3, y) == (Pixel16{7, 7, 7, 7}));
    }
}

} // namespace
} // namespace tessel
