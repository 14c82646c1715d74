// Suites through the basic suite: "PF Param Utils Suite", "PF Path Query Suite", "PF Path Data Suite".
#include <cstring>

#include "host/host_state.h"

namespace tessel::host {
namespace {

// ---- PF Param Utils Suite -----------------------------------------------------------------------

PF_Err UpdateParamUI(PF_ProgPtr ref, int32_t index, const PF_ParamDef* param) {
    // `index` counts from 1, so index 1 updates infos[0]; 0 and anything above the number of
    // params are refused before any state changes.
    Host::State* s = StateOf(ref);
    if (!s || !param) return PF_Err_BAD_CALLBACK_PARAM;
    if (index < 1 || index > int32_t(s->infos.size())) return PF_Err_INVALID_INDEX;
    // strnlen stops at the end of the name array, so a name that fills the whole field without a
    // terminator is still read within bounds.
    const std::string label(param->name, strnlen(param->name, sizeof param->name));
    const bool disabled = (param->ui_flags & PF_PUI_DISABLED) != 0;
    // Every accepted call is logged, even one that changes neither label nor enabled state.
    s->ui_log.push_back({index, label, disabled});
    ParamInfo& info = s->infos[size_t(index - 1)];
    info.ui_label = label;
    info.ui_enabled = !disabled;
    return PF_Err_NONE;
}

const PF_ParamUtilsSuite1 kParamUtils = {UpdateParamUI};

// ---- PF Path Query Suite and PF Path Data Suite ----------------------------------------------------
// An outline handed out is a pointer to the Mask record itself; it is checked against the host's
// masks before use.

const Mask* MaskOf(Host::State* s, PF_PathOutlinePtr outline) {
    // Finds the mask by comparing addresses with each of the host's masks in turn. A pointer that
    // names none of them gives null, and the callers then return PF_Err_BAD_CALLBACK_PARAM.
    if (!s || !outline) return nullptr;
    for (const Mask& m : s->masks)
        if (reinterpret_cast<const void*>(&m) == reinterpret_cast<const void*>(outline)) return &m;
    return nullptr;
}

PF_Err CheckoutPath(PF_ProgPtr ref, uint32_t unique_id, int32_t, int32_t, uint32_t, PF_PathOutlinePtr* outline) {
    Host::State* s = StateOf(ref);
    if (!s || !outline) return PF_Err_BAD_CALLBACK_PARAM;
    *outline = nullptr;
    // unique_id counts from 1: id 1 gives masks[0]. On a refused id the outline stays null.
    if (unique_id < 1 || unique_id > s->masks.size()) return PF_Err_BAD_CALLBACK_PARAM;
    *outline = reinterpret_cast<PF_PathOutlinePtr>(&s->masks[unique_id - 1]);
    // CheckinPath lowers this count again for any outline that names a mask.
    ++s->outstanding_paths;
    return PF_Err_NONE;
}

PF_Err CheckinPath(PF_ProgPtr ref, uint32_t, int32_t, PF_PathOutlinePtr outline) {
    Host::State* s = StateOf(ref);
    if (!MaskOf(s, outline)) return PF_Err_BAD_CALLBACK_PARAM;
    --s->outstanding_paths;
    return PF_Err_NONE;
}

PF_Err PathNumSegments(PF_ProgPtr ref, PF_PathOutlinePtr outline, int32_t* num_segments) {
    const Mask* m = MaskOf(StateOf(ref), outline);
    if (!m || !num_segments) return PF_Err_BAD_CALLBACK_PARAM;
    *num_segments = int32_t(m->vertices.size());
    return PF_Err_NONE;
}

PF_Err PathVertexInfo(PF_ProgPtr ref, PF_PathOutlinePtr outline, int32_t which, PF_PathVertex* vertex) {
    const Mask* m = MaskOf(StateOf(ref), outline);
    // `which` counts from 0, so the valid range is 0 to vertices.size() - 1.
    if (!m || !vertex || which < 0 || which >= int32_t(m->vertices.size())) return PF_Err_BAD_CALLBACK_PARAM;
    *vertex = m->vertices[size_t(which)];
    return PF_Err_NONE;
}

const PF_PathQuerySuite1 kPathQuery = {CheckoutPath, CheckinPath};
const PF_PathDataSuite1 kPathData = {PathNumSegments, PathVertexInfo};

// ---- the basic suite ------------------------------------------------------------------------------

const void* SuiteTable(const char* name, int32_t version) {
    // Each suite exists here only as version 1; a request for any other version is answered with
    // kSuiteNotFound.
    if (version != 1) return nullptr;
    if (std::strcmp(name, kPFParamUtilsSuite) == 0) return &kParamUtils;
    if (std::strcmp(name, kPFPathQuerySuite) == 0) return &kPathQuery;
    if (std::strcmp(name, kPFPathDataSuite) == 0) return &kPathData;
    return nullptr;
}

constexpr PF_Err kSuiteNotFound = PF_Err_INVALID_CALLBACK;

PF_Err AcquireSuite(const char* name, int32_t version, const void** suite) {
    Host::State* s = CurrentState();
    // `suite` is checked first so that every later failure leaves *suite null.
    if (!suite) return PF_Err_BAD_CALLBACK_PARAM;
    *suite = nullptr;
    if (!s || !name) return PF_Err_BAD_CALLBACK_PARAM;
    const void* table = SuiteTable(name, version);
    auto enabled = s->suite_enabled.find(name);
    // A suite switched off in suite_enabled is refused as if unknown; a name absent from the map
    // stays available.
    if (enabled != s->suite_enabled.end() && !enabled->second) table = nullptr;
    // Refused requests are logged too, marked by whether a table was handed out.
    s->suite_log.push_back({true, name, version, table != nullptr});
    if (!table) return kSuiteNotFound;
    // Counts acquisitions per name. After one acquire, a first release succeeds and a second
    // returns kSuiteNotFound, logged as false.
    ++s->suites_out[name];
    *suite = table;
    return PF_Err_NONE;
}

PF_Err ReleaseSuite(const char* name, int32_t version) {
    Host::State* s = CurrentState();
    if (!s || !name) return PF_Err_BAD_CALLBACK_PARAM;
    auto out = s->suites_out.find(name);
    const bool outstanding = out != s->suites_out.end() && out->second > 0;
    s->suite_log.push_back({false, name, version, outstanding});
    if (!outstanding) return kSuiteNotFound;
    --out->second;
    return PF_Err_NONE;
}

} // namespace

// Only these two entries of `basic` are set here.
void InstallSuiteCallbacks(SPBasicSuite& basic) {
    basic.AcquireSuite = AcquireSuite;
    basic.ReleaseSuite = ReleaseSuite;
}

} // namespace tessel::host
