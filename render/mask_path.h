// Mask path input: the vertices of the mask chosen in "Figure Path", read through the host's path
// suites and handed to geometry, which lays them out as a ShapePath of cubic Bezier segments in
// supersampled device units.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "geometry/shape_path.h"
#include "hostapi/pf_effect.h"

namespace tessel {

// Reads the mask. Sets *in_use when the host handed out an outline (then `path` is the figure, even
// when empty). `path` is always set to a view over usable storage: `fixed` with count 0 when the mask
// is not in use, so the standard figure can be built into it. The vertices, and the figure's storage
// when it needs more room than `fixed` holds, come from the arena (released with it). Returns
// PF_Err_OUT_OF_MEMORY when they cannot be had (after checking the outline in and releasing the
// suites). The caller gives the DevicePath room for path.count points.
PF_Err ReadMaskPath(const PF_InData& in_data, uint32_t mask_id, int32_t s, Arena* arena, ShapePathStorage* fixed,
                    ShapePath* path, bool* in_use);

} // namespace tessel
