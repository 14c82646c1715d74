#include "render/pipeline.h"

namespace tessel {

PF_Err Render(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*) { return PF_Err_NONE; }

} // namespace tessel
