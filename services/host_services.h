// Host services the plug-in relies on: the block allocator over host memory handles and suite access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/arena.h"
#include "core/errors.h"
#include "hostapi/pf_effect.h"

namespace tessel {

static_assert(kErrNone == PF_Err_NONE && kErrOutOfMemory == PF_Err_OUT_OF_MEMORY &&
                  kErrInvalidCallback == PF_Err_INVALID_CALLBACK,
              "the stages' error codes are the host's");

// Allocates n >= 1 zero-filled bytes from a host handle; null when n < 1, when the size overflows, or
// when the host refuses. The handle is kept in a 16-byte header so the block stays 16-byte aligned.
void* NewBlock(const PF_InData& in_data, size_t n);
// The same without the zero fill, for buffers whose every read byte is written first: the bytes hold
// whatever the host left in them.
void* NewUnclearedBlock(const PF_InData& in_data, size_t n);
// Unlocks and disposes of the handle of a block from NewBlock; null is ignored.
void FreeBlock(const PF_InData& in_data, void* block);

// A block whose handle the caller keeps, so that nothing is written into the block itself: a mask plane
// is as large as the frame at eight times its resolution, touched only over the rows a figure reaches,
// and a header at its start would make its first memory page resident (on large pages, 2 MiB of memory
// the system clears) for sixteen bytes.
struct HostBlock {
    PF_Handle handle = nullptr;
    uint8_t* bytes = nullptr; // at the alignment the host gives a locked handle
};
// Allocates n >= 1 bytes, not cleared, into `*block`; false (and an empty block) when n < 1 or the host
// refuses.
bool NewHostBlock(const PF_InData& in_data, size_t n, HostBlock* block);
// Unlocks and disposes of the block's handle; an empty block is ignored. The block is empty afterwards.
void FreeHostBlock(const PF_InData& in_data, HostBlock* block);

// Blocks from NewUnclearedBlock and back through FreeBlock: the source of a render call's arena. The
// input record must outlive every arena over it.
BlockSource HostBlockSource(const PF_InData* in_data);

// Acquires a suite through the basic suite; null when the input record has none or the host refuses.
const void* AcquireSuite(const PF_InData& in_data, const char* name, int32_t version);
void ReleaseSuite(const PF_InData& in_data, const char* name, int32_t version);

} // namespace tessel
