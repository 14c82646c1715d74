#include "core/arena.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/heap_arena.h"

namespace tessel {
namespace {

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kArenaAlign == 0; }

// Small requests share one chunk, aligned; the newest carve grows in place; a large request takes a
// block of its own that goes back at once when given back.
TEST(CoreArena, CarvesChunksAndGivesLargeBlocksBack) {
    testing::HeapArena heap;
    Arena* a = heap;
    void* p = ArenaAllocate(a, 3);
    void* q = ArenaAllocate(a, 40);
    ASSERT_TRUE(p && q);
    EXPECT_TRUE(Aligned(p) && Aligned(q));
    EXPECT_EQ(static_cast<char*>(q) - static_cast<char*>(p), 16);
    EXPECT_EQ(heap.held, 1);
    EXPECT_EQ(ArenaGrow(a, q, 40, 40, 400), q);
    void* big = ArenaAllocate(a, kArenaLargeBytes);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(Aligned(big));
    EXPECT_EQ(heap.held, 2);
    ArenaGiveBack(a, big, kArenaLargeBytes);
    EXPECT_EQ(heap.held, 1);
    ReleaseArena(a);
    EXPECT_EQ(heap.held, 0);
}

// A rewind gives back what came after the mark (blocks of their own to the source, chunks for reuse).
TEST(CoreArena, RewindGivesBackWhatCameAfterTheMark) {
    testing::HeapArena heap;
    Arena* a = heap;
    ASSERT_NE(ArenaAllocate(a, 100), nullptr);
    {
        const ArenaScope scope(a);
        for (int i = 0; i < 20; ++i) ASSERT_NE(ArenaAllocate(a, kArenaLargeBytes - 16), nullptr); // fills chunks
        ASSERT_NE(ArenaAllocate(a, 5 * kArenaLargeBytes), nullptr);
        EXPECT_GT(heap.held, 3);
    }
    const int64_t chunks = heap.held;
    EXPECT_EQ(heap.obtained - chunks, 1); // the large block went back, the chunks stay
    for (int i = 0; i < 20; ++i) ASSERT_NE(ArenaAllocate(a, kArenaLargeBytes - 16), nullptr);
    EXPECT_EQ(heap.held, chunks); // reused
}

// Arrays: a refused block leaves the array as it was and says so; growth keeps the items.
TEST(CoreArena, ArrayGrowsAndReportsRefusal) {
    testing::HeapArena heap;
    heap.arena.large_bytes = 1;
    ArenaArray<int64_t> v(heap);
    for (int64_t i = 0; i < 1000; ++i) ASSERT_TRUE(v.push_back(i));
    for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], i);
    EXPECT_EQ(heap.held, 1); // each growth gave the old block back
    heap.refuse_at = heap.obtained + 1;
    const size_t capacity = v.capacity;
    while (v.size() < capacity) ASSERT_TRUE(v.push_back(7));
    EXPECT_FALSE(v.push_back(8));
    EXPECT_EQ(v.size(), capacity);
    EXPECT_EQ(v[999], 999);
    EXPECT_TRUE(heap.arena.refused);
    v.release();
    EXPECT_EQ(heap.held, 0);
}

} // namespace
} // namespace tessel
