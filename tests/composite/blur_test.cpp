#include "composite/blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "composite/composite_fixtures.h"
#include "composite/layer_composite.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::TestWorld;
using testing::operator==;

// ---- the literal definition, as a slow reference --------------------------------------------------

template <typename Pixel> constexpr int32_t kMaxOf = sizeof(Pixel) == sizeof(Pixel16) ? 32768 : 255;

int64_t LiteralRadius(double amount, double scale, int32_t s) {
    return static_cast<int64_t>(std::ceil(amount * scale / s));
}

// Weighted sums over every kernel sample in double precision, exactly as the blur is defined.
template <typename Pixel>
void ReferenceBlurAndMerge(int32_t pass, const RenderSettings& rs, const TestWorld<Pixel>& scratch1,
                           TestWorld<Pixel>& output, int32_t W, int32_t H) {
    const double kMax = kMaxOf<Pixel>;
    const int64_t rbx = rs.blurriness_full_px > 0 ? LiteralRadius(rs.blurriness_full_px, rs.ss_per_full_px_x, rs.ss_per_px) : 0;
    const int64_t rby = rs.blurriness_full_px > 0 ? LiteralRadius(rs.blurriness_full_px, rs.ss_per_full_px_y, rs.ss_per_px) : 0;
    int64_t rx = 0, ry = 0, hx = 0, hy = 0;
    double vertical_total = 0;
    DepthPixel colour = {};
    if (pass == kShadowPass) {
        rx = rbx + LiteralRadius(rs.shadow_blurriness_full_px, rs.ss_per_full_px_x, rs.ss_per_px);
        ry = rby + LiteralRadius(rs.shadow_blurriness_full_px, rs.ss_per_full_px_y, rs.ss_per_px);
        hx = rs.shadow_dx_px;
        hy = rs.shadow_dy_px;
        vertical_total = double(ry + 1) * double(ry + 1);
        colour = rs.shadow_color;
    } else if (pass == kGlowPass) {
        rx = LiteralRadius(rs.glow_radius_full_px, rs.ss_per_full_px_x, rs.ss_per_px);
        ry = LiteralRadius(rs.glow_radius_full_px, rs.ss_per_full_px_y, rs.ss_per_px);
        vertical_total = double(ry + 1) * double(ry + 1) / 2;
        colour = rs.glow_color;
    } else {
        rx = rbx;
        ry = rby;
        vertical_total = double(ry + 1) * double(ry + 1);
    }
    auto blur = [&](auto source, int64_t x, int64_t y, bool horizontal, double total) {
        const int64_t r = horizontal ? rx : ry;
        const int64_t centre = horizontal ? x - hx : y - hy;
        const int64_t size = horizontal ? W : H;
        double sa = 0, sr = 0, sg = 0, sb = 0;
        for (int64_t c = std::max<int64_t>(0, centre - r); c <= std::min<int64_t>(size, centre + r + 1) - 1; ++c) {
            const Pixel p = horizontal ? source(c, y) : source(x, c);
            const double w = double(r + 1 - std::llabs(c - centre));
            sa += w * p.alpha;
            sr += w * p.alpha * p.red;
            sg += w * p.alpha * p.green;
            sb += w * p.alpha * p.blue;
        }
        Pixel q = {};
        if (sa == 0) return q;
        q.alpha = static_cast<decltype(q.alpha)>(std::min(kMax, std::trunc(sa / total)));
        q.red = static_cast<decltype(q.red)>(std::min(kMax, std::trunc(sr / sa)));
        q.green = static_cast<decltype(q.green)>(std::min(kMax, std::trunc(sg / sa)));
        q.blue = static_cast<decltype(q.blue)>(std::min(kMax, std::trunc(sb / sa)));
        return q;
    };
    std::vector<Pixel> middle(static_cast<size_t>(W) * H);
    auto from_scratch1 = [&](int64_t x, int64_t y) { return scratch1.At(int32_t(x), int32_t(y)); };
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x)
            middle[y * W + x] = blur(from_scratch1, x, y, true, double(rx + 1) * double(rx + 1));
    auto from_middle = [&](int64_t x, int64_t y) { return middle[y * W + x]; };
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            const Pixel q = blur(from_middle, x, y, false, vertical_total);
            Pixel* d = &output.At(int32_t(x), int32_t(y));
            if (pass == kShapePass) {
                if (q.alpha != 0) AccumulatePixel(d, q);
                continue;
            }
            const int64_t curved = sizeof(Pixel) == 8 ? OpacityCurve16(q.alpha) : OpacityCurve8(q.alpha);
            Pixel src;
            src.alpha = static_cast<decltype(src.alpha)>(colour.alpha * curved / kMaxOf<Pixel>);
            src.red = static_cast<decltype(src.red)>(colour.red);
            src.green = static_cast<decltype(src.green)>(colour.green);
            src.blue = static_cast<decltype(src.blue)>(colour.blue);
            if (src.alpha != 0) AccumulatePixel(d, src);
        }
}

// Where two outputs first differ, row by row, or nothing when they agree over W x H.
struct PixelAt {
    int32_t x, y;
};
template <typename Pixel>
std::optional<PixelAt> FirstDifference(const TestWorld<Pixel>& a, const TestWorld<Pixel>& b, int32_t W, int32_t H) {
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (!(a.At(x, y) == b.At(x, y))) return PixelAt{x, y};
    return std::nullopt;
}

RenderSettings BlurSettings() {
    RenderSettings rs;
    rs.ss_per_px = 1;
    rs.ss_per_full_px_x = 1;
    rs.ss_per_full_px_y = 1;
    return rs;
}

// Alphas of a 5 x 5 output, row by row.
template <typename Pixel> std::vector<int32_t> Alphas(const TestWorld<Pixel>& w) {
    std::vector<int32_t> a;
    for (int32_t y = 0; y < w.world.height; ++y)
        for (int32_t x = 0; x < w.world.width; ++x) a.push_back(w.At(x, y).alpha);
    return a;
}

// A 5 x 5 scratch image with one opaque red pixel at (2, 2).
struct OneDot {
    TestWorld<Pixel8> scratch1{5, 5, 2};
    TestWorld<Pixel8> scratch2{5, 5, 1};
    TestWorld<Pixel8> output{5, 5, 3};
    OneDot() { scratch1.At(2, 2) = Pixel8{255, 255, 0, 0}; }
    void Run(int32_t pass, const RenderSettings& rs) {
        BlurAndMerge(pass, BlurInputOf(rs), &scratch1.image, &scratch2.image, &output.image, 5, 5);
    }
};

// ---- cases ----------------------------------------------------------------------------------------

TEST(CompositeBlur, OpacityCurveValues) {
    const struct {
        int32_t in, out8;
    } c8[] = {{0, 0}, {32, 8}, {64, 32}, {100, 78}, {128, 128}, {129, 130}, {192, 224}, {255, 255}, {-5, 0}, {999, 255}};
    for (const auto& c : c8) EXPECT_EQ(OpacityCurve8(c.in), c.out8) << c.in;
    const struct {
        int32_t in, out16;
    } c16[] = {{0, 0}, {8192, 14336}, {12850, 20661}, {16384, 24576}, {24576, 30720}, {32768, 32768}, {-1, 0}, {65535, 32768}};
    for (const auto& c : c16) EXPECT_EQ(OpacityCurve16(c.in), c.out16) << c.in;
}

TEST(CompositeBlur, RadiiTable) {
    const struct {
        int32_t s;
        double sx, sy, blur, shadow, glow;
        BlurRadii expected;
    } cases[] = {
        {1, 1, 1, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
        // Any blurriness above 0 gives a radius, even below the 0.01 that enables the figure's blur.
        {1, 1, 1, 0.005, 2, 3, {1, 1, 2, 2, 3, 3}},
        {8, 4, 8, 2.5, 1.2, 10, {2, 3, 1, 2, 5, 10}},
        {8, 8, 2, 1, 0, 0.25, {1, 1, 0, 0, 1, 1}},
        {1, 1, 1, -3, -1, -2, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        RenderSettings rs;
        rs.ss_per_px = c.s;
        rs.ss_per_full_px_x = c.sx;
        rs.ss_per_full_px_y = c.sy;
        rs.blurriness_full_px = c.blur;
        rs.shadow_blurriness_full_px = c.shadow;
        rs.glow_radius_full_px = c.glow;
        const BlurRadii r = ComputeBlurRadii(rs);
        EXPECT_EQ(r.blur_x_px, c.expected.blur_x_px);
        EXPECT_EQ(r.blur_y_px, c.expected.blur_y_px);
        EXPECT_EQ(r.shadow_x_px, c.expected.shadow_x_px);
        EXPECT_EQ(r.shadow_y_px, c.expected.shadow_y_px);
        EXPECT_EQ(r.glow_x_px, c.expected.glow_x_px);
        EXPECT_EQ(r.glow_y_px, c.expected.glow_y_px);
    }
}

TEST(CompositeBlur, GlowOfOneDot) {
    OneDot d;
    RenderSettings rs = BlurSettings();
    rs.glow_radius_full_px = 1;
    rs.glow_color = {255, 0, 255, 0};
    d.Run(kGlowPass, rs);
    // Before the curve 127, 63 and 31 (the vertical total is 2); after it 126, 31 and 7.
    const std::vector<int32_t> expected = {
        0, 0,  0,   0,  0,
        0, 7,  31,  7,  0,
        0, 31, 126, 31, 0,
        0, 7,  31,  7,  0,
        0, 0,  0,   0,  0,
    };
    EXPECT_EQ(Alphas(d.output), expected);
    EXPECT_TRUE(d.output.At(2, 2) == (Pixel8{126, 0, 255, 0}));
}

TEST(CompositeBlur, GlowVerticalTotalIsHalfOfTheSquareExactly) {
    // ry = 2: the total is 4.5, not 9 / 2 = 4 in integers.
    OneDot d;
    RenderSettings rs = BlurSettings();
    rs.glow_radius_full_px = 2;
    rs.glow_color = {255, 0, 0, 0};
    d.Run(kGlowPass, rs);
    // Centre: horizontal 3 * 255 / 9 = 85; vertical floor(2 * 255 / 9) = 56, curved 24 (a total of 4
    // would give 63, curved 31). Above it: floor(2 * 170 / 9) = 37, curved 10.
    EXPECT_EQ(d.output.At(2, 2).alpha, 24);
    EXPECT_EQ(d.output.At(2, 1).alpha, 10);
}

TEST(CompositeBlur, ShadowOfOneDot) {
    OneDot d;
    RenderSettings rs = BlurSettings();
    rs.shadow_blurriness_full_px = 1;
    rs.shadow_dx_px = 1;
    rs.shadow_dy_px = 1;
    rs.shadow_color = {127, 10, 20, 30};
    d.Run(kShadowPass, rs);
    // Before the curve 63 at (3, 3), 31 beside it, 15 diagonally; then curved and times 127 / 255.
    const std::vector<int32_t> expected = {
        0, 0, 0, 0,  0,
        0, 0, 0, 0,  0,
        0, 0, 0, 3,  0,
        0, 0, 3, 15, 3,
        0, 0, 0, 3,  0,
    };
    EXPECT_EQ(Alphas(d.output), expected);
    EXPECT_TRUE(d.output.At(3, 3) == (Pixel8{15, 10, 20, 30}));
}

TEST(CompositeBlur, ShadowWithRadiiZeroIsTheMovedSilhouette) {
    const struct {
        int32_t hx, hy;
        int32_t sx, sy;       // a source pixel
        int32_t tx, ty;       // where its shadow lands, or -1: lost past the edge
    } cases[] = {
        {2, -1, 1, 3, 3, 2},
        {-4, 0, 4, 0, 0, 0},
        {4, 0, 2, 2, -1, -1}, // moved past the right edge: lost, nothing wraps around
        {0, 5, 0, 0, -1, -1},
        {-1000000, 0, 2, 2, -1, -1},
    };
    for (const auto& c : cases) {
        TestWorld<Pixel8> s1(5, 5), s2(5, 5), out(5, 5, 2, Pixel8{});
        s1.At(c.sx, c.sy) = Pixel8{100, 1, 2, 3}; // alpha 100: curved to 78
        RenderSettings rs = BlurSettings();
        rs.shadow_dx_px = c.hx;
        rs.shadow_dy_px = c.hy;
        rs.shadow_color = {255, 7, 8, 9};
        BlurAndMerge(kShadowPass, BlurInputOf(rs), &s1.image, &s2.image, &out.image, 5, 5);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const Pixel8 want = (x == c.tx && y == c.ty) ? Pixel8{78, 7, 8, 9} : Pixel8{};
                EXPECT_TRUE(out.At(x, y) == want) << c.hx << "," << c.hy << " at " << x << "," << y;
            }
        for (int32_t y = 0; y < 5; ++y) EXPECT_TRUE(out.At(5, y) == Pixel8{}) << "row padding written";
    }
}

TEST(CompositeBlur, GlowOverOpaqueAreaIsCapped) {
    TestWorld<Pixel8> s1(3, 3, 1, Pixel8{255, 50, 60, 70}), s2(3, 3), out(3, 3);
    RenderSettings rs = BlurSettings();
    rs.glow_radius_full_px = 1;
    rs.glow_color = {200, 1, 2, 3};
    BlurAndMerge(kGlowPass, BlurInputOf(rs), &s1.image, &s2.image, &out.image, 3, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(out.At(x, y) == (Pixel8{200, 1, 2, 3})) << x << "," << y;

    TestWorld<Pixel16> d1(3, 3, 1, Pixel16{32768, 5, 5, 5}), d2(3, 3), dout(3, 3);
    rs.deep = true;
    rs.glow_color = {20000, 1, 2, 3};
    BlurAndMerge(kGlowPass, BlurInputOf(rs), &d1.image, &d2.image, &dout.image, 3, 3);
    EXPECT_TRUE(dout.At(1, 1) == (Pixel16{20000, 1, 2, 3}));
}

TEST(CompositeBlur, ShapePassKeepsTheColour) {
    OneDot d;
    d.scratch1.At(3, 2) = Pixel8{255, 0, 0, 255};
    d.output.At(0, 0) = Pixel8{255, 9, 9, 9};
    RenderSettings rs = BlurSettings();
    rs.blurriness_full_px = 0.5;
    d.Run(kShapePass, rs);
    // Between the two dots the colour is their opacity-weighted mean, not darkened by transparency.
    EXPECT_TRUE(d.output.At(2, 2) == (Pixel8{95, 170, 0, 85}));
    EXPECT_TRUE(d.output.At(0, 0) == (Pixel8{255, 9, 9, 9}));
}

// ---- the running sums against the literal weighted sums -------------------------------------------

template <typename Pixel> void CompareOnRandomImages(uint32_t seed, int trials, BlurLanes lanes = BlurLanes::kBaseline) {
    std::mt19937 rng(seed);
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % uint32_t(hi - lo + 1)); };
    const int32_t kMax = kMaxOf<Pixel>;
    for (int trial = 0; trial < trials; ++trial) {
        // Every fourth frame is wider than one strip of the vertical pass's columns.
        const int32_t W = trial % 4 == 3 ? uniform(27, 90) : uniform(1, 26), H = uniform(1, 26);
        RenderSettings rs;
        rs.deep = sizeof(Pixel) == 8;
        rs.ss_per_px = uniform(0, 1) ? 8 : 1;
        const double ratios[] = {1.0, 0.5, 0.25, 1.0 / 3.0};
        rs.ss_per_full_px_x = rs.ss_per_px * ratios[uniform(0, 3)];
        rs.ss_per_full_px_y = rs.ss_per_px * ratios[uniform(0, 3)];
        auto amount = [&] { return uniform(0, 3) == 0 ? 0.0 : uniform(0, 4000) / 400.0; };
        rs.blurriness_full_px = amount();
        rs.shadow_blurriness_full_px = amount();
        rs.glow_radius_full_px = amount();
        if (uniform(0, 9) == 0) rs.glow_radius_full_px = uniform(20, 60); // wider than the frame
        rs.shadow_dx_px = uniform(-30, 30);
        rs.shadow_dy_px = uniform(-30, 30);
        rs.shadow_color = {uniform(0, kMax), uniform(0, kMax), uniform(0, kMax), uniform(0, kMax)};
        rs.glow_color = {uniform(0, kMax), uniform(0, kMax), uniform(0, kMax), uniform(0, kMax)};
        const int32_t pass = uniform(1, 3);

        TestWorld<Pixel> s1(W, H, uniform(0, 3)), s2(W, H, uniform(0, 3));
        const int32_t density = uniform(0, 4); // 0: empty, 4: every pixel
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (uniform(1, 4) <= density) {
                    const int32_t a = uniform(0, 2) == 0 ? kMax : uniform(0, kMax);
                    s1.At(x, y) = Pixel{static_cast<decltype(Pixel{}.alpha)>(a),
                                        static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax)),
                                        static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax)),
                                        static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax))};
                }
        TestWorld<Pixel> fast(W, H, 1), slow(W, H, 1);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (uniform(0, 1)) {
                    const Pixel p{static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax)),
                                  static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax)),
                                  static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax)),
                                  static_cast<decltype(Pixel{}.alpha)>(uniform(0, kMax))};
                    fast.At(x, y) = p;
                    slow.At(x, y) = p;
                }
        BlurAndMergeIn(lanes, pass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, W, H);
        ReferenceBlurAndMerge(pass, rs, s1, slow, W, H);
        if (const std::optional<PixelAt> at = FirstDifference(fast, slow, W, H)) {
            const Pixel f = fast.At(at->x, at->y), s = slow.At(at->x, at->y);
            ADD_FAILURE() << "seed " << seed << " trial " << trial << " pass " << pass << " W " << W << " H " << H << " s "
                          << rs.ss_per_px << " sx " << rs.ss_per_full_px_x << " sy " << rs.ss_per_full_px_y << " blur "
                          << rs.blurriness_full_px << " shadow " << rs.shadow_blurriness_full_px << " glow " << rs.glow_radius_full_px
                          << " offset " << rs.shadow_dx_px << "," << rs.shadow_dy_px << " at " << at->x << "," << at->y
                          << ": fast (" << f.alpha << "," << f.red << "," << f.green << "," << f.blue << ") literal ("
                          << s.alpha << "," << s.red << "," << s.green << "," << s.blue << ")";
            return;
        }
    }
}

TEST(CompositeBlur, RunningSumsEqualLiteralWeightedSums8) { CompareOnRandomImages<Pixel8>(11, 400); }

TEST(CompositeBlur, RunningSumsEqualLiteralWeightedSums16) { CompareOnRandomImages<Pixel16>(23, 400); }

// The AVX2 build of the passes, where this processor has it, against the same literal sums.
TEST(CompositeBlur, Avx2RunningSumsEqualLiteralWeightedSums) {
    if (!BlurLanesAvailable(BlurLanes::kAvx2)) GTEST_SKIP() << "no AVX2 here";
    CompareOnRandomImages<Pixel8>(11, 400, BlurLanes::kAvx2);
    CompareOnRandomImages<Pixel16>(23, 400, BlurLanes::kAvx2);
    CompareOnRandomImages<Pixel8>(5, 200, BlurLanes::kAvx2);
    CompareOnRandomImages<Pixel16>(7, 200, BlurLanes::kAvx2);
}

// Random settings of a shadow and a glow (and sometimes the shape's blur) at Pixel's depth, their radii
// drawn by random_radius: offsets up to 20 pixels each way, colours of any opacity but none.
template <typename Pixel, typename Uniform, typename Radius>
RenderSettings RandomShadowAndGlow(const Uniform& uniform, const Radius& random_radius) {
    const int32_t kMax = kMaxOf<Pixel>;
    RenderSettings rs = BlurSettings();
    rs.deep = sizeof(Pixel) == 8;
    rs.blurriness_full_px = uniform(0, 3) == 0 ? 0.0 : uniform(0, 3000) / 400.0;
    rs.shadow_blurriness_full_px = random_radius();
    rs.glow_radius_full_px = random_radius();
    rs.shadow_dx_px = uniform(-20, 20);
    rs.shadow_dy_px = uniform(-20, 20);
    rs.shadow_color = {uniform(1, kMax), uniform(0, kMax), uniform(0, kMax), uniform(0, kMax)};
    rs.glow_color = {uniform(1, kMax), uniform(0, kMax), uniform(0, kMax), uniform(0, kMax)};
    return rs;
}

// The shadow and then the glow over one composite, the second taking the first's search for opaque
// pixels from the record they share: the same pixels as each looking for itself, in both depths and
// instruction sets. Each pass gets its own box (often the same one, sometimes not) and scratch1 holds
// opacity outside them too, which a pass must not read: a record made over another box is not taken.
template <typename Pixel> void CompareSharedSearch(uint32_t seed, int trials, BlurLanes lanes) {
    std::mt19937 rng(seed);
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % uint32_t(hi - lo + 1)); };
    const int32_t kMax = kMaxOf<Pixel>;
    using C = decltype(Pixel{}.alpha);
    auto random_pixel = [&] { return Pixel{C(uniform(0, kMax)), C(uniform(0, kMax)), C(uniform(0, kMax)), C(uniform(0, kMax))}; };
    for (int trial = 0; trial < trials; ++trial) {
        const int32_t W = uniform(1, 90), H = uniform(1, 40);
        const RenderSettings rs = RandomShadowAndGlow<Pixel>(uniform, [&] { return uniform(0, 3000) / 400.0; });
        auto random_box = [&] {
            const int32_t l = uniform(0, W - 1), t = uniform(0, H - 1);
            return ScratchBox{l, t, uniform(l + 1, W), uniform(t + 1, H)};
        };
        const ScratchBox shadow_box = random_box();
        const ScratchBox glow_box = uniform(0, 2) == 0 ? random_box() : shadow_box;
        TestWorld<Pixel> s1(W, H, 0), s2_shared(W, H, 0), s2_own(W, H, 0), shared(W, H, 1), own(W, H, 1);
        const int32_t density = uniform(1, 4);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (uniform(1, 4) <= density) s1.At(x, y) = random_pixel();
                shared.At(x, y) = own.At(x, y) = random_pixel();
            }
        const BlurInput input = BlurInputOf(rs);
        BlurOpaqueRows memo;
        BlurAndMergeIn(lanes, kShadowPass, input, &s1.image, &s2_shared.image, &shared.image, W, H, &shadow_box, {}, nullptr, &memo);
        BlurAndMergeIn(lanes, kGlowPass, input, &s1.image, &s2_shared.image, &shared.image, W, H, &glow_box, {}, nullptr, &memo);
        BlurAndMergeIn(lanes, kShadowPass, input, &s1.image, &s2_own.image, &own.image, W, H, &shadow_box);
        BlurAndMergeIn(lanes, kGlowPass, input, &s1.image, &s2_own.image, &own.image, W, H, &glow_box);
        if (const std::optional<PixelAt> at = FirstDifference(shared, own, W, H)) {
            ADD_FAILURE() << "seed " << seed << " trial " << trial << " W " << W << " H " << H << " at " << at->x << "," << at->y;
            return;
        }
    }
}

TEST(CompositeBlur, ShadowAndGlowSharingTheSearchForOpacityEqualEachSearching) {
    for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
        if (!BlurLanesAvailable(lanes)) continue;
        CompareSharedSearch<Pixel8>(31, 150, lanes);
        CompareSharedSearch<Pixel16>(37, 150, lanes);
    }
}

// The shadow and the glow blurred from an opacity plane (each pixel its opacity alone, rows padded)
// give the pixels they give from a world holding the same opacities under random colours: in both
// depths and instruction sets, with a record of the search shared or not, from a scratch lying inside
// the frame at an offset, with small radii and ones that take the wider sums.
template <typename Pixel> void CompareOpacityPlane(uint32_t seed, int trials, BlurLanes lanes) {
    std::mt19937 rng(seed);
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % uint32_t(hi - lo + 1)); };
    const int32_t kMax = kMaxOf<Pixel>;
    using C = decltype(Pixel{}.alpha);
    auto random_pixel = [&] { return Pixel{C(uniform(0, kMax)), C(uniform(0, kMax)), C(uniform(0, kMax)), C(uniform(0, kMax))}; };
    auto random_radius = [&] { return uniform(0, 4) == 0 ? uniform(80, 160) / 1.0 : uniform(0, 3000) / 400.0; };
    for (int trial = 0; trial < trials; ++trial) {
        const int32_t W = uniform(1, 90), H = uniform(1, 40);
        const ScratchOrigin origin{uniform(0, 2) == 0 ? uniform(0, W - 1) : 0, uniform(0, 2) == 0 ? uniform(0, H - 1) : 0};
        const int32_t Ws = W - origin.x, Hs = H - origin.y;
        const RenderSettings rs = RandomShadowAndGlow<Pixel>(uniform, random_radius);
        const int32_t l = uniform(0, W - 1), t = uniform(0, H - 1);
        const ScratchBox box{l, t, uniform(l + 1, W), uniform(t + 1, H)};
        TestWorld<Pixel> world(Ws, Hs, 3), s2_world(Ws, Hs, 0), s2_plane(Ws, Hs, 0), from_world(W, H, 1), from_plane(W, H, 1);
        const int32_t stride = Ws + 5;
        std::vector<C> plane(static_cast<size_t>(stride) * Hs, C(0));
        const int32_t density = uniform(1, 4);
        for (int32_t y = 0; y < Hs; ++y)
            for (int32_t x = 0; x < Ws; ++x) {
                if (uniform(1, 4) <= density) world.At(x, y) = random_pixel();
                plane[static_cast<size_t>(y) * stride + x] = world.At(x, y).alpha;
            }
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) from_world.At(x, y) = from_plane.At(x, y) = random_pixel();
        ImageView plane_view{plane.data(), Ws, Hs, int64_t{stride} * int64_t{sizeof(C)}, rs.deep ? 16 : 8};
        BlurInput from_world_input = BlurInputOf(rs), from_plane_input = BlurInputOf(rs);
        from_plane_input.opacity_plane = true;
        const bool shared = uniform(0, 1) == 1;
        BlurOpaqueRows world_memo, plane_memo;
        for (const int32_t pass : {kShadowPass, kGlowPass}) {
            BlurAndMergeIn(lanes, pass, from_world_input, &world.image, &s2_world.image, &from_world.image, W, H, &box,
                           origin, nullptr, shared ? &world_memo : nullptr);
            BlurAndMergeIn(lanes, pass, from_plane_input, &plane_view, &s2_plane.image, &from_plane.image, W, H, &box,
                           origin, nullptr, shared ? &plane_memo : nullptr);
        }
        if (const std::optional<PixelAt> at = FirstDifference(from_world, from_plane, W, H)) {
            ADD_FAILURE() << "seed " << seed << " trial " << trial << " W " << W << " H " << H << " at " << at->x << "," << at->y;
            return;
        }
    }
}

TEST(CompositeBlur, ShadowAndGlowFromAnOpacityPlaneEqualFromTheWorld) {
    for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
        if (!BlurLanesAvailable(lanes)) continue;
        CompareOpacityPlane<Pixel8>(41, 150, lanes);
        CompareOpacityPlane<Pixel16>(43, 150, lanes);
    }
}

// Shapes whose rows and strips of columns reach very different spans: a thin diagonal across several
// strips of the vertical pass, a block, rows left empty between them, and a frame taller than the rows
// whose spans are kept (the rows past them are blurred over the whole extent).
TEST(CompositeBlur, SparseRowsAndStripsEqualLiteralWeightedSums) {
    const struct {
        int32_t W, H;
        double blur, shadow, glow;
        int32_t dx, dy;
    } cases[] = {{700, 40, 2, 6, 9, 11, -7}, {530, 33, 0, 3, 1, -40, 12}, {300, 25, 7, 0, 4, 300, 0}, {6, 4200, 1, 2, 3, 1, -2}};
    for (const auto& c : cases) {
        auto run = [&](auto pixel) {
            using Pixel = decltype(pixel);
            using Channel = decltype(Pixel{}.alpha);
            const int32_t kMax = kMaxOf<Pixel>;
            std::mt19937 rng(static_cast<uint32_t>(c.W * 31 + c.H));
            auto channel = [&] { return static_cast<Channel>(rng() % (kMax + 1)); };
            TestWorld<Pixel> s1(c.W, c.H), s2(c.W, c.H);
            for (int32_t y = 0; y < c.H; ++y) {
                if (y % 7 == 3) continue; // an empty row
                const int32_t x = static_cast<int32_t>(int64_t{y} * (c.W - 1) / std::max(1, c.H - 1));
                for (int32_t k = x; k < std::min(c.W, x + 3); ++k) s1.At(k, y) = Pixel{channel(), channel(), channel(), channel()};
                if (y >= c.H / 3 && y < c.H / 2)
                    for (int32_t k = c.W / 5; k < c.W / 3; ++k)
                        s1.At(k, y) = Pixel{static_cast<Channel>(kMax), channel(), channel(), channel()};
            }
            RenderSettings rs = BlurSettings();
            rs.deep = sizeof(Pixel) == 8;
            rs.blurriness_full_px = c.blur;
            rs.shadow_blurriness_full_px = c.shadow;
            rs.glow_radius_full_px = c.glow;
            rs.shadow_dx_px = c.dx;
            rs.shadow_dy_px = c.dy;
            rs.shadow_color = {kMax, kMax / 3, kMax / 2, kMax / 5};
            rs.glow_color = {kMax / 2, kMax, kMax / 4, 0};
            for (int32_t pass : {kShadowPass, kGlowPass, kShapePass}) {
                TestWorld<Pixel> slow(c.W, c.H, 1, Pixel{static_cast<Channel>(kMax), 10, 20, 30});
                const TestWorld<Pixel> before(slow);
                ReferenceBlurAndMerge(pass, rs, s1, slow, c.W, c.H);
                for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
                    if (!BlurLanesAvailable(lanes)) continue;
                    TestWorld<Pixel> fast(before);
                    BlurAndMergeIn(lanes, pass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, c.W, c.H);
                    int32_t wrong = 0;
                    for (int32_t y = 0; y < c.H; ++y)
                        for (int32_t x = 0; x < c.W; ++x) wrong += !(fast.At(x, y) == slow.At(x, y));
                    EXPECT_EQ(wrong, 0) << c.W << " x " << c.H << " pass " << pass << " deep " << rs.deep << " lanes "
                                        << static_cast<int>(lanes);
                }
            }
        };
        run(Pixel8{});
        run(Pixel16{});
    }
}

TEST(CompositeBlur, RadiusBeyond64BitSumsStaysExact) {
    // A radius so wide that (r + 1)^2 * MAX^2 leaves 64 bits: the sums move to 128 bits.
    TestWorld<Pixel16> s1(7, 4), s2(7, 4), fast(7, 4), slow(7, 4);
    s1.At(1, 1) = Pixel16{32768, 32768, 0, 100};
    s1.At(5, 2) = Pixel16{20000, 0, 32768, 100};
    for (int32_t x = 0; x < 7; ++x) s1.At(x, 3) = Pixel16{32768, 1000, 2000, 3000};
    RenderSettings rs;
    rs.deep = true;
    rs.blurriness_full_px = 60000;
    BlurAndMerge(kShapePass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, 7, 4);
    ReferenceBlurAndMerge(kShapePass, rs, s1, slow, 7, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 7; ++x) EXPECT_TRUE(fast.At(x, y) == slow.At(x, y)) << x << "," << y;
}

TEST(CompositeBlur, WideColourRadiiEqualLiteralWeightedSums) {
    // Radii past the 32-bit sums: 64-bit sums divided in doubles, and past the doubles' bounds (16-bit
    // pixels at radius 1100: the opacity sums reach 2^36) divided in integers.
    const struct {
        bool deep;
        double blurriness;
    } cases[] = {{false, 90}, {false, 1100}, {true, 3}, {true, 700}, {true, 1100}};
    for (const auto& c : cases) {
        std::mt19937 rng(static_cast<uint32_t>(c.blurriness));
        auto run = [&](auto pixel) {
            using Pixel = decltype(pixel);
            const int32_t kMax = kMaxOf<Pixel>, W = 9, H = 6;
            TestWorld<Pixel> s1(W, H), s2(W, H), fast(W, H), slow(W, H);
            auto channel = [&] { return static_cast<decltype(Pixel{}.alpha)>(rng() % 3 == 0 ? kMax : rng() % (kMax + 1)); };
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    if (rng() % 3 == 0) s1.At(x, y) = Pixel{channel(), channel(), channel(), channel()};
                    const Pixel d{channel(), channel(), channel(), channel()};
                    fast.At(x, y) = d;
                    slow.At(x, y) = d;
                }
            RenderSettings rs = BlurSettings();
            rs.deep = c.deep;
            rs.blurriness_full_px = c.blurriness;
            ReferenceBlurAndMerge(kShapePass, rs, s1, slow, W, H);
            for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
                if (!BlurLanesAvailable(lanes)) continue;
                TestWorld<Pixel> out(fast);
                BlurAndMergeIn(lanes, kShapePass, BlurInputOf(rs), &s1.image, &s2.image, &out.image, W, H);
                for (int32_t y = 0; y < H; ++y)
                    for (int32_t x = 0; x < W; ++x)
                        EXPECT_TRUE(out.At(x, y) == slow.At(x, y))
                            << c.blurriness << " deep " << c.deep << " lanes " << static_cast<int>(lanes) << " at " << x << "," << y;
            }
        };
        if (c.deep) run(Pixel16{});
        else run(Pixel8{});
    }
}

// 16-bit channels anywhere in 0..65535 (a host may hand over values above MAX): every pass's products
// and sums take them at full size, as the literal sums do, with 32-bit and 64-bit sums, in both
// instruction sets. An opacity of 32768 or more also tells a signed 16-bit product from an unsigned one.
TEST(CompositeBlur, SixteenBitChannelsAboveMaxEqualLiteralWeightedSums) {
    const struct {
        int32_t pass;
        double amount;
    } cases[] = {{kShapePass, 1}, {kShapePass, 4}, {kShapePass, 30}, {kShadowPass, 3}, {kGlowPass, 5}, {kGlowPass, 25}};
    for (const auto& c : cases) {
        const int32_t W = 75, H = 14;
        std::mt19937 rng(static_cast<uint32_t>(c.pass * 100 + c.amount));
        auto any = [&] {
            auto channel = [&] { return static_cast<uint16_t>(rng() % 65536); };
            return Pixel16{channel(), channel(), channel(), channel()};
        };
        TestWorld<Pixel16> s1(W, H), s2(W, H), slow(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (x % 19 > 3 && rng() % 3 != 0) s1.At(x, y) = any();
                slow.At(x, y) = any();
            }
        RenderSettings rs = BlurSettings();
        rs.deep = true;
        rs.blurriness_full_px = c.pass == kShapePass ? c.amount : 1;
        rs.shadow_blurriness_full_px = c.amount;
        rs.glow_radius_full_px = c.amount;
        rs.shadow_dx_px = 4;
        rs.shadow_dy_px = -3;
        rs.shadow_color = {32768, 40000, 1000, 65535};
        rs.glow_color = {20000, 65535, 32768, 0};
        const TestWorld<Pixel16> before(slow);
        ReferenceBlurAndMerge(c.pass, rs, s1, slow, W, H);
        for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
            if (!BlurLanesAvailable(lanes)) continue;
            TestWorld<Pixel16> fast(before);
            BlurAndMergeIn(lanes, c.pass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, W, H);
            int32_t wrong = 0;
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    if (!(fast.At(x, y) == slow.At(x, y)) && wrong++ == 0)
                        ADD_FAILURE() << "pass " << c.pass << " amount " << c.amount << " lanes " << static_cast<int>(lanes)
                                      << " first at " << x << "," << y;
        }
    }
}

TEST(CompositeBlur, ColourRowsOfManyChunksEqualLiteralWeightedSums) {
    // Rows several hundred centres long with transparent gaps, both depths, 32- and 64-bit sums, at
    // radii of a few pixels and around 96, where the colour's horizontal pass changes its way of summing.
    const struct {
        bool deep;
        double blurriness;
        int32_t W;
    } cases[] = {{false, 2, 400}, {true, 3, 333}, {false, 96, 300}, {true, 96, 300}, {false, 97, 290}, {true, 97, 290}};
    for (const auto& c : cases) {
        std::mt19937 rng(static_cast<uint32_t>(c.W));
        auto run = [&](auto pixel) {
            using Pixel = decltype(pixel);
            using Channel = decltype(Pixel{}.alpha);
            const int32_t kMax = kMaxOf<Pixel>, H = 3;
            auto channel = [&] { return static_cast<Channel>(rng() % (kMax + 1)); };
            TestWorld<Pixel> s1(c.W, H), s2(c.W, H), slow(c.W, H, 1, Pixel{static_cast<Channel>(kMax), 10, 20, 30});
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < c.W; ++x)
                    if ((x + 29 * y) / 37 % 3 != 1 && rng() % 4 != 0) s1.At(x, y) = Pixel{channel(), channel(), channel(), channel()};
            RenderSettings rs = BlurSettings();
            rs.deep = c.deep;
            rs.blurriness_full_px = c.blurriness;
            const TestWorld<Pixel> before(slow);
            ReferenceBlurAndMerge(kShapePass, rs, s1, slow, c.W, H);
            for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
                if (!BlurLanesAvailable(lanes)) continue;
                TestWorld<Pixel> fast(before);
                BlurAndMergeIn(lanes, kShapePass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, c.W, H);
                int32_t wrong = 0;
                for (int32_t y = 0; y < H; ++y)
                    for (int32_t x = 0; x < c.W; ++x)
                        if (!(fast.At(x, y) == slow.At(x, y)) && wrong++ == 0)
                            ADD_FAILURE() << "blur " << c.blurriness << " deep " << c.deep << " W " << c.W << " lanes "
                                          << static_cast<int>(lanes) << " first at " << x << "," << y;
            }
        };
        if (c.deep) run(Pixel16{});
        else run(Pixel8{});
    }
}

// The colour pass at the edges of its ways of working: radii up to 8 make the horizontal blur strip by
// strip inside the vertical pass (8 and 9 here, over several strips); the divisions go through
// reciprocals while every opacity sum stays below 2^32 (16-bit radii 255 and 256 down the columns, 1
// along the rows), and at 8 bits through reciprocals in floats up to radius 5 (5 and 6). Flat runs of
// one colour make every colour quotient there an exact integer, where a reciprocal's error would show;
// 16-bit channels take 0..65535, and opacity reaches each edge of the frame. The frames with a faint
// line are opaque in one colour but for one row and one column of opacity 1 and each channel less by
// one: the largest opacity sums of their kernels (near 2^31 at 16 bits, where the horizontal blur caps
// opacity at MAX) and colour quotients 1 / (opacity sum) below an integer.
TEST(CompositeBlur, ColourPassWaysEqualLiteralWeightedSums) {
    const struct {
        bool deep;
        double blurriness, x_scale; // x_scale: the horizontal radius's share
        int32_t W, H;
        int32_t run_columns, run_rows; // the runs of clear, flat and any pixels
        int32_t faint;                 // >= 0: opaque in one colour but for this row and column
    } cases[] = {{false, 8, 1, 600, 24, 23, 7, -1},         {false, 9, 1, 600, 24, 23, 7, -1},
                 {true, 8, 1, 300, 24, 23, 7, -1},          {true, 9, 1, 300, 24, 23, 7, -1},
                 {true, 255, 1 / 256.0, 12, 530, 3, 7, 10}, {true, 256, 1 / 256.0, 12, 530, 3, 7, 10},
                 {false, 5, 1, 40, 30, 3, 7, 10},           {false, 6, 1, 40, 30, 3, 7, 10},
                 {false, 1, 1, 530, 5, 23, 7, -1}};
    for (const auto& c : cases) {
        std::mt19937 rng(static_cast<uint32_t>(c.blurriness * 7 + c.W));
        auto run = [&](auto pixel) {
            using Pixel = decltype(pixel);
            using Channel = decltype(Pixel{}.alpha);
            const uint32_t top = sizeof(Pixel) == 8 ? 65535 : 255;
            auto channel = [&] { return static_cast<Channel>(rng() % 4 == 0 ? top : rng() % (top + 1)); };
            TestWorld<Pixel> s1(c.W, c.H), s2(c.W, c.H), slow(c.W, c.H);
            const Pixel flat{static_cast<Channel>(top), static_cast<Channel>(1 + rng() % top), static_cast<Channel>(top), 1};
            for (int32_t y = 0; y < c.H; ++y)
                for (int32_t x = 0; x < c.W; ++x) {
                    slow.At(x, y) = Pixel{channel(), channel(), channel(), channel()};
                    if (c.faint >= 0) {
                        const Channel less = y == c.faint || x == c.faint ? 1 : 0;
                        s1.At(x, y) = Pixel{static_cast<Channel>(less ? 1 : top), static_cast<Channel>(flat.red - less),
                                            static_cast<Channel>(flat.green - less), static_cast<Channel>(flat.blue - less)};
                        continue;
                    }
                    // 0: clear, 1: flat colour, else any pixel.
                    const int32_t kind = (x / c.run_columns + y / c.run_rows) % 4;
                    if (kind == 0) continue;
                    Pixel p = kind == 1 ? flat : Pixel{channel(), channel(), channel(), channel()};
                    p.alpha = rng() % 3 == 0 ? static_cast<Channel>(top) : channel();
                    s1.At(x, y) = p;
                }
            RenderSettings rs = BlurSettings();
            rs.deep = c.deep;
            rs.blurriness_full_px = c.blurriness;
            rs.ss_per_full_px_x = c.x_scale;
            const TestWorld<Pixel> before(slow);
            ReferenceBlurAndMerge(kShapePass, rs, s1, slow, c.W, c.H);
            for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
                if (!BlurLanesAvailable(lanes)) continue;
                TestWorld<Pixel> fast(before);
                BlurAndMergeIn(lanes, kShapePass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, c.W, c.H);
                int32_t wrong = 0;
                for (int32_t y = 0; y < c.H; ++y)
                    for (int32_t x = 0; x < c.W; ++x)
                        if (!(fast.At(x, y) == slow.At(x, y)) && wrong++ == 0)
                            ADD_FAILURE() << "blur " << c.blurriness << " deep " << c.deep << " lanes "
                                          << static_cast<int>(lanes) << " first at " << x << "," << y;
            }
        };
        if (c.deep) run(Pixel16{});
        else run(Pixel8{});
    }
}

// The merge that lays the base image as it goes against the literal sums merged over an output whose
// box already holds the base: scratch worlds covering a band of rows (the vertical blur writes past it)
// and, in one case, starting inside the frame; strips of the vertical pass that the blur does not
// reach; boxes of the whole frame, part of it, beyond it and empty; a base image and transparent black.
TEST(CompositeBlur, MergeLayingTheBaseEqualsTheMergeOverTheBase) {
    const struct {
        int32_t W, H;
        ScratchOrigin origin;
        int32_t sw, sh;
        int32_t pass;
        ScratchBox box;
        bool image, empty;
    } cases[] = {
        {600, 60, {0, 20}, 600, 20, kShadowPass, {0, 0, 600, 60}, true, false},
        {600, 60, {0, 20}, 600, 20, kGlowPass, {100, 10, 450, 50}, false, false},
        {600, 60, {0, 20}, 600, 20, kShapePass, {0, 0, 600, 60}, true, false},
        {420, 50, {50, 15}, 320, 20, kShadowPass, {50, 0, 370, 50}, true, false},
        {420, 50, {50, 15}, 320, 20, kGlowPass, {-10, -5, 700, 80}, false, false},
        {300, 30, {0, 10}, 300, 10, kShapePass, {0, 0, 0, 0}, true, false},
        {300, 30, {0, 10}, 300, 10, kGlowPass, {20, 0, 280, 30}, true, true},
    };
    for (const auto& c : cases) {
        auto run = [&](auto pixel) {
            using Pixel = decltype(pixel);
            using Channel = decltype(Pixel{}.alpha);
            const int32_t kMax = kMaxOf<Pixel>;
            std::mt19937 rng(static_cast<uint32_t>(c.W * 7 + c.pass));
            auto channel = [&] { return static_cast<Channel>(rng() % (kMax + 1)); };
            auto any = [&] { return Pixel{channel(), channel(), channel(), channel()}; };
            // The composite: a diagonal and a block on the left, a block on the right, none in between
            // (nor within 30 columns of the scratch worlds' sides) and every fourth row empty.
            TestWorld<Pixel> s1(c.sw, c.sh), s2(c.sw, c.sh), frame_s1(c.W, c.H);
            if (!c.empty)
                for (int32_t y = 0; y < c.sh; ++y) {
                    if (y % 4 == 1) continue;
                    for (int32_t x = 30; x < c.sw - 30; ++x) {
                        const bool diagonal = x >= 30 + 5 * y && x < 34 + 5 * y;
                        const bool block = (x >= 60 && x < 110 && y >= c.sh / 3) || x >= c.sw - 70;
                        if (!diagonal && !block) continue;
                        s1.At(x, y) = any();
                        frame_s1.At(x + c.origin.x, y + c.origin.y) = s1.At(x, y);
                    }
                }
            TestWorld<Pixel> base(c.W, c.H, 2), before(c.W, c.H, 1);
            for (int32_t y = 0; y < c.H; ++y)
                for (int32_t x = 0; x < c.W; ++x) {
                    base.At(x, y) = any();
                    before.At(x, y) = any();
                }
            RenderSettings rs = BlurSettings();
            rs.deep = sizeof(Pixel) == 8;
            rs.blurriness_full_px = 1.5;
            rs.shadow_blurriness_full_px = 3;
            rs.glow_radius_full_px = 4;
            rs.shadow_dx_px = c.origin.x > 0 ? -8 : 5;
            rs.shadow_dy_px = c.origin.x > 0 ? -10 : 12;
            rs.shadow_color = {kMax, kMax / 3, kMax / 2, kMax / 5};
            rs.glow_color = {kMax / 2, kMax, kMax / 4, 0};
            TestWorld<Pixel> slow(before);
            for (int32_t y = std::max(0, c.box.top); y < std::min(c.H, c.box.bottom); ++y)
                for (int32_t x = std::max(0, c.box.left); x < std::min(c.W, c.box.right); ++x)
                    slow.At(x, y) = c.image ? base.At(x, y) : Pixel{};
            ReferenceBlurAndMerge(c.pass, rs, frame_s1, slow, c.W, c.H);
            const BaseImage lay{c.image ? &base.image : nullptr, c.box};
            for (BlurLanes lanes : {BlurLanes::kBaseline, BlurLanes::kAvx2}) {
                if (!BlurLanesAvailable(lanes)) continue;
                TestWorld<Pixel> fast(before);
                BlurAndMergeIn(lanes, c.pass, BlurInputOf(rs), &s1.image, &s2.image, &fast.image, c.W, c.H, nullptr,
                               c.origin, &lay);
                int32_t wrong = 0;
                for (int32_t y = 0; y < c.H; ++y)
                    for (int32_t x = 0; x < c.W; ++x)
                        if (!(fast.At(x, y) == slow.At(x, y)) && wrong++ == 0)
                            ADD_FAILURE() << c.W << " x " << c.H << " pass " << c.pass << " deep " << rs.deep << " lanes "
                                          << static_cast<int>(lanes) << " first at " << x << "," << y;
            }
            // A blur that cannot run still lays the base.
            TestWorld<Pixel> refused(before);
            BlurAndMerge(c.pass, BlurInputOf(rs), nullptr, &s2.image, &refused.image, c.W, c.H, nullptr, c.origin, &lay);
            TestWorld<Pixel> laid(before);
            for (int32_t y = std::max(0, c.box.top); y < std::min(c.H, c.box.bottom); ++y)
                for (int32_t x = std::max(0, c.box.left); x < std::min(c.W, c.box.right); ++x)
                    laid.At(x, y) = c.image ? base.At(x, y) : Pixel{};
            EXPECT_TRUE(refused.pixels == laid.pixels) << c.W << " x " << c.H << " pass " << c.pass;
        };
        run(Pixel8{});
        run(Pixel16{});
    }
}

TEST(CompositeBlur, BadInputDoesNothing) {
    OneDot d;
    RenderSettings rs = BlurSettings();
    rs.glow_radius_full_px = 1;
    rs.glow_color = {255, 0, 0, 0};
    BlurAndMerge(kGlowPass, BlurInputOf(rs), nullptr, &d.scratch2.image, &d.output.image, 5, 5);
    BlurAndMerge(kGlowPass, BlurInputOf(rs), &d.scratch1.image, &d.scratch2.image, nullptr, 5, 5);
    BlurAndMerge(7, BlurInputOf(rs), &d.scratch1.image, &d.scratch2.image, &d.output.image, 5, 5);
    BlurAndMerge(kGlowPass, BlurInputOf(rs), &d.scratch1.image, &d.scratch2.image, &d.output.image, 0, 5);
    for (const Pixel8& p : d.output.pixels) EXPECT_TRUE(p == Pixel8{});
}

} // namespace
} // namespace tessel
