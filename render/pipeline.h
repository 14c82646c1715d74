// The render call: from parameter values and the input layer to the finished output frame.
#pragma once

#include "hostapi/pf_effect.h"

namespace tessel {

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output);

} // namespace tessel
