// Suites: function tables the plug-in acquires by name and version through the host's basic suite.
//
// A suite is acquired and released within the command that uses it. AcquireSuite sets *suite to
// null when the host does not offer that suite; the plug-in must then do without it.
#pragma once

#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SPBasicSuite {
    PF_Err (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    PF_Err (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

// ---- "PF Param Utils Suite", version 1 -------------------------------------------------------

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion1 1

typedef struct PF_ParamUtilsSuite1 {
    // Show the record's label and enabled state (PF_PUI_DISABLED) for parameter `index`.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, int32_t index, const PF_ParamDef* param);
} PF_ParamUtilsSuite1;

// ---- "PF Path Query Suite" and "PF Path Data Suite", version 1 --------------------------------

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1
#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

typedef struct PF_PathOutline* PF_PathOutlinePtr; // host's opaque mask outline

// One mask vertex in layer pixels; the tangents are absolute positions, usable as Bezier control
// points as they are.
typedef struct PF_PathVertex {
    double x, y;
    double tan_in_x, tan_in_y;
    double tan_out_x, tan_out_y;
} PF_PathVertex;

typedef struct PF_PathQuerySuite1 {
    PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, uint32_t unique_id, int32_t what_time,
                              int32_t time_step, uint32_t time_scale, PF_PathOutlinePtr* outline);
    PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, uint32_t unique_id, int32_t changed,
                             PF_PathOutlinePtr outline);
} PF_PathQuerySuite1;

typedef struct PF_PathDataSuite1 {
    PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr outline, int32_t* num_segments);
    PF_Err (*PF_PathVertexInfo)(PF_ProgPtr effect_ref, PF_PathOutlinePtr outline, int32_t which_point,
                                PF_PathVertex* vertex);
} PF_PathDataSuite1;

#ifdef __cplusplus
}
#endif
