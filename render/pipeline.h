// The render call: from parameter values and the input layer to the finished output frame.
//
// Render geometry of one call: W x H from the input layer, the pixel depth from the output frame's
// deep flag, s = 8 at high quality (else 1), mask rows of R = ((s*W + 15) / 16) * 2 bytes and mask
// planes of s*R*H bytes, all sizes in 64-bit. The render region and the two reference boxes of the
// compositor (FrameBox, ExtrusionBox) are computed by the helpers below, which the pipeline calls at
// the start of every pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/pf_effect.h"

namespace tessel {

struct RenderSettings;

// The render region in supersampled pixels: the canvas widened by the extrusion, the outline and the
// shadow offset. 64-bit, since s*W plus offsets may leave the 32-bit range.
struct RenderRegion {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// A reference rectangle of the fill gradients, in output pixels.
struct ReferenceBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

RenderRegion ComputeRenderRegion(const RenderSettings& rs, int32_t W, int32_t H);
// left/s, top/s, right/s + 1, bottom/s + 1.
ReferenceBox ExtrusionBoxOf(const RenderRegion& region, int32_t s);
// 0, 0, W + 1, H + 1.
ReferenceBox FrameBoxOf(int32_t W, int32_t H);

// Mask row bytes and plane size for s*W x s*H one-bit pixels. False when a mask of that size cannot be
// described (a side above the 32-bit range, or a plane beyond what memory can address): the render
// then reports out-of-memory.
bool MaskPlaneSize(int32_t s, int32_t W, int32_t H, int64_t* row_bytes, size_t* plane_bytes);

// The render command. Returns 0, the host's error of the base-image copy, or out-of-memory (4) when a
// buffer, mask or scratch world cannot be had (everything released, the base image in the output).
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output);

} // namespace tessel
