#include "shell/supervision.h"

namespace tessel {

PF_Err Supervise(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, int32_t) { return PF_Err_NONE; }

} // namespace tessel
