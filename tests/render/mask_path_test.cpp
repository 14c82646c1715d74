// Mask path input through a small fake of the host's basic suite, path suites and memory handles.
#include "render/mask_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geometry/placement.h"
#include "hostapi/pf_suites.h"
#include "services/host_services.h"

namespace tessel {
namespace {

// ---- the fake host --------------------------------------------------------------------------------

struct FakeHost {
    // When false, Acquire refuses the path query suite: it nulls the suite pointer, returns an
    // error and logs the request with " refused".
    bool offer_query = true;
    bool offer_data = true;
    // When false, CheckoutPath hands out a null outline with PF_Err_BAD_CALLBACK_PARAM; this is
    // the "no outline returned" case.
    bool hand_out_outline = true;
    // NumSegments reports this as it is, unchecked against vertices, so tests can give zero,
    // negative or INT32_MAX counts while the vertex list stays small.
    int32_t segments = 0;
    std::vector<PF_PathVertex> vertices;
    int32_t fail_vertex = -1;  // index whose query returns an error
    // When set, NewHandle returns null without counting a handle, so every block the arena asks
    // for is refused.
    bool refuse_memory = false;

    std::vector<std::string> calls; // acquisitions, releases, checkout/checkin, in order
    // Every VertexInfo call counts, failed ones included; tests use it to show each vertex is read
    // once, or not at all when storage is refused.
    int32_t vertex_reads = 0;
    // Goes up on each granted NewHandle and down on each non-null DisposeHandle; zero after
    // ReleaseArena means every block came back.
    int32_t live_handles = 0;
    // The arguments of the last checkout, so tests can see that the in_data time, step, scale and
    // effect ref reach the host along with the mask id.
    int32_t checkout_time = 0, checkout_step = 0;
    uint32_t checkout_scale = 0, checkout_id = 0;
    PF_ProgPtr checkout_effect = nullptr;
};

// The suite functions are plain function pointers with no context argument, so they reach the fake
// through this global; each Fixture points it at its own host and its destructor clears it.
FakeHost* g_host = nullptr;
// Marker addresses that are never dereferenced; they only let the fake tell its own outline and
// effect ref apart from any other pointer.
PF_PathOutline* const kOutline = reinterpret_cast<PF_PathOutline*>(0x1000);
PF_ProgPtr const kEffect = reinterpret_cast<PF_ProgPtr>(0x2000);

// Records its arguments, logs "checkout" and hands out kOutline, or null with an error when
// hand_out_outline is false.
PF_Err CheckoutPath(PF_ProgPtr effect, uint32_t id, int32_t time, int32_t step, uint32_t scale,
                    PF_PathOutlinePtr* outline) {
    g_host->calls.push_back("checkout");
    g_host->checkout_effect = effect;
    g_host->checkout_id = id;
    g_host->checkout_time = time;
    g_host->checkout_step = step;
    g_host->checkout_scale = scale;
    *outline = g_host->hand_out_outline ? kOutline : nullptr;
    return g_host->hand_out_outline ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// The log entry holds the mask id, the changed flag and whether kOutline came back, so "checkin 7
// 0 outline" shows the reader checks in the outline it got, as unchanged.
PF_Err CheckinPath(PF_ProgPtr, uint32_t id, int32_t changed, PF_PathOutlinePtr outline) {
    g_host->calls.push_back("checkin " + std::to_string(id) + " " + std::to_string(changed) +
                            (outline == kOutline ? " outline" : " other"));
    return PF_Err_NONE;
}

PF_Err NumSegments(PF_ProgPtr, PF_PathOutlinePtr, int32_t* n) {
    *n = g_host->segments;
    return PF_Err_NONE;
}

// Counts the call before answering, then fails for fail_vertex and for any index outside vertices;
// otherwise it copies the stored vertex.
PF_Err VertexInfo(PF_ProgPtr, PF_PathOutlinePtr, int32_t which, PF_PathVertex* v) {
    ++g_host->vertex_reads;
    if (which == g_host->fail_vertex) return PF_Err_BAD_CALLBACK_PARAM;
    if (which < 0 || which >= static_cast<int32_t>(g_host->vertices.size())) return PF_Err_BAD_CALLBACK_PARAM;
    *v = g_host->vertices[which];
    return PF_Err_NONE;
}

// Aggregate initialisation in member order: checkout then checkin, segment count then vertex info.
const PF_PathQuerySuite1 kQuerySuite = {CheckoutPath, CheckinPath};
const PF_PathDataSuite1 kDataSuite = {NumSegments, VertexInfo};

// Grants a suite only for its exact name at version 1 while it is offered; granted or refused,
// every request is logged in order.
PF_Err Acquire(const char* name, int32_t version, const void** suite) {
    *suite = nullptr;
    if (std::strcmp(name, kPFPathQuerySuite) == 0 && version == 1 && g_host->offer_query) *suite = &kQuerySuite;
    if (std::strcmp(name, kPFPathDataSuite) == 0 && version == 1 && g_host->offer_data) *suite = &kDataSuite;
    g_host->calls.push_back(std::string("acquire ") + name + (*suite ? "" : " refused"));
    return *suite ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// Only logs; the order in kFullSequence, data suite released before query suite, is what shows
// each acquired suite is released and none other.
PF_Err Release(const char* name, int32_t) {
    g_host->calls.push_back(std::string("release ") + name);
    return PF_Err_NONE;
}

SPBasicSuite g_basic = {Acquire, Release};

// calloc zero-fills each block; a refused request returns null and leaves live_handles unchanged.
PF_Handle NewHandle(uint64_t size) {
    if (g_host->refuse_memory) return nullptr;
    ++g_host->live_handles;
    return std::calloc(1, static_cast<size_t>(size));
}
// Handles here are plain pointers, so locking returns the block itself and unlocking does nothing.
void* LockHandle(PF_Handle h) { return h; }
void UnlockHandle(PF_Handle) {}
// Only a non-null handle counts as returned, matching NewHandle, which counts only blocks it
// grants.
void DisposeHandle(PF_Handle h) {
    if (h != nullptr) --g_host->live_handles;
    std::free(h);
}

// Wires an in_data to the fake suites and handle callbacks; fixed is the inline storage for small
// outlines, path the result, and in_use whether a mask replaces the standard figure.
struct Fixture {
    FakeHost host;
    PF_UtilCallbacks utils{};
    PF_InData in{};
    ShapePathStorage fixed;
    Arena arena;
    ShapePath path;
    bool in_use = false;

    Fixture() {
        g_host = &host;
        utils.host_new_handle = NewHandle;
        utils.host_lock_handle = LockHandle;
        utils.host_unlock_handle = UnlockHandle;
        utils.host_dispose_handle = DisposeHandle;
        in.utils = &utils;
        in.effect_ref = kEffect;
        in.pica_basicP = &g_basic;
        // Time 48, step 2 and scale 24 are the values the checkout assertions expect back.
        in.current_time = 48;
        in.time_step = 2;
        in.time_scale = 24;
        // Built after in.utils is set, because the arena's blocks come through the handle
        // callbacks reached from in.
        arena = MakeArena(HostBlockSource(&in));
    }
    ~Fixture() {
        // Released before g_host is cleared, since DisposeHandle updates the fake through g_host.
        ReleaseArena(&arena);
        g_host = nullptr;
    }

    // A mask of n segments whose tangents sit on their vertices, vertex i at (10 i + 0.5, 3 i).
    void StraightMask(int32_t n) {
        host.segments = n;
        host.vertices.clear();
        for (int32_t i = 0; i < n; ++i) {
            // At s = 8 vertex i becomes (80 i + 4, 24 i), the values the large-mask test checks.
            const double x = 10.0 * i + 0.5, y = 3.0 * i;
            host.vertices.push_back(PF_PathVertex{x, y, x, y, x, y});
        }
    }

    // s is the scale applied to every coordinate, as the "scaled by 8" case shows.
    PF_Err Read(uint32_t mask_id, int32_t s) {
        return ReadMaskPath(in, mask_id, s, &arena, &fixed, &path, &in_use);
    }
};

// The whole call order of a read that gets as far as a checkout: query suite then data suite, one
// checkout, mask 7 checked in unchanged with the same outline, releases in reverse order.
const std::vector<std::string> kFullSequence = {
    "acquire PF Path Query Suite", "acquire PF Path Data Suite", "checkout", "checkin 7 0 outline",
    "release PF Path Data Suite",  "release PF Path Query Suite",
};

// ---- tests ----------------------------------------------------------------------------------------

TEST(GeometryMaskPath, PointListsFromVertices) {
    struct Case {
        std::vector<PF_PathVertex> vertices;
        int32_t s;
        std::vector<double> xy; // x, y per point
        const char* what;
    };
    // n segments give 3n + 1 points: vertex 0 as a move, then for each segment the out tangent of
    // vertex i, the in tangent of vertex i + 1 (wrapping to 0) and vertex i + 1. In the third case
    // x 10.5 * 8 = 84 and y 20.25 * 8 = 162, out (3, 4) gives (24, 32) and in (1, 2) gives (8,
    // 16).
    const Case cases[] = {
        {{{0, 0, 0, 0, 0, 0}, {10, 0, 10, 0, 10, 0}, {10, 10, 10, 10, 10, 10}, {0, 10, 0, 10, 0, 10}},
         1,
         {0, 0, 0, 0, 10, 0, 10, 0, 10, 0, 10, 10, 10, 10, 10, 10, 0, 10, 0, 10, 0, 10, 0, 0, 0, 0},
         "4 segments with tangents on the vertices: 13 points back to vertex 0"},
        {{{1, 2, 3, 4, 5, 6}}, 1, {1, 2, 5, 6, 3, 4, 1, 2}, "1 segment: vertex, out tangent, own in tangent, vertex"},
        {{{10.5, 20.25, 1, 2, 3, 4}}, 8, {84, 162, 24, 32, 8, 16, 84, 162}, "scaled by 8"},
        {{{1, 1, 0, 0, 2, 0}, {5, 1, 4, 0, 6, 2}},
         1,
         {1, 1, 2, 0, 4, 0, 5, 1, 6, 2, 0, 0, 1, 1},
         "2 segments use out then next in tangents"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.host.vertices = c.vertices;
        f.host.segments = static_cast<int32_t>(c.vertices.size());
        ASSERT_EQ(f.Read(7, c.s), PF_Err_NONE) << c.what;
        EXPECT_TRUE(f.in_use) << c.what;
        const int32_t count = static_cast<int32_t>(c.xy.size() / 2);
        ASSERT_EQ(f.path.count, count) << c.what;
        EXPECT_EQ(f.path.x, f.fixed.x) << c.what; // small outlines use the fixed storage
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(f.path.x[i], c.xy[2 * i]) << c.what << " point " << i;
            EXPECT_EQ(f.path.y[i], c.xy[2 * i + 1]) << c.what << " point " << i;
            // Only the first point is a move; the return to vertex 0 is an ordinary Bezier point.
            EXPECT_EQ(f.path.type[i], i == 0 ? PT_MOVETO : PT_BEZIERTO) << c.what << " point " << i;
        }
        EXPECT_EQ(f.host.calls, kFullSequence) << c.what;
        EXPECT_EQ(f.host.checkout_effect, kEffect);
        EXPECT_EQ(f.host.checkout_id, 7u);
        EXPECT_EQ(f.host.checkout_time, 48);
        EXPECT_EQ(f.host.checkout_step, 2);
        EXPECT_EQ(f.host.checkout_scale, 24u);
    }
}

// in_use false means the standard figure is drawn. A refused suite still gets the other one
// released, a failed checkout gets no checkin, and a zero or negative count gives an empty mask
// still in use.
TEST(GeometryMaskPath, FallbacksAndEmptyOutline) {
    struct Case {
        uint32_t mask_id;
        bool offer_query, offer_data, outline;
        int32_t segments;
        bool in_use;
        std::vector<std::string> calls;
        const char* what;
    };
    const Case cases[] = {
        {0, true, true, true, 4, false, {}, "no mask chosen: no suite acquired"},
        {7, false, true, true, 4, false,
         {"acquire PF Path Query Suite refused", "acquire PF Path Data Suite", "release PF Path Data Suite"},
         "no query suite: standard figure"},
        {7, true, false, true, 4, false,
         {"acquire PF Path Query Suite", "acquire PF Path Data Suite refused", "release PF Path Query Suite"},
         "no data suite: standard figure"},
        {7, true, true, false, 4, false,
         {"acquire PF Path Query Suite", "acquire PF Path Data Suite", "checkout", "release PF Path Data Suite",
          "release PF Path Query Suite"},
         "no outline returned: standard figure"},
        {7, true, true, true, 0, true, kFullSequence, "no segments: in use, nothing drawn"},
        {7, true, true, true, -3, true, kFullSequence, "negative segments: in use, nothing drawn"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.StraightMask(4);
        // Set after StraightMask, so four vertices stay stored while the count says 0 or -3.
        f.host.segments = c.segments;
        f.host.offer_query = c.offer_query;
        f.host.offer_data = c.offer_data;
        f.host.hand_out_outline = c.outline;
        ASSERT_EQ(f.Read(c.mask_id, 8), PF_Err_NONE) << c.what;
        EXPECT_EQ(f.in_use, c.in_use) << c.what;
        EXPECT_EQ(f.path.count, 0) << c.what;
        // Even with nothing read, the path keeps the fixed storage at its full capacity.
        EXPECT_EQ(f.path.x, f.fixed.x) << c.what;
        EXPECT_EQ(f.path.capacity, kShapeCapacity) << c.what;
        EXPECT_EQ(f.host.calls, c.calls) << c.what;
    }

    // No basic suite at all: nothing can be acquired.
    Fixture f;
    f.StraightMask(4);
    // Without a basic suite the read returns no error, falls back to the standard figure and makes
    // no host call at all.
    f.in.pica_basicP = nullptr;
    ASSERT_EQ(f.Read(7, 1), PF_Err_NONE);
    EXPECT_FALSE(f.in_use);
    EXPECT_TRUE(f.host.calls.empty());
}

// Our choice for a vertex the host refuses or one that is not finite: the standard figure is drawn,
// and the outline is still checked in and both suites released.
TEST(GeometryMaskPath, FailedOrNonFiniteVertexFallsBackToStandardFigure) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t segments;
        int32_t fail_vertex;
        int32_t bad_vertex;   // -1: none
        int32_t bad_field;    // 0..5: x, y, in x, in y, out x, out y
        double bad_value;
        int32_t s;
        const char* what;
    };
    // In the 1e308 case the value times 8 overflows to infinity, so the scaled coordinate is what
    // must be checked.
    const Case cases[] = {
        {4, 2, -1, 0, 0, 1, "vertex query fails"},
        {4, 0, -1, 0, 0, 1, "first vertex query fails"},
        {4, -1, 3, 0, nan, 1, "NaN x"},
        {4, -1, 1, 3, inf, 1, "infinite in-tangent y"},
        {4, -1, 0, 5, -inf, 1, "infinite out-tangent y"},
        {4, -1, 2, 0, 1e308, 8, "finite but infinite once scaled"},
        {100, 70, -1, 0, 0, 1, "failure in a mask with its own storage"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // 100 segments need more than the fixed storage holds, so the failure comes after the
        // arena has handed out a block.
        f.StraightMask(c.segments);
        f.host.fail_vertex = c.fail_vertex;
        if (c.bad_vertex >= 0) {
            // The six doubles of PF_PathVertex are indexed from x, in the order bad_field lists.
            double* fields = &f.host.vertices[c.bad_vertex].x;
            fields[c.bad_field] = c.bad_value;
        }
        ASSERT_EQ(f.Read(7, c.s), PF_Err_NONE) << c.what;
        EXPECT_FALSE(f.in_use) << c.what;
        EXPECT_EQ(f.path.count, 0) << c.what;
        EXPECT_EQ(f.path.x, f.fixed.x) << c.what;
        EXPECT_EQ(f.path.capacity, kShapeCapacity) << c.what;
        // Releasing here, before the destructor, lets live_handles show the failed read kept
        // nothing outside the arena.
        ReleaseArena(&f.arena);
        EXPECT_EQ(f.host.live_handles, 0) << c.what;
        EXPECT_EQ(f.host.calls, kFullSequence) << c.what;
    }
}

TEST(GeometryMaskPath, LargeMaskGetsRoomForWholeOutline) {
    struct Case {
        int32_t segments;
        bool own_block;
    };
    // 66 segments (199 points) still fit the fixed storage; 67 segments (202 points) need a block
    // of their own.
    const Case cases[] = {{66, false}, {67, true}, {100, true}, {1000, true}};
    for (const Case& c : cases) {
        Fixture f;
        f.StraightMask(c.segments);
        ASSERT_EQ(f.Read(7, 8), PF_Err_NONE) << c.segments;
        ASSERT_TRUE(f.in_use);
        const int32_t count = 3 * c.segments + 1;
        ASSERT_EQ(f.path.count, count);
        EXPECT_EQ(f.path.x != f.fixed.x, c.own_block) << c.segments;
        EXPECT_GE(f.host.live_handles, 1); // the arena's blocks
        // Although each segment uses vertices i and i + 1, the wrap back to vertex 0 reuses the
        // first read.
        EXPECT_EQ(f.host.vertex_reads, c.segments); // each vertex read once
        EXPECT_EQ(f.host.calls, kFullSequence);

        // Every vertex lands where it belongs, the last segment returning to vertex 0.
        for (int32_t i = 0; i <= c.segments; ++i) {
            // i = segments wraps to vertex 0, the end point of the closing segment.
            const int32_t v = i % c.segments;
            EXPECT_EQ(f.path.x[3 * i], (10.0 * v + 0.5) * 8) << "vertex " << i;
            EXPECT_EQ(f.path.y[3 * i], 3.0 * v * 8) << "vertex " << i;
        }

        // Placed whole into a DevicePath with room for every point.
        std::vector<DevicePoint> points(count);
        std::vector<uint8_t> types(count);
        // count starts at 0 with capacity for all 3n + 1 points, so PlaceShapePath has room for
        // the whole outline.
        DevicePath device{points.data(), types.data(), 0, count};
        ShapeFrame frame;
        PlaceShapePath(f.path, frame, &device);
        ASSERT_EQ(device.count, count);
        // With a default frame the placed x equals the scaled mask x: 80 v + 4 for vertex v, so 4
        // for the final return to vertex 0.
        EXPECT_EQ(device.points[count - 1].x, 4);
        EXPECT_EQ(device.points[3 * (c.segments - 1)].x, 80 * (c.segments - 1) + 4);
        EXPECT_EQ(device.type[0], PT_MOVETO);
        EXPECT_EQ(device.type[count - 1], PT_BEZIERTO);

        ReleaseArena(&f.arena);
        EXPECT_EQ(f.host.live_handles, 0);
    }
}

// 100 segments need an arena block; once it is refused the read returns out-of-memory before any
// vertex is read, yet the checkin and both releases still happen.
TEST(GeometryMaskPath, StorageRefusedIsOutOfMemoryAfterCleanup) {
    Fixture f;
    f.StraightMask(100);
    f.host.refuse_memory = true;
    EXPECT_EQ(f.Read(7, 8), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(f.path.count, 0);
    EXPECT_EQ(f.path.x, f.fixed.x);
    EXPECT_EQ(f.host.vertex_reads, 0);
    EXPECT_EQ(f.host.calls, kFullSequence);

    // A count too large for any storage: 3n + 1 computed in 64 bits, never wrapped.
    Fixture g;
    g.StraightMask(1);
    // 3n + 1 is 6442450942 points here, more than any storage; live_handles at 0 shows no block
    // was kept.
    g.host.segments = INT32_MAX;
    EXPECT_EQ(g.Read(7, 1), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(g.host.live_handles, 0);
    EXPECT_EQ(g.host.calls, kFullSequence);
}

} // namespace
} // namespace tessel
