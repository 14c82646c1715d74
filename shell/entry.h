// The plug-in's command dispatcher. The library's exported `main` (shell/export.c) forwards here;
// keeping the symbol `main` out of the plug-in archive lets test programs link the archive and
// still have their own `main`.
#pragma once

#include "hostapi/pf_effect.h"

extern "C" PF_Err TesselEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                                   PF_LayerDef* output, void* extra);
