/* The shared library's own translation unit. The PiPL data and the command dispatcher come from the
   plug-in archive, linked whole; the symbol `main` lives only here, so that test programs can link
   the archive and keep their own `main`. The assembler name gives the entry its exported name
   without the compiler treating it as a program's main function.

   The entry has C linkage and the C calling convention (cdecl on 32-bit Windows). On Windows the
   assembler name carries the platform's label prefix ("_" on 32-bit x86) and shell/exports.def exports
   it, so the export table names it plain `main`, as the PiPL's 'wx86' property does. */
#include "hostapi/pf_effect.h"

PF_Err TesselEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                        PF_LayerDef* output, void* extra);

#ifdef _WIN32
#define TESSEL_EXPORT __cdecl
#else
#define TESSEL_EXPORT __attribute__((visibility("default")))
#endif
#define TESSEL_TEXT(x) #x
#define TESSEL_LABEL(prefix, name) TESSEL_TEXT(prefix) name

TESSEL_EXPORT PF_Err TesselEntryPoint(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                                      PF_LayerDef* output, void* extra) __asm__(TESSEL_LABEL(__USER_LABEL_PREFIX__, "main"));

PF_Err TesselEntryPoint(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                        PF_LayerDef* output, void* extra) {
    return TesselEffectMain(cmd, in_data, out_data, params, output, extra);
}
