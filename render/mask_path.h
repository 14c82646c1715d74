// Mask path input: the outline of the mask chosen in "Figure Path", read through the host's path
// suites, as a ShapePath of cubic Bezier segments in supersampled device units.
#pragma once

#include <cstdint>

#include "geometry/shape_path.h"
#include "hostapi/pf_effect.h"

namespace tessel {

// Storage of a mask outline, allocated from host memory when the mask needs more room than the
// standard figures' fixed storage.
struct MaskPathBuffer {
    void* block = nullptr; // block allocator address, null when none
};

// Reads the mask. Sets *in_use when the host handed out an outline (then `path` is the figure, even
// when empty). `path` is always set to a view over usable storage: `fixed` with count 0 when the mask
// is not in use, so the standard figure can be built into it. Returns PF_Err_OUT_OF_MEMORY when the
// outline's storage cannot be allocated (after checking the outline in and releasing the suites).
// `fixed` is the standard-figure storage used when the outline fits; larger outlines get storage in
// *buffer, which the caller frees with FreeMaskPath (harmless when nothing was allocated). The caller
// gives the DevicePath room for path.count points.
PF_Err ReadMaskPath(const PF_InData& in_data, uint32_t mask_id, int32_t s, ShapePathStorage* fixed,
                    MaskPathBuffer* buffer, ShapePath* path, bool* in_use);
void FreeMaskPath(const PF_InData& in_data, MaskPathBuffer* buffer);

} // namespace tessel
