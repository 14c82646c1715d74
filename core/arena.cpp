#include "core/arena.h"

namespace tessel {

// A chunk's header at the front of its block; the carving space follows it.
struct ArenaChunk {
    ArenaChunk* next;
    size_t bytes; // carving space
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint32_t padding[2]; // 32-bit builds: the header stays a multiple of kArenaAlign
#endif
};

// The header in front of a block of its own, in a list newest first.
struct ArenaLarge {
    ArenaLarge* newer;
    ArenaLarge* older;
    uint64_t serial;
    uint64_t unused;
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint32_t padding[2]; // 32-bit builds: the header stays a multiple of kArenaAlign
#endif
};

namespace {

static_assert(sizeof(ArenaChunk) % kArenaAlign == 0 && sizeof(ArenaLarge) % kArenaAlign == 0,
              "headers keep the space behind them aligned");

unsigned char* ChunkStart(ArenaChunk* c) { return reinterpret_cast<unsigned char*>(c) + sizeof(ArenaChunk); }

size_t RoundUp(size_t bytes) { return (bytes + (kArenaAlign - 1)) & ~(kArenaAlign - 1); }

void* Obtain(Arena* a, size_t bytes) {
    void* block = a->source.obtain ? a->source.obtain(a->source.context, bytes) : nullptr;
    if (block == nullptr) {
        a->refused = true;
        return nullptr;
    }
    ++a->blocks_held;
    return block;
}

void GiveBackBlock(Arena* a, void* block) {
    a->source.give_back(a->source.context, block);
    --a->blocks_held;
}

void* AllocateLarge(Arena* a, size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(ArenaLarge)) {
        a->refused = true;
        return nullptr;
    }
    auto* h = static_cast<ArenaLarge*>(Obtain(a, sizeof(ArenaLarge) + bytes));
    if (h == nullptr) return nullptr;
    h->newer = nullptr;
    h->older = a->large;
    h->serial = a->large_serial++;
    h->unused = 0;
    if (a->large != nullptr) a->large->newer = h;
    a->large = h;
    return reinterpret_cast<unsigned char*>(h) + sizeof(ArenaLarge);
}

void FreeLarge(Arena* a, void* p) {
    auto* h = reinterpret_cast<ArenaLarge*>(static_cast<unsigned char*>(p) - sizeof(ArenaLarge));
    if (h->newer != nullptr) h->newer->older = h->older;
    else a->large = h->older;
    if (h->older != nullptr) h->older->newer = h->newer;
    GiveBackBlock(a, h);
}

// Carves `bytes` (a multiple of the alignment, below the arena's large_bytes) from the current chunk, moving
// on to the next free chunk, or a new one, when it is full.
void* Carve(Arena* a, size_t bytes) {
    if (static_cast<size_t>(a->end - a->next) < bytes) {
        ArenaChunk* c = a->current != nullptr ? a->current->next : a->first;
        if (c == nullptr) {
            c = static_cast<ArenaChunk*>(Obtain(a, sizeof(ArenaChunk) + kArenaChunkBytes));
            if (c == nullptr) return nullptr;
            c->bytes = kArenaChunkBytes;
            c->next = nullptr;
            if (a->current != nullptr) a->current->next = c;
            else a->first = c;
        }
        a->current = c;
        a->next = ChunkStart(c);
        a->end = a->next + c->bytes;
    }
    void* p = a->next;
    a->next += bytes;
    return p;
}

} // namespace

Arena MakeArena(const BlockSource& source) {
    Arena a;
    a.source = source;
    return a;
}

void* ArenaAllocate(Arena* arena, size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes >= arena->large_bytes) return AllocateLarge(arena, bytes);
    return Carve(arena, RoundUp(bytes));
}

void ArenaGiveBack(Arena* arena, void* p, size_t bytes) {
    if (p == nullptr || bytes == 0) return;
    if (bytes >= arena->large_bytes) {
        FreeLarge(arena, p);
        return;
    }
    auto* q = static_cast<unsigned char*>(p);
    if (q + RoundUp(bytes) == arena->next) arena->next = q;
}

void* ArenaGrow(Arena* arena, void* p, size_t used, size_t bytes, size_t new_bytes) {
    if (new_bytes <= bytes) return p;
    auto* q = static_cast<unsigned char*>(p);
    // The newest carve grows where it is while it stays a carve and its chunk has room.
    if (new_bytes < arena->large_bytes && q + RoundUp(bytes) == arena->next &&
        static_cast<size_t>(arena->end - q) >= RoundUp(new_bytes)) {
        arena->next = q + RoundUp(new_bytes);
        return p;
    }
    void* moved = ArenaAllocate(arena, new_bytes);
    if (moved == nullptr) return nullptr;
    if (used > 0) std::memcpy(moved, p, used);
    ArenaGiveBack(arena, p, bytes);
    return moved;
}

ArenaMark MarkArena(const Arena& arena) {
    return ArenaMark{arena.current, arena.next, arena.end, arena.large_serial};
}

void RewindArena(Arena* arena, const ArenaMark& mark) {
    while (arena->large != nullptr && arena->large->serial >= mark.large_serial) FreeLarge(arena, arena->large + 1);
    arena->current = mark.chunk;
    arena->next = mark.next;
    arena->end = mark.end;
}

void ReleaseArena(Arena* arena) {
    while (arena->large != nullptr) FreeLarge(arena, arena->large + 1);
    for (ArenaChunk* c = arena->first; c != nullptr;) {
        ArenaChunk* next = c->next;
        GiveBackBlock(arena, c);
        c = next;
    }
    arena->first = arena->current = nullptr;
    arena->next = arena->end = nullptr;
}

} // namespace tessel
