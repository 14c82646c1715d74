// The Info strip: the custom control of parameter 1 (logo, help button, title and credit line).
#pragma once

#include "hostapi/pf_events.h"

namespace tessel {

void InfoStripDraw(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                   PF_EventExtra* event);
void InfoStripClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                    PF_EventExtra* event);
void InfoStripCursor(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                     PF_EventExtra* event);

} // namespace tessel
