#include "render/mask_path.h"

#include <cmath>
#include <cstddef>

#include "hostapi/pf_suites.h"
#include "services/host_services.h"

namespace tessel {

namespace {

// Bytes per point of an outline's own block: x and y doubles and a type byte.
constexpr size_t kBytesPerPoint = sizeof(double) * 2 + 1;

// Carves the block into the path's arrays; doubles first so they stay aligned.
void LayOutBlock(void* block, int32_t capacity, ShapePath* path) {
    auto* bytes = static_cast<unsigned char*>(block);
    const size_t n = static_cast<size_t>(capacity);
    path->x = reinterpret_cast<double*>(bytes);
    path->y = reinterpret_cast<double*>(bytes + n * sizeof(double));
    path->type = bytes + 2 * n * sizeof(double);
    path->count = 0;
    path->capacity = capacity;
}

// One vertex scaled to device units; false when the host refused it or any coordinate is not finite.
struct ScaledVertex {
    double x, y, in_x, in_y, out_x, out_y;
};

bool ReadVertex(const PF_PathDataSuite1* data, PF_ProgPtr effect, PF_PathOutlinePtr outline, int32_t index,
                double s, ScaledVertex* out) {
    PF_PathVertex v = {};
    if (data->PF_PathVertexInfo(effect, outline, index, &v) != PF_Err_NONE) return false;
    *out = ScaledVertex{v.x * s, v.y * s, v.tan_in_x * s, v.tan_in_y * s, v.tan_out_x * s, v.tan_out_y * s};
    return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->in_x) &&
           std::isfinite(out->in_y) && std::isfinite(out->out_x) && std::isfinite(out->out_y);
}

void SetPoint(ShapePath* path, int64_t i, uint8_t type, double x, double y) {
    path->x[i] = x;
    path->y[i] = y;
    path->type[i] = type;
}

// Writes the 3n + 1 points: from each vertex through its outgoing tangent and the next vertex's
// incoming tangent to the next vertex, the last segment running back to vertex 0. Each vertex is read
// twice, once as a segment's start and once as the previous segment's end. False on a failed vertex.
bool ReadOutline(const PF_PathDataSuite1* data, PF_ProgPtr effect, PF_PathOutlinePtr outline, int32_t n,
                 double s, ShapePath* path) {
    for (int32_t i = 0; i < n; ++i) {
        ScaledVertex a, b;
        if (!ReadVertex(data, effect, outline, i, s, &a)) return false;
        const int64_t base = 3 * static_cast<int64_t>(i);
        SetPoint(path, base, i == 0 ? PT_MOVETO : PT_BEZIERTO, a.x, a.y);
        SetPoint(path, base + 1, PT_BEZIERTO, a.out_x, a.out_y);
        const int32_t next = (i + 1 < n) ? i + 1 : 0;
        if (!ReadVertex(data, effect, outline, next, s, &b)) return false;
        SetPoint(path, base + 2, PT_BEZIERTO, b.in_x, b.in_y);
        SetPoint(path, base + 3, PT_BEZIERTO, b.x, b.y);
    }
    return true;
}

} // namespace

PF_Err ReadMaskPath(const PF_InData& in_data, uint32_t mask_id, int32_t s, ShapePathStorage* fixed,
                    MaskPathBuffer* buffer, ShapePath* path, bool* in_use) {
    *in_use = false;
    *buffer = MaskPathBuffer{};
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
            const int64_t count = 3 * static_cast<int64_t>(segments) + 1;
            bool room = true;
            if (count > fixed->View().capacity) {
                // Larger than the standard figures' storage: give the path room for the whole outline. A count beyond the paths' 32-bit counter cannot be held at all.
                void* block = nullptr;
                if (count <= INT32_MAX) block = NewBlock(in_data, static_cast<size_t>(count) * kBytesPerPoint);
                if (block == nullptr) {
                    err = PF_Err_OUT_OF_MEMORY;
                    room = false;
                } else {
                    buffer->block = block;
                    LayOutBlock(block, static_cast<int32_t>(count), path);
                }
            }
            if (room) {
                if (ReadOutline(data, in_data.effect_ref, outline, segments, static_cast<double>(s), path)) {
                    path->count = static_cast<int32_t>(count);
                } else {
                    // Our choice for a vertex the host will not give, or one that is not a finite
                    // point: the mask cannot be drawn faithfully, so the figure is drawn as if no mask
                    // were chosen (the standard figure), rather than a partial or corrupt outline.
                    *in_use = false;
                    FreeMaskPath(in_data, buffer);
                    *path = fixed->View();
                }
            }
        }
        // Given back unchanged, whatever happened above.
        query->PF_CheckinPath(in_data.effect_ref, mask_id, 0, outline);
    }

    if (data != nullptr) ReleaseSuite(in_data, kPFPathDataSuite, kPFPathDataSuiteVersion1);
    if (query != nullptr) ReleaseSuite(in_data, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
    return err;
}

void FreeMaskPath(const PF_InData& in_data, MaskPathBuffer* buffer) {
    if (buffer->block != nullptr) FreeBlock(in_data, buffer->block);
    *buffer = MaskPathBuffer{};
}

} // namespace tessel
