#include "composite/layer_composite.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "composite/composite_fixtures.h"
#include "composite/fill_reference.h"
#include "raster/coverage.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::FakeHost;
using testing::TestWorld;
using testing::operator==;

// ---- AccumulatePixel ------------------------------------------------------------------------------

TEST(CompositeAccumulate, Pixel8) {
    const struct {
        const char* what;
        Pixel8 dst, src, expected;
    } cases[] = {
        {"partly transparent pair: alphas add up and cap", {100, 0, 0, 200}, {200, 255, 0, 0}, {255, 200, 0, 43}},
        {"over transparent: copied", {0, 9, 9, 9}, {77, 10, 20, 30}, {77, 10, 20, 30}},
        {"source alpha 0: unchanged", {50, 1, 2, 3}, {0, 255, 255, 255}, {50, 1, 2, 3}},
        {"over opaque: source-over", {255, 10, 200, 30}, {100, 250, 0, 90}, {255, 104, 121, 53}},
        {"no cap", {60, 200, 100, 0}, {40, 0, 100, 250}, {100, 120, 100, 100}},
    };
    for (const auto& c : cases) {
        Pixel8 d = c.dst;
        AccumulatePixel8(&d, c.src);
        EXPECT_TRUE(d == c.expected) << c.what << ": got (" << int(d.alpha) << ", " << int(d.red) << ", "
                                     << int(d.green) << ", " << int(d.blue) << ")";
    }
}

TEST(CompositeAccumulate, Pixel16) {
    const struct {
        Pixel16 dst, src, expected;
    } cases[] = {
        {{12000, 0, 0, 30000}, {25000, 32768, 0, 0}, {32768, 25000, 0, 7111}},
        {{32768, 32768, 32768, 32768}, {32768, 0, 0, 0}, {32768, 0, 0, 0}},
        {{0, 5, 5, 5}, {16384, 1, 2, 3}, {16384, 1, 2, 3}},
        {{10000, 20000, 0, 0}, {0, 1, 1, 1}, {10000, 20000, 0, 0}},
    };
    for (const auto& c : cases) {
        Pixel16 d = c.dst;
        AccumulatePixel16(&d, c.src);
        EXPECT_TRUE(d == c.expected) << "got (" << d.alpha << ", " << d.red << ", " << d.green << ", " << d.blue << ")";
    }
}

// ---- coverage planes built by hand ----------------------------------------------------------------

// Three planes of s*W x s*H bits in the mask layout (rows of R bytes, most significant bit first).
struct Planes {
    int32_t s, W, H;
    int64_t R;
    std::vector<uint8_t> fill, outline, extrusion;

    Planes(int32_t s_, int32_t W_, int32_t H_) : s(s_), W(W_), H(H_) {
        R = (static_cast<int64_t>(s) * W + 15) / 16 * 2;
        const size_t size = static_cast<size_t>(s * R * H);
        fill.assign(size, 0);
        outline.assign(size, 0);
        extrusion.assign(size, 0);
    }

    // Sets `count` of the s*s mask pixels behind output pixel (x, y): whole rows first.
    void Cover(std::vector<uint8_t>& plane, int32_t x, int32_t y, int32_t count) {
        if (s == 1) {
            if (count > 0) plane[y * R + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            return;
        }
        for (int32_t k = 0; k < 8 && count > 0; ++k, count -= 8)
            plane[(8 * y + k) * R + x] = static_cast<uint8_t>(count >= 8 ? 0xFF : (0xFF00 >> count) & 0xFF);
    }

    CoverageMaps Maps(bool outline_in_use, bool extrusion_in_use) const {
        CoverageMaps m;
        m.fill = fill.data();
        m.outline = outline.data();
        m.extrusion = extrusion.data();
        m.row_bytes = R;
        m.ss_per_px = s;
        m.width_px = W;
        m.height_px = H;
        m.outline_in_use = outline_in_use;
        m.extrusion_in_use = extrusion_in_use;
        m.reach_left = 0;
        m.reach_top = 0;
        m.reach_right = W;
        m.reach_bottom = H;
        return m;
    }
};

FillDescription OneColour8(Pixel8 c) {
    FillDescription f;
    f.type = kFillOneColor;
    f.color8[0] = c;
    f.right = 100;
    f.bottom = 100;
    return f;
}

FillDescription OneColour16(Pixel16 c) {
    FillDescription f;
    f.type = kFillOneColor;
    f.color16[0] = c;
    f.right = 100;
    f.bottom = 100;
    return f;
}

RenderSettings Settings(int32_t style_group, bool extrusion, bool deep = false) {
    RenderSettings rs;
    rs.style_group = static_cast<StyleGroup>(style_group);
    rs.extrusion_enabled = extrusion;
    rs.deep = deep;
    return rs;
}

// One pixel (1, 1) of a 3 x 2 frame composited with the given coverages.
TEST(CompositePass, CoverageMixing8) {
    const Pixel8 red{255, 255, 0, 0}, blue{255, 0, 0, 255};
    const struct {
        const char* what;
        int32_t s, style_group;
        bool extrusion;
        int32_t cf, co, ce;
        Pixel8 solid, outline, extrude, dest, expected;
    } cases[] = {
        {"half-covered fill over transparent", 8, 3, false, 32, 0, 0, red, blue, {}, {}, {127, 255, 0, 0}},
        {"fill and outline mixed into one source", 8, 3, false, 16, 48, 0, red, blue, {}, {}, {255, 63, 0, 191}},
        {"s = 1: a set bit takes the fill exactly", 1, 3, false, 64, 0, 0, {201, 1, 2, 3}, blue, {}, {}, {201, 1, 2, 3}},
        {"s = 1: no bit leaves the pixel", 1, 3, false, 0, 0, 0, red, blue, {}, {90, 4, 5, 6}, {90, 4, 5, 6}},
        {"extrusion laid under the fill", 8, 3, true, 64, 0, 64, {127, 255, 0, 0}, blue, {255, 0, 255, 0}, {},
         {255, 127, 128, 0}},
        {"extrusion alpha scaled by its coverage", 8, 3, true, 0, 0, 20, red, blue, {255, 0, 255, 0}, {},
         {79, 0, 255, 0}},
        {"extrusion ignored when not enabled", 8, 3, false, 0, 0, 64, red, blue, {255, 0, 255, 0}, {}, {}},
        {"base layer: fill of opacity 100 over an opaque input", 8, 3, false, 64, 0, 0, {100, 250, 0, 90}, blue, {},
         {255, 10, 200, 30}, {255, 104, 121, 53}},
        {"style group 1 ignores the outline map", 8, 1, false, 16, 48, 0, red, blue, {}, {}, {63, 255, 0, 0}},
        {"style group 2: outline colour 1 as it is", 8, 2, false, 0, 64, 0, red, blue, {}, {}, blue},
        {"opaque mixed source over opaque", 8, 3, false, 40, 24, 0, red, {255, 0, 0, 255}, {}, {255, 0, 0, 0}, {255, 159, 0, 95}},
    };
    FakeHost host;
    for (const auto& c : cases) {
        Planes p(c.s, 3, 2);
        p.Cover(p.fill, 1, 1, c.cf);
        p.Cover(p.outline, 1, 1, c.co);
        p.Cover(p.extrusion, 1, 1, c.ce);
        TestWorld<Pixel8> dest(3, 2, 2, Pixel8{});
        dest.At(1, 1) = c.dest;
        FillDescription fills[3] = {OneColour8(c.solid), OneColour8(c.outline), OneColour8(c.extrude)};
        const RenderSettings rs = Settings(c.style_group, c.extrusion);
        CompositePass(p.Maps(c.style_group != 1, c.extrusion), CompositePlanOf(rs), fills, &dest.image);
        const Pixel8 d = dest.At(1, 1);
        EXPECT_TRUE(d == c.expected) << c.what << ": got (" << int(d.alpha) << ", " << int(d.red) << ", "
                                     << int(d.green) << ", " << int(d.blue) << ")";
        // Every other pixel, padding included, is untouched.
        for (size_t i = 0; i < dest.pixels.size(); ++i) {
            if (&dest.pixels[i] == &dest.At(1, 1)) continue;
            EXPECT_TRUE(dest.pixels[i] == Pixel8{}) << c.what << " at " << i;
        }
    }
}

TEST(CompositePass, CoverageMixing16) {
    constexpr uint16_t M = 32768;
    const Pixel16 red{M, M, 0, 0}, blue{M, 0, 0, M};
    const struct {
        int32_t cf, co, ce;
        Pixel16 solid, extrude, dest, expected;
    } cases[] = {
        {32, 0, 0, red, {}, {}, {16384, M, 0, 0}},
        {16, 48, 0, red, {}, {}, {M, 8192, 0, 24576}},
        {64, 0, 64, {16384, M, 0, 0}, {M, 0, M, 0}, {}, {M, 16384, 16384, 0}},
        {0, 0, 33, red, {30000, 0, M, 0}, {}, {15468, 0, M, 0}},
        {64, 0, 0, {12000, M, 0, 0}, {}, {M, 0, 0, M}, {M, 12000, 0, 20768}},
    };
    FakeHost host;
    for (const auto& c : cases) {
        Planes p(8, 2, 2);
        p.Cover(p.fill, 0, 1, c.cf);
        p.Cover(p.outline, 0, 1, c.co);
        p.Cover(p.extrusion, 0, 1, c.ce);
        TestWorld<Pixel16> dest(2, 2, 1, Pixel16{});
        dest.At(0, 1) = c.dest;
        FillDescription fills[3] = {OneColour16(c.solid), OneColour16(blue), OneColour16(c.extrude)};
        CompositePass(p.Maps(true, true), CompositePlanOf(Settings(3, true, true)), fills, &dest.image);
        const Pixel16 d = dest.At(0, 1);
        EXPECT_TRUE(d == c.expected) << c.cf << "/" << c.co << "/" << c.ce << ": got (" << d.alpha << ", " << d.red
                                     << ", " << d.green << ", " << d.blue << ")";
    }
}

// A gradient with texture-free evaluation over random coverage: restricting the work to the reach box
// and to covered pixels changes nothing.
TEST(CompositePass, ReachBoxAndClippingKeepTheResult) {
    std::mt19937 rng(7);
    FakeHost host;
    const int32_t W = 23, H = 17;
    Planes p(8, W, H);
    // Coverage only inside columns 5..15 and rows 4..12.
    for (int32_t y = 4; y < 13; ++y)
        for (int32_t x = 5; x < 16; ++x) {
            p.Cover(p.fill, x, y, static_cast<int32_t>(rng() % 65));
            p.Cover(p.extrusion, x, y, static_cast<int32_t>(rng() % 65));
        }
    FillDescription grad;
    grad.type = kFillFourColorCircle;
    grad.color8[0] = {200, 255, 0, 0};
    grad.color8[1] = {200, 0, 255, 0};
    grad.color8[2] = {200, 0, 0, 255};
    grad.color8[3] = {200, 255, 255, 255};
    grad.right = W + 1;
    grad.bottom = H + 1;
    FillDescription ext = grad;
    ext.type = kFillTwoColorLinear;
    const RenderSettings rs = Settings(1, true);

    TestWorld<Pixel8> whole(W, H, 4, Pixel8{30, 40, 50, 60});
    FillDescription fills_a[3] = {grad, grad, ext};
    CompositePass(p.Maps(false, true), CompositePlanOf(rs), fills_a, &whole.image);

    TestWorld<Pixel8> tight(W, H, 4, Pixel8{30, 40, 50, 60});
    CoverageMaps m = p.Maps(false, true);
    m.reach_left = 5;
    m.reach_right = 16;
    m.reach_top = 4;
    m.reach_bottom = 13;
    FillDescription fills_b[3] = {grad, grad, ext};
    CompositePass(m, CompositePlanOf(rs), fills_b, &tight.image);
    EXPECT_EQ(0, std::memcmp(whole.pixels.data(), tight.pixels.data(), whole.pixels.size() * sizeof(Pixel8)));

    // A destination smaller than the maps: writes stop at its edges, and what is written agrees.
    TestWorld<Pixel8> small(10, 8, 1, Pixel8{30, 40, 50, 60});
    FillDescription fills_c[3] = {grad, grad, ext};
    CompositePass(p.Maps(false, true), CompositePlanOf(rs), fills_c, &small.image);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 10; ++x) EXPECT_TRUE(small.At(x, y) == whole.At(x, y)) << x << "," << y;
        EXPECT_TRUE(small.At(10, y) == (Pixel8{30, 40, 50, 60})); // the row padding
    }
}

// A base image of random pixels whose rows are in turn opaque, transparent black and anything, so that
// groups of pixels take each way of the merge.
template <typename Pixel> TestWorld<Pixel> RandomBase(std::mt19937& rng, int32_t W, int32_t H) {
    const int32_t max = sizeof(Pixel) == sizeof(Pixel16) ? kMaxChannel16 : kMaxChannel8;
    TestWorld<Pixel> base(W, H, 2);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (y % 3 == 1) continue;
            using Channel = decltype(Pixel{}.alpha);
            const auto any = [&] { return static_cast<Channel>(rng() % (max + 1)); };
            base.At(x, y) = Pixel{y % 3 == 0 ? static_cast<Channel>(max) : any(), any(), any(), any()};
        }
    return base;
}

// A composite that clears its destination first, row by row inside the reach, gives what the same
// composite gives over transparent black, and leaves the pixels outside the reach alone; at both depths,
// with and without the opacity-only mode. With a base image, the destination inside the reach takes
// the base's pixels instead, and the result is the composite over the base laid beforehand.
// Rows 2 to 4 are covered whole by the fill alone (the short way for full groups), the others by the
// fill and the extrusion at random; the fills are random, in the first trial of opacity 0.
template <typename Pixel> void CheckClearFirst(uint32_t seed, bool with_base = false) {
    std::mt19937 rng(seed);
    FakeHost host;
    const int32_t W = 37, H = 9;
    Planes p(8, W, H);
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 3; x < 33; ++x) {
            if (y < 5) {
                p.Cover(p.fill, x, y, 64);
                continue;
            }
            p.Cover(p.fill, x, y, x % 5 == 0 ? 64 : static_cast<int32_t>(rng() % 65));
            p.Cover(p.extrusion, x, y, x % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 65));
        }
    CoverageMaps m = p.Maps(false, true);
    m.reach_left = 3, m.reach_right = 33, m.reach_top = 2, m.reach_bottom = 8;
    const TestWorld<Pixel> base = RandomBase<Pixel>(rng, W, H);
    for (int32_t trial = 0; trial < 12; ++trial) {
        FillDescription fills[3];
        for (FillDescription& f : fills) f = testing::RandomFill<Pixel>(rng, nullptr, W, H);
        if (trial == 0)
            for (int32_t k = 0; k < 4; ++k) fills[0].color8[k].alpha = 0, fills[0].color16[k].alpha = 0;
        Pixel garbage;
        std::memset(&garbage, 0xCB, sizeof garbage);
        for (const bool opacity_only : {false, true})
            for (const bool baseline_lanes : {false, true}) {
                const bool deep = sizeof(Pixel) == sizeof(Pixel16);
                TestWorld<Pixel> cleared(W, H, 3, garbage), want(W, H, 3, Pixel{});
                if (with_base)
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x) want.At(x, y) = base.At(x, y);
                CompositePass(m, CompositePlan{deep, false, opacity_only, false, nullptr, baseline_lanes}, fills,
                              &want.image);
                CompositePass(m,
                              CompositePlan{deep, false, opacity_only, true, with_base ? &base.image : nullptr,
                                            baseline_lanes},
                              fills, &cleared.image);
                for (int32_t y = 0; y < H; ++y)
                    for (int32_t x = 0; x < W; ++x) {
                        const bool inside = x >= 3 && x < 33 && y >= 2 && y < 8;
                        const Pixel expected = inside ? want.At(x, y) : garbage;
                        if (opacity_only)
                            EXPECT_EQ(cleared.At(x, y).alpha, expected.alpha)
                                << x << "," << y << " baseline lanes " << baseline_lanes;
                        else EXPECT_TRUE(cleared.At(x, y) == expected) << x << "," << y << " baseline lanes " << baseline_lanes;
                    }
            }
    }
}

TEST(CompositePass, ClearFirstIsTheCompositeOverTransparent) {
    CheckClearFirst<Pixel8>(0xc1ea0008u);
    CheckClearFirst<Pixel16>(0xc1ea0016u);
}

TEST(CompositePass, ClearFirstWithBaseIsTheCompositeOverTheBase) {
    CheckClearFirst<Pixel8>(0xba5e0008u, true);
    CheckClearFirst<Pixel16>(0xba5e0016u, true);
}

// The box a composite lays and writes: the reach within the frame and the destination.
TEST(CompositePass, CompositeBoxIsTheReachInFrameAndDestination) {
    struct Case {
        int32_t reach_left, reach_top, reach_right, reach_bottom;
        int32_t dest_w, dest_h, origin_x, origin_y;
        ScratchBox want;
    };
    const Case cases[] = {
        {3, 2, 33, 8, 37, 9, 0, 0, {3, 2, 33, 8}},
        {-4, -1, 50, 20, 37, 9, 0, 0, {0, 0, 37, 9}},  // the reach beyond the frame
        {3, 2, 33, 8, 10, 5, 0, 0, {3, 2, 10, 5}},     // a smaller destination
        {3, 2, 33, 8, 10, 5, 20, 1, {20, 2, 30, 6}},   // a destination lying further on
        {3, 2, 33, 8, 10, 5, 34, 0, {0, 0, 0, 0}},     // beside the reach
        {5, 5, 5, 8, 37, 9, 0, 0, {0, 0, 0, 0}},       // nothing in reach
    };
    Planes p(8, 37, 9);
    for (const Case& c : cases) {
        CoverageMaps m = p.Maps(false, true);
        m.reach_left = c.reach_left, m.reach_top = c.reach_top, m.reach_right = c.reach_right,
        m.reach_bottom = c.reach_bottom;
        TestWorld<Pixel8> dest(c.dest_w, c.dest_h);
        const ScratchBox b = CompositeBox(m, dest.image, ScratchOrigin{c.origin_x, c.origin_y});
        const bool empty = b.left >= b.right || b.top >= b.bottom;
        const bool want_empty = c.want.left >= c.want.right || c.want.top >= c.want.bottom;
        EXPECT_EQ(empty, want_empty) << c.reach_left << " " << c.origin_x;
        if (!want_empty) {
            EXPECT_EQ(b.left, c.want.left);
            EXPECT_EQ(b.top, c.want.top);
            EXPECT_EQ(b.right, c.want.right);
            EXPECT_EQ(b.bottom, c.want.bottom);
        }
    }
}

TEST(CompositePass, TexturesEvaluatedOnlyWhereCoveredWithFreshRecord) {
    FakeHost host;
    host.sample8 = Pixel8{255, 9, 8, 7};
    std::vector<Pixel8> texels(16);
    PF_EffectWorld texture = {};
    texture.data = texels.data();
    texture.width = 4;
    texture.height = 4;
    texture.rowbytes = 16;
    const testing::FakeTexture bound(&host, &texture);
    Planes p(8, 6, 5);
    p.Cover(p.fill, 1, 1, 64);
    p.Cover(p.fill, 2, 1, 5);
    p.Cover(p.fill, 4, 3, 64);
    p.Cover(p.outline, 0, 4, 64); // the outline fill is a texture as well
    FillDescription tex = OneColour8({255, 1, 1, 1});
    tex.type = kFillTexture;
    tex.texture = bound.get();
    FillDescription fills[3] = {tex, tex, tex};
    TestWorld<Pixel8> dest(6, 5);
    CompositePass(p.Maps(true, false), CompositePlanOf(Settings(3, false)), fills, &dest.image);
    EXPECT_EQ(host.sample_calls, 4);
    // The host sees a zeroed record naming the texture.
    EXPECT_EQ(host.last_samp.samp_behave, 0);
    EXPECT_EQ(host.last_samp.src, &texture);
    EXPECT_TRUE(dest.At(1, 1) == (Pixel8{255, 9, 8, 7}));
    EXPECT_TRUE(dest.At(2, 1) == (Pixel8{19, 9, 8, 7}));
    EXPECT_TRUE(dest.At(0, 4) == (Pixel8{255, 9, 8, 7}));
}

TEST(CompositePass, BadInputDoesNothing) {
    FakeHost host;
    Planes p(8, 4, 4);
    p.Cover(p.fill, 1, 1, 64);
    FillDescription fills[3] = {OneColour8({255, 1, 2, 3}), OneColour8({}), OneColour8({})};
    const RenderSettings rs = Settings(3, false);
    TestWorld<Pixel8> dest(4, 4);
    CoverageMaps m = p.Maps(true, false);
    m.ss_per_px = 4; // not a supersampling factor of the render
    CompositePass(m, CompositePlanOf(rs), fills, &dest.image);
    m = p.Maps(true, false);
    m.row_bytes = 2; // rows too short for 8 * W bits
    CompositePass(m, CompositePlanOf(rs), fills, &dest.image);
    m = p.Maps(true, false);
    m.fill = nullptr;
    CompositePass(m, CompositePlanOf(rs), fills, &dest.image);
    CompositePass(p.Maps(true, false), CompositePlanOf(rs), fills, nullptr);
    for (const Pixel8& px : dest.pixels) EXPECT_TRUE(px == Pixel8{});
}

// A row of 16 pixels fully covered by a one-colour fill alone, at 16 bits with channels above MAX in
// the fill or the destination (a host may hand out such pixels): each pixel becomes exactly what
// AccumulatePixel16 makes of it, and the opacity-only composite gives its opacity, whatever the
// destination's opacities along the row (opaque, above MAX, transparent, mixed), in 256-bit lanes and
// in the baseline's.
TEST(CompositePass, FullRowsWithChannelsAboveMax16) {
    constexpr uint16_t M = 32768;
    const struct {
        const char* what;
        Pixel16 colour;
        uint16_t dest_alpha[4]; // repeated along the row
    } cases[] = {
        {"opaque source over opaque", {M, 40000, 5, 65535}, {M, M, M, M}},
        {"partly transparent source over opacities above MAX", {20000, 40000, 5, 65535}, {M, 40000, 65535, M}},
        {"source above MAX over transparent", {65535, 40000, 7, M}, {0, 0, 0, 0}},
        {"transparent source", {0, 40000, 5, 65535}, {M, 0, 40000, 100}},
        {"over mixed opacities", {12345, 100, 40000, 9}, {0, M, 16000, 65535}},
    };
    FakeHost host;
    for (const auto& c : cases) {
        const int32_t W = 16;
        Planes p(8, W, 1);
        for (int32_t x = 0; x < W; ++x) p.Cover(p.fill, x, 0, 64);
        for (const bool baseline_lanes : {false, true}) {
        TestWorld<Pixel16> dest(W, 1), opacity(W, 1);
        std::vector<Pixel16> want(W);
        for (int32_t x = 0; x < W; ++x) {
            const Pixel16 d{c.dest_alpha[x % 4], static_cast<uint16_t>(30000 + 2000 * x), 40000, static_cast<uint16_t>(x)};
            dest.At(x, 0) = opacity.At(x, 0) = want[static_cast<size_t>(x)] = d;
            AccumulatePixel16(&want[static_cast<size_t>(x)], c.colour);
        }
        FillDescription fills[3] = {OneColour16(c.colour), OneColour16({}), OneColour16({})};
        CompositePass(p.Maps(false, false), CompositePlan{true, false, false, false, nullptr, baseline_lanes}, fills,
                      &dest.image);
        CompositePass(p.Maps(false, false), CompositePlan{true, false, true, false, nullptr, baseline_lanes}, fills,
                      &opacity.image);
        SCOPED_TRACE(baseline_lanes ? "baseline lanes" : "widest lanes");
        for (int32_t x = 0; x < W; ++x) {
            const Pixel16 g = dest.At(x, 0), w = want[static_cast<size_t>(x)];
            EXPECT_TRUE(g == w) << c.what << " pixel " << x << ": got (" << g.alpha << ", " << g.red << ", " << g.green
                                << ", " << g.blue << "), want (" << w.alpha << ", " << w.red << ", " << w.green
                                << ", " << w.blue << ")";
            EXPECT_EQ(opacity.At(x, 0).alpha, w.alpha) << c.what << " opacity only, pixel " << x;
        }
        }
    }
}

// ---- the literal reference at seeded random pixels -----------------------------------------------

// The coverage of output pixel (x, y): its s x s mask bits counted one by one, scaled to 0..64.
int32_t LiteralCoverage(const std::vector<uint8_t>& plane, int64_t R, int32_t s, int32_t x, int32_t y) {
    int32_t n = 0;
    for (int32_t j = 0; j < s; ++j)
        for (int32_t i = 0; i < s; ++i) {
            const int64_t px = int64_t{s} * x + i, py = int64_t{s} * y + j;
            n += (plane[py * R + px / 8] >> (7 - px % 8)) & 1;
        }
    return n * 64 / (s * s);
}

// The pass over one destination pixel exactly as defined: extrusion first, then fill and outline mixed
// by their coverages into one source.
template <typename Pixel>
void ReferencePixel(const FillDescription fills[3], int32_t group, Pixel sampled, int32_t x, int32_t y, int32_t cf,
                    int32_t co, int32_t ce, Pixel* d) {
    constexpr int64_t kMax = testing::RefMax<Pixel>();
    using Channel = decltype(d->alpha);
    Pixel S = testing::RefColours<Pixel>(fills[0])[0];
    testing::RefEvaluateFill<Pixel>(fills[0], x, y, sampled, &S);
    Pixel O = testing::RefColours<Pixel>(fills[1])[0];
    if (group == 3) testing::RefEvaluateFill<Pixel>(fills[1], x, y, sampled, &O);
    if (ce > 0) {
        Pixel E = testing::RefColours<Pixel>(fills[2])[0];
        testing::RefEvaluateFill<Pixel>(fills[2], x, y, sampled, &E);
        E.alpha = static_cast<Channel>(std::min<int64_t>(kMax, static_cast<int64_t>(E.alpha * ce * 0.015625)));
        if (E.alpha != 0) testing::RefAccumulate(d, E);
    }
    if (cf + co > 0) {
        Pixel src;
        src.alpha = static_cast<Channel>(std::min<int64_t>(kMax, (int64_t{S.alpha} * cf + int64_t{O.alpha} * co) / 64));
        src.red = static_cast<Channel>((int64_t{S.red} * cf + int64_t{O.red} * co) / (cf + co));
        src.green = static_cast<Channel>((int64_t{S.green} * cf + int64_t{O.green} * co) / (cf + co));
        src.blue = static_cast<Channel>((int64_t{S.blue} * cf + int64_t{O.blue} * co) / (cf + co));
        if (src.alpha != 0) testing::RefAccumulate(d, src);
    }
}

// Every style group, with and without extrusion, both depths and both supersampling factors, random
// fills of every type, random coverages (empty, full and partial blocks, fill and outline never sharing
// a bit) over random destinations: the compositor must give exactly the reference's pixels, whether it
// counts the coverages itself or reads them (and the gradients) counted once for several passes.
// With `runs`, rows up to 300 pixels (past one chunk of the compositor) are made of runs: fill
// coverage empty, full or partial, outline and extrusion mostly absent, and destinations opaque,
// transparent or random along runs of their own, so that the compositor's short ways for pixels the
// fill alone covers meet every kind of neighbour, at every offset and at the row ends; a destination
// the composite clears as it goes is checked there too. With
// `extrusion_runs` as well, the fill is mostly absent and the extrusion mostly present instead, for
// the short ways of pixels the extrusion alone covers; with `outline_runs`, the outline (in use, its
// own fill evaluated or not) for those of pixels the outline alone covers.
template <typename Pixel>
void CompareCompositeWithReference(uint32_t seed, bool runs = false, bool extrusion_runs = false,
                                   bool outline_runs = false) {
    std::mt19937 rng(seed);
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    constexpr int64_t kMax = testing::RefMax<Pixel>();
    constexpr bool kDeep = sizeof(Pixel) == sizeof(Pixel16);
    using Channel = decltype(Pixel{}.alpha);
    const auto random_pixel = [&]() {
        const int64_t a = uniform(0, 3) == 0 ? 0 : (uniform(0, 1) ? kMax : uniform(1, kMax));
        return Pixel{static_cast<Channel>(a), static_cast<Channel>(uniform(0, kMax)),
                     static_cast<Channel>(uniform(0, kMax)), static_cast<Channel>(uniform(0, kMax))};
    };
    FakeHost host;
    TestWorld<Pixel> texture(9, 11);
    const testing::FakeTexture bound(&host, &texture.world);
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t s = uniform(0, 1) ? 8 : 1;
        const int32_t W = static_cast<int32_t>(runs ? uniform(1, 300) : uniform(1, 19));
        const int32_t H = static_cast<int32_t>(runs ? uniform(1, 3) : uniform(1, 9));
        const int32_t group = outline_runs ? static_cast<int32_t>(uniform(2, 3)) : static_cast<int32_t>(uniform(1, 3));
        const bool extrusion = extrusion_runs || uniform(0, 1) == 1;
        Planes p(s, W, H);
        // Coverage modes 0 empty, 1 full, 2 partial; with runs, `empty_weight` in 4 runs are empty.
        const auto random_bits = [&](std::vector<uint8_t>& plane, int64_t empty_weight) {
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0, run = 0, mode = 0; x < W; ++x, --run) {
                    if (!runs) {
                        mode = static_cast<int32_t>(uniform(0, 2));
                    } else if (run == 0) {
                        run = static_cast<int32_t>(uniform(1, 24));
                        mode = uniform(1, 4) <= empty_weight ? 0 : static_cast<int32_t>(uniform(1, 2));
                    }
                    for (int32_t j = 0; j < s; ++j)
                        for (int32_t i = 0; i < s; ++i) {
                            const int64_t px = int64_t{s} * x + i, py = int64_t{s} * y + j;
                            if (mode == 1 || (mode == 2 && uniform(0, 1)))
                                plane[py * p.R + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
                        }
                }
        };
        random_bits(p.fill, extrusion_runs || outline_runs ? 3 : 1);
        random_bits(p.outline, outline_runs ? 1 : 3);
        random_bits(p.extrusion, extrusion_runs ? 1 : 3);
        for (size_t k = 0; k < p.fill.size(); ++k) p.outline[k] &= static_cast<uint8_t>(~p.fill[k]);

        FillDescription fills[3];
        for (FillDescription& f : fills) f = testing::RandomFill<Pixel>(rng, bound.get(), W, H);
        const Pixel sampled = random_pixel();
        if constexpr (kDeep) host.sample16 = sampled;
        else host.sample8 = sampled;

        TestWorld<Pixel> dest(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0, run = 0, kind = 0; x < W; ++x, --run) {
                if (runs && run == 0) {
                    run = static_cast<int32_t>(uniform(1, 24));
                    kind = static_cast<int32_t>(uniform(0, 2)); // 0 random, 1 opaque, 2 transparent
                }
                dest.At(x, y) = random_pixel();
                if (kind == 1) dest.At(x, y).alpha = static_cast<Channel>(kMax);
                if (kind == 2) dest.At(x, y).alpha = 0;
            }
        TestWorld<Pixel> want = dest;
        want.world.data = want.pixels.data();
        const TestWorld<Pixel> dest_before = dest;
        TestWorld<Pixel> opacity = dest;
        opacity.world.data = opacity.pixels.data();
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int32_t cf = LiteralCoverage(p.fill, p.R, s, x, y);
                const int32_t co = group == 1 ? 0 : LiteralCoverage(p.outline, p.R, s, x, y);
                const int32_t ce = extrusion ? LiteralCoverage(p.extrusion, p.R, s, x, y) : 0;
                ReferencePixel<Pixel>(fills, group, sampled, x, y, cf, co, ce, &want.At(x, y));
            }

        // Along runs, a destination holding anything and cleared by the composite as it goes takes the
        // reference over transparent black at every pixel (empty groups and rows included), in colour
        // and opacity alone, from counted and uncounted coverages, at both lane widths.
        if (runs) {
            TestWorld<Pixel> want_clear(W, H);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    ReferencePixel<Pixel>(fills, group, sampled, x, y, LiteralCoverage(p.fill, p.R, s, x, y),
                                          group == 1 ? 0 : LiteralCoverage(p.outline, p.R, s, x, y),
                                          extrusion ? LiteralCoverage(p.extrusion, p.R, s, x, y) : 0,
                                          &want_clear.At(x, y));
            const CoverageMaps maps = p.Maps(group != 1, extrusion);
            std::vector<uint8_t> count_bytes(CoverageCountsBytes(maps));
            CoverageCounts counts;
            CountCoverage(maps, count_bytes.data(), &counts);
            Pixel garbage;
            std::memset(&garbage, 0xA7, sizeof garbage);
            for (const bool opacity_only : {false, true})
                for (const bool baseline_lanes : {false, true})
                    for (const bool counted : {false, true}) {
                        TestWorld<Pixel> got(W, H, 3, garbage);
                        CompositePlan plan{kDeep, group == 3, opacity_only, true};
                        plan.baseline_lanes = baseline_lanes;
                        CompositePass(maps, plan, fills, &got.image, {}, counted ? &counts : nullptr);
                        for (int32_t y = 0; y < H; ++y)
                            for (int32_t x = 0; x < W; ++x) {
                                const Pixel g = got.At(x, y), w = want_clear.At(x, y);
                                ASSERT_TRUE(opacity_only ? g.alpha == w.alpha : g == w)
                                    << "cleared first: seed " << seed << " trial " << trial << " opacity only "
                                    << opacity_only << " baseline lanes " << baseline_lanes << " counted " << counted
                                    << " pixel (" << x << ", " << y << ")";
                            }
                    }
            // Into an opacity plane lying at an offset in the frame (rows padded): each pixel of the
            // plane the reference's opacity, the padding untouched.
            const ScratchOrigin at{trial % 3 == 0 ? 0 : W / 3, trial % 2 == 0 ? 0 : H / 2};
            const int32_t plane_w = W - at.x, plane_h = H - at.y, stride = plane_w + 5;
            const Channel untouched = static_cast<Channel>(0xA7A7);
            for (const bool baseline_lanes : {false, true})
                for (const bool counted : {false, true}) {
                    std::vector<Channel> plane(static_cast<size_t>(stride) * static_cast<size_t>(plane_h), untouched);
                    ImageView view{plane.data(), plane_w, plane_h, int64_t{stride} * int64_t{sizeof(Channel)}, kDeep ? 16 : 8};
                    CompositePlan plan{kDeep, group == 3, true};
                    plan.baseline_lanes = baseline_lanes;
                    plan.opacity_plane = true;
                    CompositePass(maps, plan, fills, &view, at, counted ? &counts : nullptr);
                    for (int32_t y = 0; y < plane_h; ++y)
                        for (int32_t x = 0; x < stride; ++x) {
                            const Channel g = plane[static_cast<size_t>(y) * stride + x];
                            const Channel w = x < plane_w ? want_clear.At(x + at.x, y + at.y).alpha : untouched;
                            ASSERT_EQ(g, w) << "opacity plane: seed " << seed << " trial " << trial << " baseline lanes "
                                            << baseline_lanes << " counted " << counted << " pixel (" << x << ", " << y << ")";
                        }
                }
        }
        // The baseline's 128-bit ways give the same pixels as the widest lanes the processor has.
        TestWorld<Pixel> baseline = dest;
        baseline.world.data = baseline.pixels.data();
        TestWorld<Pixel> baseline_opacity = dest;
        baseline_opacity.world.data = baseline_opacity.pixels.data();
        CompositePlan narrow{kDeep, group == 3};
        narrow.baseline_lanes = true;
        CompositePass(p.Maps(group != 1, extrusion), narrow, fills, &baseline.image);
        narrow.opacity_only = true;
        CompositePass(p.Maps(group != 1, extrusion), narrow, fills, &baseline_opacity.image);
        TestWorld<Pixel> counted = dest;
        counted.world.data = counted.pixels.data();
        TestWorld<Pixel> counted_opacity = dest;
        counted_opacity.world.data = counted_opacity.pixels.data();

        CompositePass(p.Maps(group != 1, extrusion), CompositePlan{kDeep, group == 3}, fills, &dest.image);
        // The opacity-only composite gives the same opacities.
        CompositePass(p.Maps(group != 1, extrusion), CompositePlan{kDeep, group == 3, true}, fills,
                      &opacity.image);
        // So do both from coverages counted once, with the gradients evaluated once.
        const CoverageMaps maps = p.Maps(group != 1, extrusion);
        std::vector<uint8_t> count_bytes(CoverageCountsBytes(maps));
        ASSERT_EQ(count_bytes.size(), size_t{3} * static_cast<size_t>(W * H));
        CoverageCounts counts;
        CountCoverage(maps, count_bytes.data(), &counts);
        std::vector<Pixel> kept[3];
        for (int32_t role = 0; role < 3; ++role) {
            if (!FillWorthKeeping(fills[role])) continue;
            kept[role].resize(KeptFillBytes(counts, kDeep) / sizeof(Pixel));
            KeepFill(fills[role], role, kDeep, kept[role].data(), &counts);
        }
        CompositePass(maps, CompositePlan{kDeep, group == 3}, fills, &counted.image, {}, &counts);
        CompositePass(maps, CompositePlan{kDeep, group == 3, true}, fills, &counted_opacity.image, {}, &counts);
        // And with each plane read only inside its own box: the tightest one about its set pixels.
        CoverageMaps boxed = maps;
        boxed.plane_boxes_known = true;
        const std::vector<uint8_t>* plane_bits[3] = {&p.fill, &p.outline, &p.extrusion};
        for (int32_t k = 0; k < 3; ++k) {
            CoverageMaps::PlaneBox box{W, H, 0, 0};
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    if (LiteralCoverage(*plane_bits[k], p.R, s, x, y) > 0)
                        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                               std::max(box.bottom, y + 1)};
            boxed.plane_box[k] = box;
        }
        TestWorld<Pixel> in_boxes = dest_before;
        in_boxes.world.data = in_boxes.pixels.data();
        CompositePass(boxed, CompositePlan{kDeep, group == 3}, fills, &in_boxes.image);
        std::vector<uint8_t> boxed_bytes(count_bytes.size());
        CoverageCounts boxed_counts;
        CountCoverage(boxed, boxed_bytes.data(), &boxed_counts);
        ASSERT_TRUE(boxed_bytes == count_bytes) << "counted in boxes: seed " << seed << " trial " << trial;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                ASSERT_EQ(opacity.At(x, y).alpha, want.At(x, y).alpha)
                    << "opacity only: seed " << seed << " trial " << trial << " pixel (" << x << ", " << y << ")";
                ASSERT_TRUE(baseline.At(x, y) == want.At(x, y))
                    << "baseline lanes: seed " << seed << " trial " << trial << " pixel (" << x << ", " << y << ")";
                ASSERT_EQ(baseline_opacity.At(x, y).alpha, want.At(x, y).alpha)
                    << "baseline lanes, opacity only: seed " << seed << " trial " << trial << " pixel (" << x << ", "
                    << y << ")";
                ASSERT_TRUE(in_boxes.At(x, y) == want.At(x, y))
                    << "in boxes: seed " << seed << " trial " << trial << " pixel (" << x << ", " << y << ")";
                ASSERT_TRUE(counted.At(x, y) == want.At(x, y))
                    << "counted: seed " << seed << " trial " << trial << " pixel (" << x << ", " << y << ")";
                ASSERT_EQ(counted_opacity.At(x, y).alpha, want.At(x, y).alpha)
                    << "counted, opacity only: seed " << seed << " trial " << trial << " pixel (" << x << ", " << y
                    << ")";
                const Pixel g = dest.At(x, y), w = want.At(x, y);
                ASSERT_TRUE(g == w) << "seed " << seed << " trial " << trial << " s " << s << " group " << group
                                    << " extrusion " << extrusion << " types " << fills[0].type << "/"
                                    << fills[1].type << "/" << fills[2].type << " pixel (" << x << ", " << y
                                    << "): got (" << int64_t{g.alpha} << ", " << int64_t{g.red} << ", "
                                    << int64_t{g.green} << ", " << int64_t{g.blue} << "), want (" << int64_t{w.alpha}
                                    << ", " << int64_t{w.red} << ", " << int64_t{w.green} << ", " << int64_t{w.blue}
                                    << ")";
            }
    }
}

TEST(CompositeLayer, MatchesLiteralReferenceAtRandomPixels8) { CompareCompositeWithReference<Pixel8>(0xc0de0008u); }

TEST(CompositeLayer, MatchesLiteralReferenceAtRandomPixels16) { CompareCompositeWithReference<Pixel16>(0xc0de0016u); }

TEST(CompositeLayer, MatchesLiteralReferenceAlongRuns8) { CompareCompositeWithReference<Pixel8>(0xc0de1008u, true); }

TEST(CompositeLayer, MatchesLiteralReferenceAlongRuns16) { CompareCompositeWithReference<Pixel16>(0xc0de1016u, true); }

TEST(CompositeLayer, MatchesLiteralReferenceAlongExtrusionRuns8) {
    CompareCompositeWithReference<Pixel8>(0xc0de2008u, true, true);
}

TEST(CompositeLayer, MatchesLiteralReferenceAlongExtrusionRuns16) {
    CompareCompositeWithReference<Pixel16>(0xc0de2016u, true, true);
}

TEST(CompositeLayer, MatchesLiteralReferenceAlongOutlineRuns) {
    CompareCompositeWithReference<Pixel8>(0xc0de3008u, true, false, true);
    CompareCompositeWithReference<Pixel16>(0xc0de3016u, true, false, true);
}

} // namespace
} // namespace tessel
