// An arena over the C library's heap for tests and benchmarks that call the stages directly (the
// plug-in's own arena is over the host's memory handles). It can refuse its n-th block, and it counts
// the blocks it holds, so a test can see that a stage gives everything back.
#pragma once

#include <cstdint>
#include <new>

#include "core/arena.h"

namespace tessel::testing {

struct HeapArena {
    Arena arena;
    int64_t obtained = 0;    // blocks handed out so far
    int64_t refuse_at = 0;   // the block number (1-based) to refuse; 0 refuses none
    int64_t held = 0;        // blocks handed out and not given back

    HeapArena() {
        BlockSource source;
        source.obtain = [](void* context, size_t bytes) -> void* {
            auto* self = static_cast<HeapArena*>(context);
            if (++self->obtained == self->refuse_at) return nullptr;
            void* p = ::operator new(bytes, std::align_val_t{kArenaAlign}, std::nothrow);
            if (p != nullptr) ++self->held;
            return p;
        };
        source.give_back = [](void* context, void* block) {
            --static_cast<HeapArena*>(context)->held;
            ::operator delete(block, std::align_val_t{kArenaAlign});
        };
        source.context = this;
        arena = MakeArena(source);
    }
    ~HeapArena() { ReleaseArena(&arena); }
    HeapArena(const HeapArena&) = delete;
    HeapArena& operator=(const HeapArena&) = delete;

    Arena* get() { return &arena; }
    operator Arena*() { return &arena; }
};

} // namespace tessel::testing

namespace tessel::testing {

// One arena for the whole test run, for paths and flattenings the tests build themselves (the stages
// give back what they take).
inline Arena* TestArena() {
    static HeapArena arena;
    return arena.get();
}

} // namespace tessel::testing
