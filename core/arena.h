// Arena: the working memory of one render call (edge lists, flattened paths, sweep planes, scratch),
// carved from blocks a BlockSource hands out. The render's BlockSource is the host's memory handles
// (services/host_arena.h), so every byte a render uses is the host's, a host budget bounds it, and a
// refused block is an error the stages pass up instead of an end of the process.
//
// Small requests are carved from chunks of kArenaChunkBytes by moving a pointer; a request of
// kArenaLargeBytes or more (Arena::large_bytes) gets a block of its own, which can go back to the source at once (an array
// that grows, a sweep plane that is replaced). A mark and a rewind give back everything obtained after
// the mark (chunks stay for reuse); ReleaseArena gives every block back. Everything handed out is
// 16-byte aligned.
//
// Arrays over the arena (ArenaArray) hold trivially copyable items, grow in place when they are the
// newest carve, and report a refused block as false from push_back and reserve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/errors.h"

namespace tessel {

// Where an arena's blocks come from: `obtain` returns an uncleared, 16-byte aligned block of at least
// `bytes` bytes, or null when refused; `give_back` returns a block from `obtain`.
struct BlockSource {
    void* (*obtain)(void* context, size_t bytes) = nullptr;
    void (*give_back)(void* context, void* block) = nullptr;
    void* context = nullptr;
};

// Bytes a chunk offers for carving; requests of kArenaLargeBytes or more get blocks of their own, so a
// chunk is never left for want of room by one large request, and a small render takes one chunk.
inline constexpr size_t kArenaChunkBytes = size_t{64} << 10;
inline constexpr size_t kArenaLargeBytes = size_t{16} << 10;
inline constexpr size_t kArenaAlign = 16;

struct ArenaChunk;
struct ArenaLarge;

struct Arena {
    BlockSource source;
    ArenaChunk* first = nullptr;   // chunks in the order they were first used
    ArenaChunk* current = nullptr; // the chunk being carved; the chunks after it are free
    unsigned char* next = nullptr; // the current chunk's free bytes [next, end)
    unsigned char* end = nullptr;
    ArenaLarge* large = nullptr;   // blocks of their own, newest first
    uint64_t large_serial = 0;     // serial number the next block of its own gets
    int64_t blocks_held = 0;       // blocks obtained from the source and not given back
    bool refused = false;          // the source refused a block at least once
    // Requests of this many bytes or more get blocks of their own (at most kArenaLargeBytes). Tests
    // set 1, so that every request is a block the source can refuse.
    size_t large_bytes = kArenaLargeBytes;
};

// The arena's state at one moment; RewindArena gives back what was carved after it.
struct ArenaMark {
    ArenaChunk* chunk = nullptr;
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
    uint64_t large_serial = 0;
};

Arena MakeArena(const BlockSource& source);

// `bytes` bytes, 16-byte aligned and uncleared; null when the source refuses (or for 0 bytes).
void* ArenaAllocate(Arena* arena, size_t bytes);

// Gives back `bytes` bytes at p from ArenaAllocate: a block of its own goes back to the source, the
// newest carve is uncarved, anything else waits for the rewind or release that covers it.
void ArenaGiveBack(Arena* arena, void* p, size_t bytes);

// Moves the block at p (`used` of its `bytes` bytes in use) to one of at least `new_bytes` bytes: in
// place when it is the newest carve and its chunk has room, else by copying. Null when refused (p is
// then untouched).
void* ArenaGrow(Arena* arena, void* p, size_t used, size_t bytes, size_t new_bytes);

ArenaMark MarkArena(const Arena& arena);
void RewindArena(Arena* arena, const ArenaMark& mark);

// Gives every block back to the source; the arena is then empty and can be used again.
void ReleaseArena(Arena* arena);

// Rewinds the arena to where it was when the scope began, at the end of the scope.
struct ArenaScope {
    Arena* arena;
    ArenaMark mark;
    explicit ArenaScope(Arena* a) : arena(a), mark(MarkArena(*a)) {}
    ~ArenaScope() { RewindArena(arena, mark); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
};

// A growable array in the arena, for trivially copyable items. Its storage lives until the arena is
// rewound past it or released; `clear` keeps the storage.
template <typename T>
struct ArenaArray {
    static_assert(std::is_trivially_copyable_v<T>, "ArenaArray holds plain records");
    static_assert(alignof(T) <= kArenaAlign);

    Arena* arena = nullptr;
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    ArenaArray() = default;
    explicit ArenaArray(Arena* a) : arena(a) {}

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T* data() { return items; }
    const T* data() const { return items; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    T& front() { return items[0]; }
    const T& front() const { return items[0]; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }
    void clear() { count = 0; }
    void pop_back() { --count; }
    // Drops the items from i on.
    void truncate(size_t n) {
        if (n < count) count = n;
    }
    void erase_at(size_t i) {
        std::memmove(static_cast<void*>(items + i), items + i + 1, (count - i - 1) * sizeof(T));
        --count;
    }

    // Room for n items; false when the arena refuses.
    [[nodiscard]] bool reserve(size_t n) {
        if (n <= capacity) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        void* p = items == nullptr ? ArenaAllocate(arena, n * sizeof(T))
                                   : ArenaGrow(arena, items, count * sizeof(T), capacity * sizeof(T), n * sizeof(T));
        if (p == nullptr) return false;
        items = static_cast<T*>(p);
        capacity = n;
        return true;
    }
    [[nodiscard]] bool push_back(const T& v) {
        if (count == capacity && !reserve(capacity < 8 ? 8 : (capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2)))
            return false;
        items[count++] = v;
        return true;
    }
    // Appends the n items at p.
    [[nodiscard]] bool append(const T* p, size_t n) {
        if (n == 0) return true;
        if (count + n > capacity && !reserve(count + n > capacity * 2 ? count + n : capacity * 2)) return false;
        std::memcpy(static_cast<void*>(items + count), p, n * sizeof(T));
        count += n;
        return true;
    }
    // Gives the storage back (as ArenaGiveBack does) and empties the array.
    void release() {
        if (items != nullptr) ArenaGiveBack(arena, items, capacity * sizeof(T));
        items = nullptr;
        count = capacity = 0;
    }
};

} // namespace tessel
