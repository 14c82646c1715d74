// Host services the plug-in relies on: the block allocator over host memory handles and suite access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/pf_effect.h"

namespace tessel {

// Allocates n >= 1 zero-filled bytes from a host handle; null when n < 1, when the size overflows, or
// when the host refuses. The handle is kept in a 16-byte header so the block stays 16-byte aligned.
void* NewBlock(const PF_InData& in_data, size_t n);
// The same without the zero fill, for buffers whose every read byte is written first: the bytes hold
// whatever the host left in them.
void* NewUnclearedBlock(const PF_InData& in_data, size_t n);
// Unlocks and disposes of the handle of a block from NewBlock; null is ignored.
void FreeBlock(const PF_InData& in_data, void* block);

// Acquires a suite through the basic suite; null when the input record has none or the host refuses.
const void* AcquireSuite(const PF_InData& in_data, const char* name, int32_t version);
void ReleaseSuite(const PF_InData& in_data, const char* name, int32_t version);

} // namespace tessel
