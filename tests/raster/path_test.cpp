// The PolyDrawCompat walk over type bytes.
#include "raster/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/heap_arena.h"

namespace tessel {
namespace {

// ---- PolyDrawCompat -------------------------------------------------------------------------------

// The path as text: M x,y / L x,y / C x,y x,y x,y / Z.
std::string Describe(const Path& path) {
    // Builds the text one verb at a time, separating entries with a space, so the expected strings
    // in the walk cases can be compared whole.
    std::string s;
    // Index of the next unread point: a move or a line reads one point, a cubic reads three and a
    // close reads none. For "M0,0 C1,1 2,2 3,0" it goes 0, 1, 4.
    size_t p = 0;
    auto pt = [&](size_t i) { return std::to_string(path.points[i].x) + "," + std::to_string(path.points[i].y); };
    for (PathVerb v : path.verbs) {
        if (!s.empty()) s += ' ';
        switch (v) {
        case PathVerb::kMove: s += "M" + pt(p++); break;
        case PathVerb::kLine: s += "L" + pt(p++); break;
        case PathVerb::kCubic:
            s += "C" + pt(p) + " " + pt(p + 1) + " " + pt(p + 2);
            p += 3;
            break;
        case PathVerb::kClose: s += "Z"; break;
        }
    }
    return s;
}

// One walk: the points and their type bytes, the close-before-move flag passed to PolyDrawCompat,
// the expected Describe text, and a label for failure messages.
struct WalkCase {
    std::vector<DevicePoint> points;
    std::vector<uint8_t> types;
    bool close_before_move;
    std::string want;
    const char* what;
};

TEST(RasterPolyDraw, WalksTypeBytes) {
    // B | C and L | C set the close flag on a point's type byte; the cases expect a line back to
    // the sub-figure's start and then a close.
    constexpr uint8_t M = PT_MOVETO, L = PT_LINETO, B = PT_BEZIERTO, C = PT_CLOSEFIGURE;
    // In the "other kinds" case, type bytes 0 and 8 each skip one point, so only {10,0} and {7,7}
    // become lines.
    const WalkCase cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, {M, L, L}, false, "M0,0 L10,0 L10,10", "lines"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}}, {M, B, B, B}, false, "M0,0 C1,1 2,2 3,0", "one Bezier"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}},
         {M, B, B, B | C},
         false,
         "M0,0 C1,1 2,2 3,0 L0,0 Z",
         "close flag on a Bezier's third byte draws back to the start"},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
         {M, L, L | C, L, L | C},
         false,
         "M0,0 L10,0 L10,10 L0,0 Z L0,10 L5,5 L0,10 Z",
         "after a close the next point is the new start"},
        {{{0, 0}, {1, 1}, {2, 2}}, {M, B, B}, false, "M0,0", "a Bezier short of points ends the walk"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 4}, {5, 5}},
         {M, B, B, B, B, B},
         false,
         "M0,0 C1,1 2,2 3,0",
         "a second Bezier short of its end point ends the walk"},
        {{{0, 0}, {5, 5}, {10, 0}, {6, 6}, {7, 7}},
         {M, 0, L, 8, L},
         false,
         "M0,0 L10,0 L7,7",
         "other kinds consume one point each"},
        {{{0, 0}, {1, 0}, {5, 5}, {6, 5}},
         {M, L, M, L},
         true,
         "M0,0 L1,0 Z M5,5 L6,5",
         "close before move"},
        {{{0, 0}, {1, 0}, {5, 5}, {6, 5}}, {M, L, M, L}, false, "M0,0 L1,0 M5,5 L6,5", "open sub-figures stay open"},
        {{{3, 4}}, {L | C}, false, "L3,4 L3,4 Z", "a lone point with the close flag closes onto itself"},
    };
    for (const WalkCase& c : cases) {
        Path path;
        PathBegin(&path, testing::TestArena());
        // The point count is passed as int32_t, so the same entry point can be given zero or
        // negative counts.
        const Err err = PolyDrawCompat(&path, c.points.data(), c.types.data(),
                                       static_cast<int32_t>(c.points.size()), c.close_before_move);
        EXPECT_EQ(err, kErrNone) << c.what;
        EXPECT_EQ(Describe(path), c.want) << c.what;
    }
}

TEST(RasterPolyDraw, NullSurfaceAndEmptyList) {
    const DevicePoint points[2] = {{0, 0}, {1, 1}};
    const uint8_t types[2] = {PT_MOVETO, PT_LINETO};
    // A null path with a valid list still answers kErrNone.
    EXPECT_EQ(PolyDrawCompat(nullptr, points, types, 2, false), kErrNone);

    Path path;
    PathBegin(&path, testing::TestArena());
    // Zero and negative counts both answer kErrNone and add no verbs, even with close-before-move
    // set.
    EXPECT_EQ(PolyDrawCompat(&path, points, types, 0, false), kErrNone);
    EXPECT_EQ(PolyDrawCompat(&path, points, types, -5, true), kErrNone);
    EXPECT_TRUE(path.verbs.empty());
}

// A path that cannot grow answers out-of-memory and keeps what it had.
TEST(RasterPolyDraw, RefusedStorageIsOutOfMemory) {
    testing::HeapArena arena;
    arena.refuse_at = 1;
    Path path;
    PathBegin(&path, arena);
    const DevicePoint points[2] = {{0, 0}, {1, 1}};
    const uint8_t types[2] = {PT_MOVETO, PT_LINETO};
    // The failure leaves neither a verb nor a point behind, not even the leading move.
    EXPECT_EQ(PolyDrawCompat(&path, points, types, 2, false), kErrOutOfMemory);
    EXPECT_TRUE(path.verbs.empty());
    EXPECT_TRUE(path.points.empty());
}

} // namespace
} // namespace tessel
