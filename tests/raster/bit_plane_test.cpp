#include "raster/bit_plane.h"

#include <gtest/gtest.h>

#include <random>

#include "raster_fixture.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// ---- literal per-pixel reading of planes and masks -----------------------------------------------

bool PlaneGet(const BitPlane& p, int64_t x, int64_t y) {
    if (PlaneEmpty(p) || x < p.x0 || x >= p.x0 + p.width || y < p.y0 || y >= p.y0 + p.height) return false;
    const int64_t bit = kPlanePadBits + (x - p.x0);
    return (p.Row(y)[bit >> 6] >> (63 - (bit & 63))) & 1;
}

void PlaneSet(BitPlane* p, int64_t x, int64_t y) {
    const int64_t bit = kPlanePadBits + (x - p->x0);
    p->Row(y)[bit >> 6] |= uint64_t{1} << (63 - (bit & 63));
}

// A mask of w x h with random bits inside a random box (its dirty box), the rest clear.
void Scatter(OwnedMask* mask, std::mt19937* rng, int density_percent) {
    const int32_t w = mask->m.width, h = mask->m.height;
    std::uniform_int_distribution<int32_t> px(0, w - 1), py(0, h - 1), pc(0, 99);
    int32_t x0 = px(*rng), x1 = px(*rng), y0 = py(*rng), y1 = py(*rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (pc(*rng) < density_percent) mask->Set(x, y);
}

// Plane windows start anywhere (not only on word boundaries) and reach past the masks on any side.
BitPlane RandomPlane(PlanePool* pool, std::mt19937* rng, int32_t w, int32_t h, int density_percent) {
    std::uniform_int_distribution<int64_t> ox(-130, w + 10), oy(-5, h + 2), size_x(1, w + 200), size_y(1, h + 6);
    std::uniform_int_distribution<int> pc(0, 99);
    BitPlane p;
    EXPECT_EQ(MakeBitPlane(pool, ox(*rng), oy(*rng), size_x(*rng), size_y(*rng), &p), kErrNone);
    for (int64_t y = p.y0; y < p.y0 + p.height; ++y)
        for (int64_t x = p.x0; x < p.x0 + p.width; ++x)
            if (pc(*rng) < density_percent) PlaneSet(&p, x, y);
    p.live_x0 = p.x0, p.live_x1 = p.x0 + p.width, p.live_y0 = p.y0, p.live_y1 = p.y0 + p.height;
    return p;
}

// Widths around the word and byte edges of the masks' rows, shifts of every bit phase.
constexpr int32_t kWidths[] = {1, 7, 8, 63, 64, 65, 72, 129, 200, 333};

TEST(RasterBitPlane, MaskIntoPlaneMatchesPixelByPixel) {
    std::mt19937 rng(0xb17u);
    PlanePool pool(testing::TestArena());
    for (int32_t w : kWidths) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t h = 1 + trial % 5;
            OwnedMask mask(w, h);
            Scatter(&mask, &rng, trial % 3 == 0 ? 100 : 60);
            BitPlane plane = RandomPlane(&pool, &rng, w, h, trial % 2 == 0 ? 0 : 30);
            if (trial % 4 == 0) plane.live_x0 = plane.live_x1; // an empty live box grows to what is written
            std::uniform_int_distribution<int64_t> su(-w - 70, w + 70), sv(-2, 2);
            const int64_t du = su(rng), dv = sv(rng);
            BitPlane before;
            ASSERT_EQ(MakeBitPlane(&pool, plane.x0, plane.y0, plane.width, plane.height, &before), kErrNone);
            before.data = plane.data;
            CombineMaskIntoPlane(&plane, mask.m, du, dv);
            for (int64_t y = plane.y0; y < plane.y0 + plane.height; ++y)
                for (int64_t x = plane.x0; x < plane.x0 + plane.width; ++x) {
                    const int64_t mx = x - du, my = y - dv;
                    const bool from_mask = mx >= 0 && my >= 0 && mx < w && my < h &&
                                           mask.Get(static_cast<int32_t>(mx), static_cast<int32_t>(my));
                    ASSERT_EQ(PlaneGet(plane, x, y), PlaneGet(before, x, y) || from_mask)
                        << "w " << w << " trial " << trial << " at " << x << "," << y;
                    if (from_mask) {
                        EXPECT_TRUE(x >= plane.live_x0 && x < plane.live_x1 && y >= plane.live_y0 &&
                                    y < plane.live_y1);
                    }
                }
            // Nothing is written outside the window: the padding words and the bits past the width stay clear.
            for (int64_t y = plane.y0; y < plane.y0 + plane.height; ++y)
                for (int64_t bit = 0; bit < 64 * plane.words; ++bit) {
                    const bool inside = bit >= kPlanePadBits && bit < kPlanePadBits + plane.width;
                    if (inside) continue;
                    ASSERT_EQ((plane.Row(y)[bit >> 6] >> (63 - (bit & 63))) & 1, 0u) << "bit " << bit;
                }
        }
    }
}

TEST(RasterBitPlane, MaskMinusPlaneMatchesPixelByPixel) {
    std::mt19937 rng(0xc07u);
    PlanePool pool(testing::TestArena());
    for (int32_t w : kWidths) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t h = 1 + trial % 4;
            // The source may have another width than the destination.
            const int32_t ws = trial % 3 == 0 ? w + 17 : w;
            OwnedMask src(ws, h), dst(w, h);
            Scatter(&src, &rng, trial % 2 == 0 ? 100 : 50);
            if (trial % 3 == 1) Scatter(&dst, &rng, 20);
            const OwnedMask dst_before = dst;
            BitPlane cut = trial % 5 == 4 ? BitPlane{} : RandomPlane(&pool, &rng, w, h, 40);
            std::uniform_int_distribution<int64_t> su(-w - 70, w + 70), sv(-1, 1);
            const int64_t du = trial % 4 == 0 ? 0 : su(rng), dv = sv(rng);
            CombineMaskMinusPlane(&dst.m, src.m, du, dv, cut);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int64_t sx = x - du, sy = y - dv;
                    const bool moved = sx >= 0 && sy >= 0 && sx < ws && sy < h &&
                                       src.Get(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
                    const bool want = dst_before.Get(x, y) || (moved && !PlaneGet(cut, x, y));
                    ASSERT_EQ(dst.Get(x, y), want) << "w " << w << " trial " << trial << " at " << x << "," << y;
                }
            EXPECT_TRUE(dst.PaddingClear());
            EXPECT_TRUE(dst.DirtyBoxHolds());
        }
    }
}

} // namespace
} // namespace tessel
