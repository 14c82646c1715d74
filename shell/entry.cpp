// The entry point's command table, the commands handled in place (about box, global set-up and
// set-down), the throttled refresh, event routing and the library's load-time hook.
#include "shell/entry.h"

#include <cstdio>

#include "core/param_indices.h"
#include "hostapi/pf_events.h"
#include "render/pipeline.h"
#include "resources/pipl.h"
#include "shell/companion.h"
#include "shell/info_strip.h"
#include "shell/module_state.h"
#include "shell/params_setup.h"
#include "shell/supervision.h"

namespace tessel {

// ---- module-wide state ------------------------------------------------------------------------

ModuleState& Module() {
    static ModuleState state;
    return state;
}

namespace {

// ---- about box ----------------------------------------------------------------------------------

constexpr size_t kAboutBufferSize = 256;
constexpr char kAboutTitle[] = "Tessel 1.0";
constexpr char kAboutText[] =
    "Tessel draws one vector figure into every frame.\n"
    "Made by Corvane.\n"
    "\n"
    "Draws different figures:\nboxes, stars, callouts.";

// ---- commands -------------------------------------------------------------------------------------

using CommandFn = PF_Err (*)(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, void*);

PF_Err DoNothing(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, void*) { return PF_Err_NONE; }

PF_Err CmdAbout(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, void*) {
    ShowAboutBox();
    return PF_Err_NONE;
}

PF_Err CmdGlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamList, PF_LayerDef*, void*) {
    if (!out_data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    LoadCompanionLibraries(in_data);
    out_data->my_version = kEffectVersion;
    out_data->out_flags = static_cast<int32_t>(kGlobalOutFlags);
    return PF_Err_NONE;
}

PF_Err CmdGlobalSetdown(PF_InData*, PF_OutData*, PF_ParamList, PF_LayerDef*, void*) {
    ReleaseCompanionLibraries();
    return PF_Err_NONE;
}

PF_Err CmdParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                      void*) {
    if (!in_data || !out_data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return SetUpParams(*in_data, *out_data, params, output);
}

// Until the parameters are registered the array does not hold what a render reads, so a render is
// refused and the output left alone.
PF_Err CmdRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output, void*) {
    if (Module().param_count != kParamCount) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    if (!in_data || !params || !output) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return Render(in_data, out_data, params, output);
}

PF_Err CmdUserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                           void* extra) {
    if (!extra) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Before parameter set-up there is nothing to supervise.
    if (Module().param_count != kParamCount) return PF_Err_NONE;
    if (!in_data || !params) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    const auto* changed = static_cast<const PF_UserChangedParamExtra*>(extra);
    return Supervise(in_data, out_data, params, output, changed->param_index);
}

// Only the first few refresh requests after load are honoured: a full pass over every control is
// costly and the host sends this command often; later changes still arrive one by one.
PF_Err CmdUpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                         void*) {
    ModuleState& m = Module();
    if (m.refresh_budget == 0) return PF_Err_NONE;
    if (m.param_count > 1 && (!in_data || !params)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    for (int32_t i = 1; i < Module().param_count; ++i) Supervise(in_data, out_data, params, output, i);
    --m.refresh_budget;
    return PF_Err_NONE;
}

PF_Err CmdEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output,
                void* extra) {
    if (!extra) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    auto* event = static_cast<PF_EventExtra*>(extra);
    switch (event->e_type) {
    case PF_Event_DO_CLICK: InfoStripClick(in_data, out_data, params, output, event); break;
    case PF_Event_DRAW: InfoStripDraw(in_data, out_data, params, output, event); break;
    case PF_Event_ADJUST_CURSOR: InfoStripCursor(in_data, out_data, params, output, event); break;
    default: break;
    }
    return PF_Err_NONE;
}

constexpr CommandFn kCommandTable[] = {
    CmdAbout,            // 0  PF_Cmd_ABOUT
    CmdGlobalSetup,      // 1  PF_Cmd_GLOBAL_SETUP
    DoNothing,           // 2  (no command)
    CmdGlobalSetdown,    // 3  PF_Cmd_GLOBAL_SETDOWN
    CmdParamsSetup,      // 4  PF_Cmd_PARAMS_SETUP
    DoNothing,           // 5  PF_Cmd_SEQUENCE_SETUP
    DoNothing,           // 6  PF_Cmd_SEQUENCE_RESETUP
    DoNothing,           // 7  PF_Cmd_SEQUENCE_FLATTEN
    DoNothing,           // 8  PF_Cmd_SEQUENCE_SETDOWN
    DoNothing,           // 9  PF_Cmd_DO_DIALOG
    DoNothing,           // 10 PF_Cmd_FRAME_SETUP
    CmdRender,           // 11 PF_Cmd_RENDER
    DoNothing,           // 12 PF_Cmd_FRAME_SETDOWN
    CmdUserChangedParam, // 13 PF_Cmd_USER_CHANGED_PARAM
    CmdUpdateParamsUI,   // 14 PF_Cmd_UPDATE_PARAMS_UI
    CmdEvent,            // 15 PF_Cmd_EVENT
};
static_assert(sizeof(kCommandTable) / sizeof(kCommandTable[0]) == PF_Cmd_NUM_CMDS);

} // namespace

void ShowAboutBox() {
    char text[kAboutBufferSize];
    std::snprintf(text, sizeof text, "%s, v%d.%d\n\n%s", kEffectName, 1, 0, kAboutText);
    const ModuleState& m = Module();
    if (m.about_dialog) m.about_dialog(m.main_window, kAboutTitle, text, kProductNumber);
}

} // namespace tessel

// The code is taken as unsigned, so negative codes fall outside the table with the large ones.
extern "C" PF_Err TesselEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                                   PF_LayerDef* output, void* extra) {
    const uint32_t code = static_cast<uint32_t>(cmd);
    if (code >= static_cast<uint32_t>(PF_Cmd_NUM_CMDS)) return PF_Err_NONE;
    return tessel::kCommandTable[code](in_data, out_data, params, output, extra);
}
