/* The shared library's own translation unit. The PiPL data and the command dispatcher come from the
   plug-in archive, linked whole; the symbol `main` lives only here, so that test programs can link
   the archive and keep their own `main`. The assembler name gives the entry its exported name
   without the compiler treating it as a program's main function. */
#include "hostapi/pf_effect.h"

PF_Err TesselEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                        PF_LayerDef* output, void* extra);

__attribute__((visibility("default"))) PF_Err TesselEntryPoint(PF_Cmd cmd, PF_InData* in_data,
                                                                PF_OutData* out_data, PF_ParamList params,
                                                                PF_LayerDef* output, void* extra) __asm__("main");

PF_Err TesselEntryPoint(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                        PF_LayerDef* output, void* extra) {
    return TesselEffectMain(cmd, in_data, out_data, params, output, extra);
}
