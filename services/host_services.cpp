/*
 * Hands out host memory to code that cannot take a host handle, and looks up host suites.
 * NewUnclearedBlock asks the host for a handle 16 bytes larger than requested, locks it, writes
 * the handle into those first bytes and returns the address just past them. FreeBlock reads the
 * handle back from that header to unlock and dispose of it, so it must only be given pointers from
 * NewBlock or NewUnclearedBlock. HostBlock keeps the handle beside the bytes and has no header.
 * HostBlockSource wraps the header pair in function pointers whose context is the PF_InData, which
 * must outlive the source.
 */
#include "services/host_services.h"

#include <cstdint>
#include <cstring>

#include "hostapi/pf_suites.h"

namespace tessel {
namespace {

// The handle sits in front of the block. Sixteen bytes rather than the handle's own eight keep the
// block at the alignment the host gives the locked handle, so word-wide mask access stays aligned.
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(PF_Handle) <= kBlockHeader);

} // namespace

void* NewUnclearedBlock(const PF_InData& in_data, size_t n) {
    // A zero size is refused, and so is a size that would overflow once the 16-byte header is
    // added.
    if (n < 1 || n > SIZE_MAX - kBlockHeader) return nullptr;
    const PF_UtilCallbacks* utils = in_data.utils;
    if (!utils || !utils->host_new_handle || !utils->host_lock_handle || !utils->host_dispose_handle) return nullptr;

    PF_Handle handle = utils->host_new_handle(static_cast<uint64_t>(n + kBlockHeader));
    if (!handle) return nullptr;
    // If locking fails, the new handle is disposed of here so a failed call leaks nothing.
    auto* base = static_cast<unsigned char*>(utils->host_lock_handle(handle));
    if (!base) {
        utils->host_dispose_handle(handle);
        return nullptr;
    }
    // memcpy rather than a pointer store, so writing the handle makes no alignment assumption
    // about the locked bytes.
    std::memcpy(base, &handle, sizeof handle);
    return base + kBlockHeader;
}

void* NewBlock(const PF_InData& in_data, size_t n) {
    void* block = NewUnclearedBlock(in_data, n);
    // Only a successful allocation is zeroed; on failure null passes straight through.
    if (block) std::memset(block, 0, n);
    return block;
}

void FreeBlock(const PF_InData& in_data, void* block) {
    if (!block) return;
    const PF_UtilCallbacks* utils = in_data.utils;
    if (!utils) return;
    PF_Handle handle;
    // The handle was stored 16 bytes before the pointer NewUnclearedBlock returned; a pointer from
    // anywhere else would read unrelated bytes here.
    std::memcpy(&handle, static_cast<unsigned char*>(block) - kBlockHeader, sizeof handle);
    if (utils->host_unlock_handle) utils->host_unlock_handle(handle);
    if (utils->host_dispose_handle) utils->host_dispose_handle(handle);
}

bool NewHostBlock(const PF_InData& in_data, size_t n, HostBlock* block) {
    *block = HostBlock{};
    const PF_UtilCallbacks* utils = in_data.utils;
    if (n < 1 || !utils || !utils->host_new_handle || !utils->host_lock_handle || !utils->host_dispose_handle) {
        return false;
    }
    PF_Handle handle = utils->host_new_handle(static_cast<uint64_t>(n));
    if (!handle) return false;
    auto* bytes = static_cast<uint8_t*>(utils->host_lock_handle(handle));
    if (!bytes) {
        utils->host_dispose_handle(handle);
        return false;
    }
    block->handle = handle;
    block->bytes = bytes;
    return true;
}

void FreeHostBlock(const PF_InData& in_data, HostBlock* block) {
    const PF_UtilCallbacks* utils = in_data.utils;
    // A block that was never filled, or was already freed, has a null handle and is only reset.
    if (block->handle && utils) {
        if (utils->host_unlock_handle) utils->host_unlock_handle(block->handle);
        if (utils->host_dispose_handle) utils->host_dispose_handle(block->handle);
    }
    *block = HostBlock{};
}

BlockSource HostBlockSource(const PF_InData* in_data) {
    BlockSource source;
    // Captureless lambdas convert to plain function pointers; the context carries the PF_InData
    // they need.
    source.obtain = [](void* context, size_t bytes) {
        return NewUnclearedBlock(*static_cast<const PF_InData*>(context), bytes);
    };
    source.give_back = [](void* context, void* block) { FreeBlock(*static_cast<const PF_InData*>(context), block); };
    source.context = const_cast<PF_InData*>(in_data);
    return source;
}

const void* AcquireSuite(const PF_InData& in_data, const char* name, int32_t version) {
    const void* suite = nullptr;
    if (in_data.pica_basicP && in_data.pica_basicP->AcquireSuite) {
        // A failed acquire leaves the result null, so callers test only for null.
        if (in_data.pica_basicP->AcquireSuite(name, version, &suite) != PF_Err_NONE) suite = nullptr;
    }
    return suite;
}

void ReleaseSuite(const PF_InData& in_data, const char* name, int32_t version) {
    if (in_data.pica_basicP && in_data.pica_basicP->ReleaseSuite) in_data.pica_basicP->ReleaseSuite(name, version);
}

} // namespace tessel
