// The host's worlds as the stages see them: views of their pixels, a texture layer bound to the
// host's area sampler, and the clearing of a scratch world through the host's fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "composite/scratch_box.h"
#include "core/image.h"
#include "core/sampler.h"
#include "core/settings.h"
#include "hostapi/pf_effect.h"

namespace tessel {

// The pixels of a world (its data field), its size, row bytes and depth (16 when its deep flag is set).
ImageView ViewOfWorld(const PF_EffectWorld* world);

// A texture layer bound to the host's area sampler: `texture` samples `world` through the sampling
// callbacks of `in_data` at the texture's depth. The record must stay in place while `texture` is used.
struct HostTexture {
    const PF_InData* in_data = nullptr;
    PF_SampPB samp = {}; // zeroed, `src` the world; the radii and area are set at each sample
    Texture texture;
};
void BindHostTexture(const PF_InData& in_data, PF_EffectWorld* world, HostTexture* binding);

// Clears a scratch world to transparent black over W x H, or over the part of it inside `box` when one
// is given (host fill for 8-bit, checked; written directly when the host's fill fails and for 16-bit).
void ClearScratch(const PF_InData& in_data, PF_EffectWorld* world, int32_t W, int32_t H, bool deep,
                  const ScratchBox* box = nullptr);

// Bytes [0, len) from `src` (null: zeros) into `dst` with stores that bypass the caches where the
// processor has them (else as memmove or memset), for pixels that nothing reads again soon; the two
// ranges may be one and the same but must not otherwise overlap. FinishStreamedBytes orders such
// stores before any store after it.
void StreamBytes(uint8_t* dst, const uint8_t* src, size_t len);
void FinishStreamedBytes();

} // namespace tessel
