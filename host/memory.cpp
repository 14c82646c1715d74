// Memory handles: counted, optionally refused (a budget of live bytes, or the n-th allocation).
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/host_state.h"
#include "host/platform.h"

namespace tessel::host {
namespace {

// A request above this is refused outright, as a host would refuse one it could never satisfy.
constexpr uint64_t kLargestHandle = uint64_t{1} << 40;

// Large blocks are recycled, as a host's memory manager keeps its pool: frame-sized buffers come and
// go with every render, and handing fresh pages to each of them would cost more than the render.
// A recycled block holds whatever its last user left in it, which is as much garbage as the pattern
// of a fresh block.
constexpr uint64_t kRecycleFrom = uint64_t{1} << 20;
constexpr uint64_t kRecycleCap = uint64_t{1} << 30;
constexpr uint64_t kLargePage = uint64_t{2} << 20;

// A pooled block remembers the instance that released it, and goes back to that instance first: a
// render asks for its blocks in the same order every frame, and each block then serves the same plane
// again, over the rows it already has resident. Handed to another instance (workers of one process
// share the pool), a block would serve other planes with other rows touched, and fault in fresh pages
// for them frame after frame until every block held the union of every plane's rows.
struct FreeBlock {
    unsigned char* memory = nullptr;
    uintptr_t last_owner = 0; // the releasing instance's state, as a number: it may be gone since
};

struct BlockPool {
    std::mutex lock;
    std::multimap<uint64_t, FreeBlock> free_blocks; // by rounded size, or mapped size when mapped; oldest first
    uint64_t pooled_bytes = 0;
};

BlockPool& Pool() {
    static auto* pool = new BlockPool; // never destroyed: handles may be released at exit
    return *pool;
}

// Blocks of kRecycleFrom and more are regions of whole 2 MiB pages of their own, mapped outside the
// heap on large pages (MapPages), except under the address sanitizer, which must see their ends.
bool MapsBlock(uint64_t rounded) { return kPoolLargeMemory && rounded >= kRecycleFrom; }

uint64_t MappedSize(uint64_t rounded) { return (rounded + kLargePage - 1) / kLargePage * kLargePage; }

unsigned char* TakeBlock(uint64_t rounded, bool mark, const Host::State* owner) {
    if (rounded >= kRecycleFrom) {
        const uint64_t key = MapsBlock(rounded) ? MappedSize(rounded) : rounded;
        BlockPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        // The oldest block this instance released, else the oldest of the size.
        const auto [first, end] = pool.free_blocks.equal_range(key);
        auto it = first;
        while (it != end && it->second.last_owner != reinterpret_cast<uintptr_t>(owner)) ++it;
        if (it == end) it = first;
        if (it != end) {
            unsigned char* memory = it->second.memory;
            pool.free_blocks.erase(it);
            pool.pooled_bytes -= key;
            return memory;
        }
    }
    // A large block (a mask plane is as large as the frame at eight times its resolution) is touched
    // only over the rows the figure reaches, a contiguous stretch of it: on large pages that stretch
    // costs a page fault per 2 MiB instead of one per 4 KiB (on a virtual machine each fault is dear,
    // and a first render faulted in thousands), and what becomes resident beyond it is at most a
    // large page at either end. Smaller blocks come from the heap.
    unsigned char* memory = MapsBlock(rounded) ? static_cast<unsigned char*>(MapPages(MappedSize(rounded)))
                                               : static_cast<unsigned char*>(AllocateAligned(16, rounded));
    // A fresh handle holds garbage on a real host; a recognisable pattern shows reads of it.
    if (memory && mark) std::memset(memory, 0xCB, rounded);
    return memory;
}

void GiveBlock(unsigned char* memory, uint64_t size, const Host::State* owner) {
    const uint64_t rounded = size == 0 ? 16 : (size + 15) / 16 * 16;
    const uint64_t key = MapsBlock(rounded) ? MappedSize(rounded) : rounded;
    if (rounded >= kRecycleFrom) {
        BlockPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.pooled_bytes + key <= kRecycleCap) {
            pool.free_blocks.emplace(key, FreeBlock{memory, reinterpret_cast<uintptr_t>(owner)});
            pool.pooled_bytes += key;
            return;
        }
    }
    if (MapsBlock(rounded))
        UnmapPages(memory, MappedSize(rounded));
    else
        FreeAligned(memory);
}

PF_Handle NewHandle(uint64_t size) {
    Host::State* s = CurrentState();
    if (!s) return nullptr;
    if (!s->AllowAllocation(size) || size > kLargestHandle) return nullptr;
    const uint64_t rounded = size == 0 ? 16 : (size + 15) / 16 * 16;
    unsigned char* memory = TakeBlock(rounded, s->mark_fresh_memory, s);
    if (!memory) return nullptr;
    auto* rec = new HandleRecord;
    rec->owner = s;
    rec->size = size;
    rec->memory = memory;
    s->handles.insert(rec);
    s->live_bytes += static_cast<int64_t>(size);
    return rec;
}

// Looks the handle up among the current host's live handles.
HandleRecord* Live(PF_Handle h) {
    Host::State* s = CurrentState();
    if (!s) return nullptr;
    auto* rec = static_cast<HandleRecord*>(h);
    if (s->handles.count(rec) == 0) {
        ++s->bad_handle_calls;
        return nullptr;
    }
    return rec;
}

void* LockHandle(PF_Handle h) {
    HandleRecord* rec = Live(h);
    if (!rec || rec->owner->lock_fails) return nullptr;
    ++rec->lock_count;
    return rec->memory;
}

void UnlockHandle(PF_Handle h) {
    HandleRecord* rec = Live(h);
    if (rec && rec->lock_count > 0) --rec->lock_count;
}

void DisposeHandle(PF_Handle h) {
    HandleRecord* rec = Live(h);
    if (!rec) return;
    Host::State* s = rec->owner;
    s->handles.erase(rec);
    s->live_bytes -= static_cast<int64_t>(rec->size);
    GiveBlock(rec->memory, rec->size, s);
    rec->magic = 0;
    delete rec;
}

} // namespace

bool Host::State::AllowAllocation(uint64_t bytes) {
    ++allocations;
    if (fail_at != 0 && allocations == fail_at) return false;
    if (budget >= 0 && static_cast<uint64_t>(live_bytes) + bytes > static_cast<uint64_t>(budget)) return false;
    return true;
}

void InstallMemoryCallbacks(PF_UtilCallbacks& utils) {
    utils.host_new_handle = NewHandle;
    utils.host_lock_handle = LockHandle;
    utils.host_unlock_handle = UnlockHandle;
    utils.host_dispose_handle = DisposeHandle;
}

void ReleaseAllMemory(Host::State& s) {
    for (HandleRecord* rec : s.handles) {
        GiveBlock(rec->memory, rec->size, &s);
        delete rec;
    }
    s.handles.clear();
    s.live_bytes = 0;
}

} // namespace tessel::host
