#include "shell/info_strip.h"

namespace tessel {

void InfoStripDraw(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra*) {}
void InfoStripClick(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra*) {}
void InfoStripCursor(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, PF_EventExtra*) {}

} // namespace tessel
