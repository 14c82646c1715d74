#include "raster/bit_plane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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
    MarkPlaneWords(p, y, bit >> 6, (bit >> 6) + 1);
}

// Where a plane keeps its word maps, only marked words hold set bits.
bool MapsHold(const BitPlane& p) {
    if (!p.mapped) return true;
    for (int64_t y = p.y0; y < p.y0 + p.height; ++y)
        for (int64_t w = 0; w < p.words; ++w)
            if (p.Row(y)[w] != 0 && ((p.Map(y)[w >> 6] >> (w & 63)) & 1) == 0) return false;
    return true;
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

// For even trials a plane that starts on a word boundary (whole-word copies into masks) and is 40 % set;
// for odd ones a RandomPlane 30 % set.
BitPlane PlaneOnWordsOrAnywhere(PlanePool* pool, std::mt19937* rng, int32_t w, int32_t h, int trial) {
    if (trial % 2 != 0) return RandomPlane(pool, rng, w, h, 30);
    std::uniform_int_distribution<int64_t> word(-2, w / 64 + 1), size_x(1, w + 130), oy(-2, h), size_y(1, h + 3);
    std::uniform_int_distribution<int> pc(0, 99);
    BitPlane p;
    EXPECT_EQ(MakeBitPlane(pool, 64 * word(*rng), oy(*rng), size_x(*rng), size_y(*rng), &p), kErrNone);
    for (int64_t y = p.y0; y < p.y0 + p.height; ++y)
        for (int64_t x = p.x0; x < p.x0 + p.width; ++x)
            if (pc(*rng) < 40) PlaneSet(&p, x, y);
    p.live_x0 = p.x0, p.live_x1 = p.x0 + p.width, p.live_y0 = p.y0, p.live_y1 = p.y0 + p.height;
    return p;
}

// Widths around the word and byte edges of the masks' rows, shifts of every bit phase.
constexpr int32_t kWidths[] = {1, 7, 8, 63, 64, 65, 72, 129, 200, 333};

TEST(RasterBitPlane, MaskIntoPlaneMatchesPixelByPixel) {
    std::mt19937 rng(0xb17u);
    PlanePool pool(testing::TestArena());
    // Rows of 64 words and more (long runs of empty words passed over by their bytes) besides the others,
    // with sparse bits among them.
    std::vector<int32_t> widths(std::begin(kWidths), std::end(kWidths));
    widths.insert(widths.end(), {4500, 8333});
    for (int32_t w : widths) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t h = 1 + trial % 5;
            OwnedMask mask(w, h);
            Scatter(&mask, &rng, trial % 3 == 0 ? 100 : trial % 3 == 1 ? 60 : 1);
            BitPlane plane = RandomPlane(&pool, &rng, w, h, trial % 2 == 0 ? 0 : 30);
            if (trial % 4 == 0) plane.live_x0 = plane.live_x1; // an empty live box grows to what is written
            std::uniform_int_distribution<int64_t> su(-w - 70, w + 70), sv(-2, 2);
            const int64_t du = su(rng), dv = sv(rng);
            BitPlane before;
            ASSERT_EQ(MakeBitPlane(&pool, plane.x0, plane.y0, plane.width, plane.height, &before), kErrNone);
            std::memcpy(before.data.words, plane.data.words, plane.data.capacity * sizeof(uint64_t));
            CombineMaskIntoPlane(&plane, mask.m, du, dv);
            EXPECT_TRUE(MapsHold(plane)) << "w " << w << " trial " << trial;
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

// The mask read once and ORed in at up to three shifts gives the plane, word maps and live box that one
// CombineMaskIntoPlane per shift gives: shifts of a sweep's first step (unit steps along and across the
// rows) and any others, over planes on words and off them, empty or holding bits, short and long rows.
TEST(RasterBitPlane, MaskCopiesIntoPlaneMatchOneCombinePerShift) {
    std::mt19937 rng(0xc0b1u);
    PlanePool pool(testing::TestArena());
    // Both forms: each row ORed in as it is searched, and searched a few rows ahead of its OR. The widest
    // rows hold more words with bits than are listed ahead (searched again), and are taller than the rows
    // listed ahead.
    std::vector<int32_t> widths(std::begin(kWidths), std::end(kWidths));
    widths.insert(widths.end(), {4500, 8333, 40000});
    for (int32_t w : widths) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t h = w >= 40000 ? 3 + trial : 1 + trial % 5;
            OwnedMask mask(w, h);
            Scatter(&mask, &rng, trial % 3 == 0 ? 100 : trial % 3 == 1 ? 60 : 1);
            const bool widest = w >= 40000; // a window over the whole mask, the copies moved a little
            BitPlane plane;
            if (widest) ASSERT_EQ(MakeBitPlane(&pool, -3 - trial, -2, w + 140, h + 4, &plane), kErrNone);
            else if (trial % 3 == 2) plane = PlaneOnWordsOrAnywhere(&pool, &rng, w, h, trial);
            else plane = RandomPlane(&pool, &rng, w, h, trial % 2 == 0 ? 0 : 30);
            if (trial % 4 == 0) plane.live_x0 = plane.live_x1; // an empty live box grows to what is written
            std::uniform_int_distribution<int64_t> su(-w - 70, w + 70), sv(-2, 2), unit(-1, 1);
            PlaneShift shifts[3];
            const int count = 1 + trial % 3;
            for (int i = 0; i < count; ++i)
                shifts[i] = trial % 2 == 0 || widest ? PlaneShift{unit(rng), unit(rng)} : PlaneShift{su(rng), sv(rng)};
            BitPlane ref;
            ASSERT_EQ(MakeBitPlane(&pool, plane.x0, plane.y0, plane.width, plane.height, &ref), kErrNone);
            const size_t used = static_cast<size_t>((plane.words + plane.map_words) * plane.height);
            std::memcpy(ref.data.words, plane.data.words, used * sizeof(uint64_t));
            ref.live_x0 = plane.live_x0, ref.live_x1 = plane.live_x1;
            ref.live_y0 = plane.live_y0, ref.live_y1 = plane.live_y1;
            BitPlane ahead;
            ASSERT_EQ(MakeBitPlane(&pool, plane.x0, plane.y0, plane.width, plane.height, &ahead), kErrNone);
            std::memcpy(ahead.data.words, plane.data.words, used * sizeof(uint64_t));
            ahead.live_x0 = plane.live_x0, ahead.live_x1 = plane.live_x1;
            ahead.live_y0 = plane.live_y0, ahead.live_y1 = plane.live_y1;
            for (int i = 0; i < count; ++i) CombineMaskIntoPlane(&ref, mask.m, shifts[i].du, shifts[i].dv);
            CombineMaskCopiesIntoPlane(&plane, mask.m, shifts, count);
            CombineMaskCopiesIntoPlaneAhead(&ahead, mask.m, shifts, count);
            const std::string what = "w " + std::to_string(w) + " trial " + std::to_string(trial);
            ASSERT_EQ(std::memcmp(plane.data.words, ref.data.words, used * sizeof(uint64_t)), 0) << what;
            ASSERT_EQ(std::memcmp(ahead.data.words, ref.data.words, used * sizeof(uint64_t)), 0) << what << " ahead";
            EXPECT_EQ(ahead.live_x0, plane.live_x0) << what;
            EXPECT_EQ(ahead.live_y1, plane.live_y1) << what;
            EXPECT_EQ(LiveEmpty(plane), LiveEmpty(ref)) << what;
            if (!LiveEmpty(ref)) {
                EXPECT_EQ(plane.live_x0, ref.live_x0) << what;
                EXPECT_EQ(plane.live_x1, ref.live_x1) << what;
                EXPECT_EQ(plane.live_y0, ref.live_y0) << what;
                EXPECT_EQ(plane.live_y1, ref.live_y1) << what;
            }
        }
    }
}

// Long rows (64 words and more) whose set pixels lie far apart: runs of empty words of every length
// are passed over, and every pixel after them still arrives, at every bit phase of the offset.
TEST(RasterBitPlane, MaskIntoPlaneOverLongEmptyRuns) {
    PlanePool pool(testing::TestArena());
    const int32_t w = 8333, h = 3;
    OwnedMask mask(w, h);
    int32_t x = 5;
    for (int32_t gap = 1; x < w; gap += 37, x += gap)
        for (int32_t y = 0; y < h; ++y) mask.Set(std::min(w - 1, x + y), y);
    mask.Set(w - 1, 1);
    for (const int64_t du : {0, 3, -5, 64, -71, 130}) {
        BitPlane plane;
        ASSERT_EQ(MakeBitPlane(&pool, -70, 0, w + 140, h, &plane), kErrNone);
        CombineMaskIntoPlane(&plane, mask.m, du, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int64_t px = plane.x0; px < plane.x0 + plane.width; ++px) {
                const int64_t mx = px - du;
                const bool want = mx >= 0 && mx < w && mask.Get(static_cast<int32_t>(mx), y);
                ASSERT_EQ(PlaneGet(plane, px, y), want) << "du " << du << " at " << px << "," << y;
            }
        EXPECT_TRUE(MapsHold(plane));
    }
}

// Shapes with long empty stretches in their rows (two bands of a few words with nothing between, as an
// outline gives), so the shifted combines skip the words the word maps leave out.
BitPlane BandPlane(PlanePool* pool, std::mt19937* rng, int64_t x0, int64_t y0, int64_t w, int64_t h) {
    std::uniform_int_distribution<int64_t> edge(0, w - 1), band(1, 150), pc(0, 99);
    const int64_t a = edge(*rng), b = edge(*rng), wa = band(*rng), wb = band(*rng);
    BitPlane p;
    EXPECT_EQ(MakeBitPlane(pool, x0, y0, w, h, &p), kErrNone);
    for (int64_t y = y0; y < y0 + h; ++y)
        for (int64_t x = x0; x < x0 + w; ++x) {
            const int64_t i = x - x0;
            if (((i >= a && i < a + wa) || (i >= b && i < b + wb)) && pc(*rng) < 70) PlaneSet(&p, x, y);
        }
    p.live_x0 = p.x0, p.live_x1 = p.x0 + p.width, p.live_y0 = p.y0, p.live_y1 = p.y0 + p.height;
    return p;
}

// Shifted ORs and AND-NOTs between two planes and within one (the sweep's doublings), against the
// literal per-pixel operation: every bit phase and word offset, shifts in every direction, the word
// maps keeping every set word marked.
TEST(RasterBitPlane, ShiftedCombineMatchesPixelByPixel) {
    std::mt19937 rng(0x5f17u);
    PlanePool pool(testing::TestArena());
    // Planes up to a hundred words wide with a few narrow bands: only then are the runs of marked words
    // worth their bookkeeping.
    std::uniform_int_distribution<int64_t> org(-70, 70), wid(1, 6500), hei(1, 9), su(-300, 300), sv(-4, 4);
    for (int trial = 0; trial < 160; ++trial) {
        const bool same = trial % 3 == 0;
        const BitOp op = !same && trial % 4 == 1 ? BitOp::kAndNot : BitOp::kOr;
        const int32_t random_w = static_cast<int32_t>(1 + wid(rng) / 8);
        BitPlane dst = trial % 2 == 0 ? BandPlane(&pool, &rng, org(rng), org(rng) / 10, wid(rng), hei(rng))
                                      : RandomPlane(&pool, &rng, random_w, 6, trial % 5 == 0 ? 0 : 20);
        BitPlane other;
        if (!same) other = BandPlane(&pool, &rng, org(rng), org(rng) / 10, wid(rng), hei(rng));
        const BitPlane& src = same ? dst : other;
        const int64_t du = trial % 7 == 0 ? 64 * (su(rng) / 64) : su(rng), dv = trial % 5 == 1 ? 0 : sv(rng);
        // The literal result, from copies of both planes taken before the operation.
        std::vector<uint8_t> want;
        for (int64_t y = dst.y0; y < dst.y0 + dst.height; ++y)
            for (int64_t x = dst.x0; x < dst.x0 + dst.width; ++x) {
                const bool moved = PlaneGet(src, x - du, y - dv);
                const bool d = PlaneGet(dst, x, y);
                want.push_back(op == BitOp::kOr ? (d || moved) : (d && !moved));
            }
        CombineShifted(&dst, src, du, dv, op);
        size_t i = 0;
        for (int64_t y = dst.y0; y < dst.y0 + dst.height; ++y)
            for (int64_t x = dst.x0; x < dst.x0 + dst.width; ++x, ++i)
                ASSERT_EQ(PlaneGet(dst, x, y), want[i] != 0)
                    << "trial " << trial << " shift " << du << "," << dv << " at " << x << "," << y;
        EXPECT_TRUE(MapsHold(dst)) << "trial " << trial;
        for (int64_t y = dst.y0; y < dst.y0 + dst.height; ++y) {
            EXPECT_EQ(dst.Row(y)[0], 0u);
            EXPECT_EQ(dst.Row(y)[dst.words - 1], 0u);
        }
    }
}

// In-place shifted ORs worked through the rows together against the same ORs one after another: thin
// bands (over marked words) and dense planes (over whole spans), moves down, up and along the rows,
// steps larger than the window, a live box that starts as a few rows of a tall window, more steps than
// go in one band sweep, moves of both vertical signs (one after another), and a plane thin but for a
// dense corner, where steps over marked words (each reading the words the one before marked) come
// before steps over whole spans.
TEST(RasterBitPlane, ShiftedStepsInPlaceMatchOneCombineAfterAnother) {
    enum Kind { kBands, kDense, kFewRows, kThinOverDense };
    struct Case {
        Kind kind;
        int64_t width, height;
        std::vector<PlaneShift> steps;
    };
    std::vector<PlaneShift> many;
    for (int k = 0; k < 70; ++k) many.push_back(PlaneShift{k % 3 - 1, k % 4 == 0 ? 0 : 1});
    const Case cases[] = {
        {kBands, 3000, 130, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32}, {41, 41}}},
        {kBands, 3000, 130, {{-1, -1}, {-2, -2}, {-4, -4}, {-8, -8}, {-16, -16}, {-9, -9}}},
        {kBands, 2000, 90, {{-3, 1}, {-6, 2}, {-12, 4}, {-24, 8}, {-48, 16}, {-96, 32}, {-150, 50}}},
        {kDense, 700, 100, {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {0, 9}}},
        {kDense, 700, 100, {{1, -1}, {2, -2}, {4, -4}, {8, -8}, {16, -16}, {32, -32}, {64, -64}, {3, -3}}},
        {kBands, 1500, 40, {{3, 0}, {6, 0}, {12, 0}, {24, 0}, {-70, 0}}},
        {kBands, 1500, 60, {{5, 0}, {1, 1}, {7, 0}, {2, 3}, {0, 0}, {-9, 17}}},
        {kDense, 500, 60, {{1, 1}, {2, -2}, {4, 4}, {-3, -5}}},
        {kBands, 800, 50, {{1, 30}, {2, 60}, {4, 120}, {-1, 1}}},
        {kFewRows, 2500, 200, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {27, 27}}},
        {kFewRows, 2500, 200, {{-5, -2}, {-10, -4}, {-20, -8}, {-40, -16}, {-80, -32}, {-130, -52}}},
        {kFewRows, 1200, 150, many},
        {kThinOverDense, 20000, 100, {{300, 1}, {0, 2}, {-12000, 4}, {5, 8}}},
        {kThinOverDense, 20000, 100, {{-250, -1}, {70, -2}, {-12500, -3}}},
    };
    PlanePool pool(testing::TestArena());
    int index = 0;
    for (const Case& c : cases) {
        ++index;
        auto make = [&](BitPlane* p) {
            std::mt19937 rng(0x57e9u + static_cast<unsigned>(index));
            if (c.kind == kBands) {
                *p = BandPlane(&pool, &rng, -37, 5, c.width, c.height);
            } else if (c.kind == kThinOverDense) {
                *p = BandPlane(&pool, &rng, 0, 0, c.width, c.height);
                std::uniform_int_distribution<int> pc(0, 99);
                for (int64_t y = c.height / 5; y < c.height; ++y)
                    for (int64_t x = 3 * c.width / 5; x < c.width; ++x)
                        if (pc(rng) < 30) PlaneSet(p, x, y);
            } else if (c.kind == kDense) {
                ASSERT_EQ(MakeBitPlane(&pool, 11, -3, c.width, c.height, p), kErrNone);
                std::uniform_int_distribution<int> pc(0, 99);
                for (int64_t y = p->y0; y < p->y0 + p->height; ++y)
                    for (int64_t x = p->x0; x < p->x0 + p->width; ++x)
                        if (pc(rng) < 30) PlaneSet(p, x, y);
                p->live_x0 = p->x0, p->live_x1 = p->x0 + p->width, p->live_y0 = p->y0, p->live_y1 = p->y0 + p->height;
            } else {
                // A thin shape in the top rows of a tall window: the live box grows with every step.
                ASSERT_EQ(MakeBitPlane(&pool, 64, 0, c.width, c.height, p), kErrNone);
                const BitPlane seed = BandPlane(&pool, &rng, 64 + 300, 0, c.width / 2, 6);
                CombineShifted(p, seed, 0, 0, BitOp::kOr);
            }
        };
        BitPlane one_by_one, together;
        make(&one_by_one);
        make(&together);
        for (const PlaneShift& s : c.steps) CombineShifted(&one_by_one, one_by_one, s.du, s.dv, BitOp::kOr);
        OrShiftedStepsInPlace(&together, c.steps.data(), static_cast<int>(c.steps.size()));
        const std::string what = "case " + std::to_string(index);
        for (int64_t y = together.y0; y < together.y0 + together.height; ++y)
            for (int64_t w = 0; w < together.words; ++w)
                ASSERT_EQ(together.Row(y)[w], one_by_one.Row(y)[w]) << what << " row " << y << " word " << w;
        EXPECT_EQ(together.live_x0, one_by_one.live_x0) << what;
        EXPECT_EQ(together.live_x1, one_by_one.live_x1) << what;
        EXPECT_EQ(together.live_y0, one_by_one.live_y0) << what;
        EXPECT_EQ(together.live_y1, one_by_one.live_y1) << what;
        EXPECT_TRUE(MapsHold(together)) << what;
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

// Settling the destination row by row as it is written gives the same bytes as settling it first, the
// whole owed box or a part of it (any box, reaching past the owed one or not): owed boxes over the whole
// mask, within it, or empty, the owed bytes holding garbage.
TEST(RasterBitPlane, SettleMaskMinusPlaneMatchesSettleThenCombine) {
    std::mt19937 rng(0x5e11u);
    PlanePool pool(testing::TestArena());
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t w : kWidths) {
        for (int trial = 0; trial < 9; ++trial) {
            const int32_t h = 1 + trial % 5;
            OwnedMask src(w, h), dst(w, h), ref(w, h);
            Scatter(&src, &rng, trial % 2 == 0 ? 100 : 50);
            if (trial % 3 == 1) Scatter(&dst, &rng, 20);
            int64_t l = 0, t = 0, r = w, b = h;
            if (trial % 3 == 2) {
                std::uniform_int_distribution<int64_t> px(0, w), py(0, h);
                l = px(rng), r = px(rng), t = py(rng), b = py(rng);
                if (l > r) std::swap(l, r);
                if (t > b) std::swap(t, b);
            }
            OweClear(&dst.m, l, t, r, b);
            for (int32_t y = dst.m.owed_top; y < dst.m.owed_bottom; ++y)
                for (int64_t k = dst.m.owed_b0; k < dst.m.owed_b1; ++k)
                    dst.bits[static_cast<size_t>(y * dst.m.row_bytes + k)] = static_cast<uint8_t>(byte(rng));
            ref.bits = dst.bits;
            ref.m = dst.m;
            ref.m.bits = ref.bits.data();
            BitPlane cut = trial % 4 == 3 ? BitPlane{} : RandomPlane(&pool, &rng, w, h, 40);
            std::uniform_int_distribution<int64_t> su(-w - 70, w + 70), sv(-1, 1);
            const int64_t du = trial % 4 == 0 ? 0 : su(rng), dv = sv(rng);
            OwnedMask part(w, h), part_ref(w, h);
            for (OwnedMask* m : {&part, &part_ref}) {
                m->bits = dst.bits;
                m->m = dst.m;
                m->m.bits = m->bits.data();
            }
            std::uniform_int_distribution<int64_t> bx(-70, w + 70), by(-2, h + 2);
            int64_t pl = bx(rng), pr = bx(rng), pt = by(rng), pb = by(rng);
            if (pl > pr) std::swap(pl, pr);
            if (pt > pb) std::swap(pt, pb);
            SettleMaskMinusPlane(&dst.m, src.m, du, dv, cut);
            SettleMask(&ref.m);
            CombineMaskMinusPlane(&ref.m, src.m, du, dv, cut);
            SettlePartMaskMinusPlane(&part.m, src.m, du, dv, cut, pl, pt, pr, pb);
            SettleMaskPart(&part_ref.m, pl, pt, pr, pb);
            CombineMaskMinusPlane(&part_ref.m, src.m, du, dv, cut);
            const std::string what = "w " + std::to_string(w) + " trial " + std::to_string(trial);
            EXPECT_FALSE(Owes(dst.m)) << what;
            EXPECT_EQ(Owes(part.m), Owes(part_ref.m)) << what;
            for (const auto& [got, want] : {std::pair{&dst, &ref}, std::pair{&part, &part_ref}}) {
                ASSERT_EQ(got->bits, want->bits) << what;
                EXPECT_EQ(got->m.dirty_left, want->m.dirty_left) << what;
                EXPECT_EQ(got->m.dirty_right, want->m.dirty_right) << what;
                EXPECT_EQ(got->m.dirty_top, want->m.dirty_top) << what;
                EXPECT_EQ(got->m.dirty_bottom, want->m.dirty_bottom) << what;
            }
        }
    }
}

// A plane ORed into or taken out of a mask, moved by any offset: windows on plane words (the chunks then
// start on a plane word) and off them, with and without word maps, against the literal per-pixel
// operation; the dirty box grows by what an OR writes.
TEST(RasterBitPlane, PlaneIntoMaskMatchesPixelByPixel) {
    std::mt19937 rng(0x1d0u);
    PlanePool pool(testing::TestArena());
    for (int32_t w : kWidths) {
        for (int trial = 0; trial < 16; ++trial) {
            const int32_t h = 1 + trial % 4;
            OwnedMask mask(w, h);
            Scatter(&mask, &rng, trial % 3 == 0 ? 100 : 50);
            const OwnedMask before = mask;
            BitPlane plane = PlaneOnWordsOrAnywhere(&pool, &rng, w, h, trial);
            if (trial % 3 == 1) plane.mapped = false;
            // Offsets of whole bytes (the chunks may start on a plane word) and of any bit.
            std::uniform_int_distribution<int64_t> su(-w / 8 - 9, w / 8 + 9), sv(-1, 1);
            const int64_t du = trial % 4 < 2 ? 8 * su(rng) : su(rng) * 8 + trial % 8, dv = sv(rng);
            const BitOp op = trial % 5 == 4 ? BitOp::kAndNot : BitOp::kOr;
            CombineIntoMask(&mask.m, plane, du, dv, op);
            const std::string what = "w " + std::to_string(w) + " trial " + std::to_string(trial);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int64_t px = x - du, py = y - dv;
                    const bool in_live = px >= plane.live_x0 && px < plane.live_x1 && py >= plane.live_y0 && py < plane.live_y1;
                    const bool p = in_live && PlaneGet(plane, px, py);
                    const bool want = op == BitOp::kOr ? before.Get(x, y) || p : before.Get(x, y) && !p;
                    ASSERT_EQ(mask.Get(x, y), want) << what << " at " << x << "," << y;
                }
            EXPECT_TRUE(mask.PaddingClear()) << what;
            EXPECT_TRUE(mask.DirtyBoxHolds()) << what;
        }
    }
}

// A mask that owes its clear (garbage in its bytes) takes a plane whole: over the owed part every pixel
// is the plane's, the padding stays clear, the dirty box is the plane's live box within the mask, and the
// mask owes nothing afterwards. Windows on word boundaries (whole-word copies) and off them, inside the
// owed part and reaching past it (then the mask is cleared first and ORed into), with and without maps.
TEST(RasterBitPlane, SettleWithPlaneMatchesPixelByPixel) {
    std::mt19937 rng(0x5e7u);
    PlanePool pool(testing::TestArena());
    std::uniform_int_distribution<int> byte(0, 255);
    // Besides the widths around word and byte edges, rows of many words holding thin bands or random
    // bits in planes that keep their word maps (written over their marked runs, zero between), taller
    // than the rows asked for ahead.
    std::vector<int32_t> widths(std::begin(kWidths), std::end(kWidths));
    widths.insert(widths.end(), {4500, 8333});
    for (int32_t w : widths) {
        for (int trial = 0; trial < 12; ++trial) {
            const bool wide = w > 1000;
            const int32_t h = wide ? 2 + trial : 1 + trial % 5;
            OwnedMask mask(w, h), want(w, h);
            for (uint8_t& b : mask.bits) b = static_cast<uint8_t>(byte(rng));
            std::uniform_int_distribution<int64_t> org(-130, 130);
            BitPlane plane = wide && trial % 2 == 0
                                 ? BandPlane(&pool, &rng, trial % 4 == 0 ? 64 * (org(rng) / 64) : org(rng),
                                             org(rng) / 60, w + org(rng), h + 1)
                                 : PlaneOnWordsOrAnywhere(&pool, &rng, w, h, trial);
            // Dense planes (no word maps) are written whole; the others over their marked words.
            if (trial % 4 != 3 && !wide) plane.mapped = false;
            // The whole mask owed, or a box within it.
            int64_t l = 0, t = 0, r = w, b = h;
            if (trial % 3 == 0) {
                std::uniform_int_distribution<int64_t> px(0, w), py(0, h);
                l = px(rng), r = px(rng), t = py(rng), b = py(rng);
                if (l > r) std::swap(l, r);
                if (t > b) std::swap(t, b);
            }
            OweClear(&mask.m, l, t, r, b);
            const MaskSurface owed = mask.m;
            SettleMaskWithPlane(&mask.m, plane);
            // The plane's pixels within its live box and the mask.
            for (int64_t y = std::max<int64_t>(0, plane.live_y0); y < std::min<int64_t>(h, plane.live_y1); ++y)
                for (int64_t x = std::max<int64_t>(0, plane.live_x0); x < std::min<int64_t>(w, plane.live_x1); ++x)
                    if (PlaneGet(plane, x, y)) want.Set(static_cast<int32_t>(x), static_cast<int32_t>(y));
            const std::string what = "w " + std::to_string(w) + " trial " + std::to_string(trial);
            EXPECT_FALSE(Owes(mask.m)) << what;
            if (!Owes(owed)) continue; // an empty owed box: the mask was ORed into
            for (int32_t y = owed.owed_top; y < owed.owed_bottom; ++y)
                for (int64_t x = 8 * owed.owed_b0; x < 8 * owed.owed_b1; ++x) {
                    const bool got = (mask.bits[static_cast<size_t>(y * mask.m.row_bytes + (x >> 3))] >> (7 - (x & 7))) & 1;
                    const bool expected = x < w && want.Get(static_cast<int32_t>(x), y);
                    ASSERT_EQ(got, expected) << what << " at " << x << "," << y;
                }
            // The dirty box is the live box within the mask (it holds every set pixel).
            const bool any = plane.live_x0 < w && plane.live_x1 > 0 && plane.live_y0 < h && plane.live_y1 > 0 &&
                             plane.live_x0 < plane.live_x1 && plane.live_y0 < plane.live_y1;
            EXPECT_EQ(DirtyEmpty(mask.m), !any) << what;
            if (any) {
                EXPECT_EQ(mask.m.dirty_left, std::max<int64_t>(0, plane.live_x0)) << what;
                EXPECT_EQ(mask.m.dirty_right, std::min<int64_t>(w, plane.live_x1)) << what;
                EXPECT_EQ(mask.m.dirty_top, std::max<int64_t>(0, plane.live_y0)) << what;
                EXPECT_EQ(mask.m.dirty_bottom, std::min<int64_t>(h, plane.live_y1)) << what;
            }
        }
    }
}

} // namespace
} // namespace tessel
