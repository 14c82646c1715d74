// Parameter supervision: greys out and relabels controls as the figure, style and fills change.
#pragma once

#include <cstdint>

#include "hostapi/pf_effect.h"

namespace tessel {

// Runs the rules for a changed parameter index; always returns 0.
PF_Err Supervise(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                 int32_t index);

} // namespace tessel
