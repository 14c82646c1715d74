#include "render/mask_path.h"

#include <cstddef>

#include "geometry/mask_figure.h"
#include "hostapi/pf_suites.h"
#include "services/host_services.h"

namespace tessel {

namespace {

// The n vertices as the host gives them; false when it refuses one.
bool ReadVertices(const PF_PathDataSuite1* data, PF_ProgPtr effect, PF_PathOutlinePtr outline, int32_t n,
                  MaskVertex* out) {
    for (int32_t i = 0; i < n; ++i) {
        PF_PathVertex v = {};
        if (data->PF_PathVertexInfo(effect, outline, i, &v) != PF_Err_NONE) return false;
        out[i] = MaskVertex{v.x, v.y, v.tan_in_x, v.tan_in_y, v.tan_out_x, v.tan_out_y};
    }
    return true;
}

// Storage for the figure of n vertices: `fixed` when it has room, else arrays from the arena. False
// when the arena refuses them.
bool FigureStorage(Arena* arena, ShapePathStorage* fixed, int64_t count, ShapePath* path) {
    *path = fixed->View();
    if (count <= path->capacity) return true;
    const size_t n = static_cast<size_t>(count);
    auto* x = static_cast<double*>(ArenaAllocate(arena, n * sizeof(double)));
    auto* y = static_cast<double*>(ArenaAllocate(arena, n * sizeof(double)));
    auto* type = static_cast<uint8_t*>(ArenaAllocate(arena, n));
    if (x == nullptr || y == nullptr || type == nullptr) return false;
    *path = ShapePath{x, y, type, 0, static_cast<int32_t>(count)};
    return true;
}

} // namespace

PF_Err ReadMaskPath(const PF_InData& in_data, uint32_t mask_id, int32_t s, Arena* arena, ShapePathStorage* fixed,
                    ShapePath* path, bool* in_use) {
    *in_use = false;
    *path = fixed->View();
    if (mask_id == 0) return PF_Err_NONE;

    const auto* query =
        static_cast<const PF_PathQuerySuite1*>(AcquireSuite(in_data, kPFPathQuerySuite, kPFPathQuerySuiteVersion1));
    const auto* data =
        static_cast<const PF_PathDataSuite1*>(AcquireSuite(in_data, kPFPathDataSuite, kPFPathDataSuiteVersion1));

    PF_Err err = PF_Err_NONE;
    PF_PathOutlinePtr outline = nullptr;
    // A suite missing one of its entries is as good as a missing suite.
    const bool usable = query != nullptr && data != nullptr && query->PF_CheckoutPath != nullptr &&
                        query->PF_CheckinPath != nullptr && data->PF_PathNumSegments != nullptr &&
                        data->PF_PathVertexInfo != nullptr;
    if (usable) {
        // The checkout's error is not looked at: only a returned outline counts.
        query->PF_CheckoutPath(in_data.effect_ref, mask_id, in_data.current_time, in_data.time_step,
                               in_data.time_scale, &outline);
    }

    if (outline != nullptr) {
        *in_use = true;
        int32_t segments = 0;
        data->PF_PathNumSegments(in_data.effect_ref, outline, &segments);
        if (segments > 0) {
            // A figure beyond the paths' 32-bit counter cannot be held at all.
            const int64_t count = MaskFigurePoints(segments);
            auto* vertices = count <= INT32_MAX ? static_cast<MaskVertex*>(ArenaAllocate(
                                                      arena, static_cast<size_t>(segments) * sizeof(MaskVertex)))
                                                : nullptr;
            if (vertices == nullptr || !FigureStorage(arena, fixed, count, path)) {
                err = PF_Err_OUT_OF_MEMORY;
                *path = fixed->View();
            } else if (!ReadVertices(data, in_data.effect_ref, outline, segments, vertices) ||
                       !BuildMaskFigure(vertices, segments, static_cast<double>(s), path)) {
                // Our choice for a vertex the host will not give, or one that is not a finite point
                // (once scaled): the mask cannot be drawn faithfully, so the figure is drawn as if no
                // mask were chosen (the standard figure), rather than a partial or corrupt outline.
                *in_use = false;
                *path = fixed->View();
            }
        }
        // Given back unchanged, whatever happened above.
        query->PF_CheckinPath(in_data.effect_ref, mask_id, 0, outline);
    }

    if (data != nullptr) ReleaseSuite(in_data, kPFPathDataSuite, kPFPathDataSuiteVersion1);
    if (query != nullptr) ReleaseSuite(in_data, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
    return err;
}

} // namespace tessel
