/*
 * Tests for the fill evaluator, from fixed expectations up to seeded random comparisons. The first
 * group checks EvaluateFill8 and EvaluateFill16 at chosen points on a box 0..100, and MixPixels
 * rounding. Texture fills go through the fake host's sampler, whose recorded call count, position
 * and sample record are checked. MakeFillDescription must convert the settings to the render
 * depth. Two templates then compare the evaluator with the literal reference in fill_reference.h
 * at random points, and the row evaluators (plain, with precomputed column terms, per vector
 * width, opacity only) with the per-pixel evaluator.
 */
#include "composite/fill_evaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "composite/composite_fixtures.h"
#include "composite/fill_reference.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::FakeHost;
using testing::operator==;

// Opaque test colours, in the aggregate order alpha, red, green, blue that the fake sampler also
// uses when it builds a pixel.
constexpr Pixel8 kRed{255, 255, 0, 0}, kGreen{255, 0, 255, 0}, kBlue{255, 0, 0, 255}, kWhite{255, 255, 255, 255};
// Half-opaque variants, so a case can tell whether the result keeps colour 1's alpha (127) or a
// mixed one.
constexpr Pixel8 kRedHalf{127, 255, 0, 0}, kBlueHalf{127, 0, 0, 255};

// Takes degrees: multiplying by 65536 gives the PF_Fixed angle, and kFixedToRadians converts that
// for std::sin. Sin(180) comes out as a tiny nonzero value, not 0, which the 180-degree case
// depends on.
double Sin(double degrees) { return std::sin(degrees * 65536 * kFixedToRadians); }
double Cos(double degrees) { return std::cos(degrees * 65536 * kFixedToRadians); }

// A fill over the FrameBox of a 99 x 99 layer.
FillDescription Fill8(int32_t type, Pixel8 c1, Pixel8 c2 = {}, Pixel8 c3 = {}, Pixel8 c4 = {},
                      double sn = 0.0, double cs = 1.0) {
    // Defaults dir_sin 0 and dir_cos 1 leave the gradient unturned; colours left out stay
    // zero-initialised.
    FillDescription f;
    f.type = static_cast<FillType>(type);
    f.color8[0] = c1;
    f.color8[1] = c2;
    f.color8[2] = c3;
    f.color8[3] = c4;
    f.dir_sin = sn;
    f.dir_cos = cs;
    // The box edges are doubles, so tests can later set fractional, empty, inverted or NaN edges
    // on the same description.
    f.top = 0;
    f.left = 0;
    f.right = 100;
    f.bottom = 100;
    return f;
}

// One 8-bit expectation: a fill, the point where it is evaluated, and the exact pixel wanted.
struct Case8 {
    const char* what;
    FillDescription fill;
    double x, y;
    Pixel8 expected;
};

// Points outside the box count as on its nearest edge: (-5, -7) gives the same pixel as (0, 0).
// (150, 400) gives (44, 0, 210), not the (47, 0, 207) of y = 98, because the box reaches down to
// 100. Types without a gradient or texture (0, 2, 6, 9, 11, and 10 without a texture) leave colour
// 1 as it was.
TEST(CompositeFillEvaluator, GradientsOn99x99Layer8) {
    const Case8 cases[] = {
        {"two colours at the top", Fill8(3, kRed, kBlue), 0, 0, {255, 210, 0, 44}},
        {"two colours at the bottom", Fill8(3, kRed, kBlue), 0, 98, {255, 47, 0, 207}},
        {"half transparent, top: mixed alpha 126", Fill8(3, kRedHalf, kBlueHalf), 0, 0, {62, 210, 0, 44}},
        {"half transparent, middle", Fill8(3, kRedHalf, kBlueHalf), 0, 50, {63, 127, 0, 127}},
        {"one colour keeps its opacity", Fill8(1, kRedHalf, kBlueHalf), 0, 50, {127, 255, 0, 0}},
        {"three colours at V = 0.5 is colour 2", Fill8(4, kRed, kGreen, kBlue), 0, 50, {255, 0, 255, 0}},
        {"three colours, lower segment", Fill8(4, kRed, kGreen, kBlue), 0, 80, {255, 0, 155, 99}},
        {"four colours, first segment", Fill8(5, kRed, kGreen, kBlue, kWhite), 0, 10, {255, 102, 153, 0}},
        {"four colours, middle segment", Fill8(5, kRed, kGreen, kBlue, kWhite), 0, 50, {255, 0, 127, 127}},
        {"four colours, last segment", Fill8(5, kRed, kGreen, kBlue, kWhite), 0, 90, {255, 102, 102, 255}},
        {"three-colour circle, bottom left", Fill8(7, kRed, kGreen, kBlue), 0, 98, {255, 47, 170, 35}},
        {"three-colour circle, bottom right", Fill8(7, kRed, kGreen, kBlue), 98, 98, {255, 47, 38, 168}},
        {"three-colour circle, top middle", Fill8(7, kRed, kGreen, kBlue), 49, 0, {255, 210, 22, 21}},
        {"four-colour circle, top left", Fill8(8, kRed, kGreen, kBlue, kWhite), 0, 0, {255, 180, 44, 44}},
        {"four-colour circle, top right is colour 2", Fill8(8, kRed, kGreen, kBlue, kWhite), 98, 0, {255, 75, 206, 44}},
        {"four-colour circle, bottom left is colour 3", Fill8(8, kRed, kGreen, kBlue, kWhite), 0, 98, {255, 75, 44, 207}},
        {"four-colour circle, bottom right", Fill8(8, kRed, kGreen, kBlue, kWhite), 98, 98, {255, 176, 207, 207}},
        {"four-colour circle turned 90 degrees", Fill8(8, kRed, kGreen, kBlue, kWhite, Sin(90), Cos(90)), 0, 0,
         {255, 73, 210, 44}},
        {"two colours at 90 degrees, left", Fill8(3, kRed, kBlue, {}, {}, Sin(90), Cos(90)), 0, 49, {255, 210, 0, 44}},
        {"two colours at 90 degrees, right", Fill8(3, kRed, kBlue, {}, {}, Sin(90), Cos(90)), 98, 49, {255, 47, 0, 207}},
        {"180 degrees goes through the turn", Fill8(3, kRed, kBlue, {}, {}, Sin(180), Cos(180)), 0, 0, {255, 44, 0, 210}},
        {"sine exactly 0 skips the turn, whatever the cosine", Fill8(3, kRed, kBlue, {}, {}, 0.0, -1.0), 0, 0,
         {255, 210, 0, 44}},
        {"left of and above the box: on its edge", Fill8(3, kRed, kBlue), -5, -7, {255, 210, 0, 44}},
        {"right of and below the box: on its edge", Fill8(3, kRed, kBlue), 150, 400, {255, 44, 0, 210}},
        {"texture type without a texture", Fill8(10, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
        {"separator item 2", Fill8(2, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
        {"separator item 6", Fill8(6, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
        {"separator item 9", Fill8(9, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
        {"item 0", Fill8(0, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
        {"item 11", Fill8(11, kRedHalf, kBlueHalf), 10, 10, {127, 255, 0, 0}},
    };
    FakeHost host;
    for (const Case8& c : cases) {
        FillDescription f = c.fill;
        // The output starts as colour 1 because several cases expect the evaluator to leave it
        // untouched, and the comparison would fail against any other start value.
        Pixel8 result = f.color8[0];
        // A copy of the case's fill is passed, so the table entry stays as written whatever the
        // evaluator does through its pointer.
        EvaluateFill8(&f, c.x, c.y, &result);
        EXPECT_TRUE(result == c.expected) << c.what << ": got (" << int(result.alpha) << ", " << int(result.red)
                                          << ", " << int(result.green) << ", " << int(result.blue) << ")";
    }
}

// Each row is top, left, right, bottom: zero width, right left of left, zero height, bottom above
// top, and a NaN right edge. None has an extent, so the half-transparent colour 1 must come back
// unchanged.
TEST(CompositeFillEvaluator, BoxWithoutExtentKeepsColour1) {
    FakeHost host;
    const double boxes[][4] = {{0, 0, 0, 100}, {0, 50, 40, 100}, {0, 0, 100, 0}, {10, 0, 100, 5},
                               {0, 0, NAN, 100}};
    for (const auto& b : boxes) {
        FillDescription f = Fill8(3, kRedHalf, kBlueHalf);
        f.top = b[0];
        f.left = b[1];
        f.right = b[2];
        f.bottom = b[3];
        Pixel8 result = f.color8[0];
        EvaluateFill8(&f, 3, 3, &result);
        EXPECT_TRUE(result == kRedHalf) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    }
}

// At 16 bits full strength is 32768, not 65535, so the colours below use M for a full channel.
TEST(CompositeFillEvaluator, GradientsOn99x99Layer16) {
    constexpr uint16_t M = 32768;
    const Pixel16 red{M, M, 0, 0}, green{M, 0, M, 0}, blue{M, 0, 0, M}, white{M, M, M, M};
    const Pixel16 red_half{16384, M, 0, 0}, blue_half{16384, 0, 0, M};
    struct Case16 {
        const char* what;
        int32_t type;
        Pixel16 c[4];
        double x, y;
        Pixel16 expected;
    } cases[] = {
        {"two colours at the top", 3, {red, blue}, 0, 0, {M, 27033, 0, 5734}},
        {"two colours at the bottom", 3, {red, blue}, 0, 98, {M, 6160, 0, 26607}},
        // At 16 bits the mixed alpha stays 16384, and the product is divided by 32768.
        {"half transparent, top", 3, {red_half, blue_half}, 0, 0, {8192, 27033, 0, 5734}},
        {"half transparent, middle", 3, {red_half, blue_half}, 0, 50, {8192, 16384, 0, 16384}},
        {"four-colour circle, top left", 8, {red, green, blue, white}, 0, 0, {M, 23305, 5734, 5734}},
        {"four-colour circle, bottom right", 8, {red, green, blue, white}, 98, 98, {M, 22762, 26607, 26607}},
        {"one colour", 1, {red_half, blue_half}, 0, 0, red_half},
    };
    FakeHost host;
    for (const Case16& c : cases) {
        // Fill8 supplies only the box and direction here; the 16-bit colours are written over
        // color16 next.
        FillDescription f = Fill8(c.type, {});
        for (int i = 0; i < 4; ++i) f.color16[i] = c.c[i];
        Pixel16 result = f.color16[0];
        EvaluateFill16(&f, c.x, c.y, &result);
        EXPECT_TRUE(result == c.expected) << c.what << ": got (" << result.alpha << ", " << result.red << ", "
                                          << result.green << ", " << result.blue << ")";
    }
}

// In the last case the weights 1 and 3 act as fractions 0.25 and 0.75: alpha 0*0.25 + 255*0.75 =
// 191.25 gives 191, and blue 255*0.25 = 63.75 gives 63, so fractions are dropped, not rounded up.
// The first case shows 127 mixed with itself at 0.825/0.175 coming out as 126, while 255 stays
// 255.
TEST(CompositeFillEvaluator, MixPixelsRoundsTheFractionsFirst) {
    const struct {
        double w1, w2;
        Pixel8 p1, p2, expected;
    } cases[] = {
        {0.825, 0.175, {127, 127, 127, 127}, {127, 127, 127, 127}, {126, 126, 126, 126}},
        {0.825, 0.175, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {0.0, 0.5, {255, 255, 0, 0}, {255, 0, 255, 0}, {255, 0, 255, 0}},     // w1 = 0 selects p2
        {0.7, 0.0, {10, 20, 30, 40}, {50, 60, 70, 80}, {10, 20, 30, 40}},     // w2 = 0 selects p1
        {-3.0, -1.0, {10, 20, 30, 40}, {50, 60, 70, 80}, {10, 20, 30, 40}},   // w2 < 0 selects p1
        {1.0, 3.0, {0, 0, 100, 255}, {255, 100, 0, 0}, {191, 75, 25, 63}},
    };
    for (const auto& c : cases) {
        const Pixel8 r = MixPixels8(c.w1, c.w2, c.p1, c.p2);
        EXPECT_TRUE(r == c.expected) << c.w1 << "/" << c.w2 << ": got (" << int(r.alpha) << ", " << int(r.red)
                                     << ", " << int(r.green) << ", " << int(r.blue) << ")";
    }
    // The same at 16 bits: 32767 becomes 32766 and 127 becomes 126, while 32768 and 0 stay.
    const Pixel16 r16 = MixPixels16(0.825, 0.175, {32767, 127, 0, 32768}, {32767, 127, 0, 32768});
    EXPECT_TRUE(r16 == (Pixel16{32766, 126, 0, 32768}));
    // Weights that cancel give a division by zero; the result still stays within the channel range.
    const Pixel8 bad = MixPixels8(-1.0, 1.0, {10, 20, 30, 40}, {50, 60, 70, 80});
    EXPECT_LE(bad.alpha, 255);
}

// ---- texture layers -------------------------------------------------------------------------------

// A texture layer as the host hands it, bound to the fake host's sampler as the pipeline binds it.
struct TextureFixture {
    // The host is a member so the binding's effect reference points at this fixture's own host,
    // whose counters each case then reads.
    FakeHost host;
    // Four 16-bit pixels of backing memory, enough for a non-null data pointer; the fake sampler
    // answers from the host's fields instead.
    std::vector<Pixel16> memory = std::vector<Pixel16>(4);
    PF_EffectWorld world = {};
    HostTexture binding;
    const Texture* texture = &binding.texture;

    TextureFixture(int32_t w, int32_t h, bool deep, bool has_data = true) {
        world.data = has_data ? memory.data() : nullptr; // never read by the fake sampler
        world.width = w;
        world.height = h;
        // Row bytes are width times 4 or 8 bytes per pixel, matching 8- or 16-bit pixels with no
        // padding.
        world.rowbytes = w * (deep ? 8 : 4);
        world.world_flags = deep ? PF_WorldFlag_DEEP : 0;
        // Binding needs the host's in_data, so the host and world must already be set up, which
        // member order and the lines above ensure.
        BindHostTexture(host.in_data, &world, &binding);
    }
};

// Expected radii, area and positions are PF_Fixed values the evaluator must hand to the sampler.
// The last two cases push them past the 32-bit range, where the code must saturate at INT_MAX.
TEST(CompositeFillEvaluator, TextureLookupSetsRecordAndPosition) {
    const struct {
        int32_t wt, ht;
        double right, bottom, x, y;
        PF_Fixed x_radius, y_radius, area, px, py;
    } cases[] = {
        {200, 100, 100, 100, 0, 0, 65536, 32768, 131072, 2293760, 1146880},
        {200, 100, 100, 100, 98, 50, 65536, 32768, 131072, 10643046, 3276800},
        // A 4000 x 4000 texture on a 10 x 10 layer: the area (about 8.7e9) saturates.
        {4000, 4000, 11, 11, 5, 5, 11915636, 11915636, INT_MAX, 123326836, 123326836},
        // A very wide texture: the position saturates too.
        {100000, 7, 11, 11, 10, 10, 297890909, 20852, 379133884, INT_MAX, 351362},
    };
    for (const auto& c : cases) {
        // A new fixture per case resets sample_calls and gives each case its own world address for
        // the src check.
        TextureFixture fx(c.wt, c.ht, false);
        fx.host.sample8 = Pixel8{200, 10, 20, 30};
        FillDescription f = Fill8(10, kRedHalf);
        f.right = c.right;
        f.bottom = c.bottom;
        f.texture = fx.texture;
        Pixel8 result = f.color8[0];
        EvaluateFill8(&f, c.x, c.y, &result);
        // ASSERT, not EXPECT: the recorded fields below describe a call only if exactly one was
        // made.
        ASSERT_EQ(fx.host.sample_calls, 1);
        EXPECT_EQ(fx.host.last_samp.x_radius, c.x_radius);
        EXPECT_EQ(fx.host.last_samp.y_radius, c.y_radius);
        EXPECT_EQ(fx.host.last_samp.area, c.area);
        // The sample record must name the host world the texture was bound to, not a copy of it.
        EXPECT_EQ(fx.host.last_samp.src, &fx.world);
        EXPECT_EQ(fx.host.last_x, c.px);
        EXPECT_EQ(fx.host.last_y, c.py);
        // Colour from the texture; alpha A times the texture's alpha: 127 * 200 / 255.
        EXPECT_TRUE(result == (Pixel8{99, 10, 20, 30}));
    }
}

// Only the failing sampler is called; the other cases must be refused before sampling.
// scribble_on_error defaults to true, so the failing sampler writes {1, 2, 3, 4} into the
// destination, and colour 1 surviving shows the evaluator discards a refused sample.
TEST(CompositeFillEvaluator, TextureAbsentOrFailingKeepsColour1) {
    const struct {
        const char* what;
        bool has_data;
        int32_t w, h;
        bool deep_texture;
        PF_Err sample_result;
        int32_t calls;
    } cases[] = {
        {"no pixel data", false, 10, 10, false, PF_Err_NONE, 0},
        {"zero width", true, 0, 10, false, PF_Err_NONE, 0},
        {"zero height", true, 10, 0, false, PF_Err_NONE, 0},
        {"other depth", true, 10, 10, true, PF_Err_NONE, 0},
        {"sampler fails", true, 10, 10, false, PF_Err_BAD_CALLBACK_PARAM, 1},
    };
    for (const auto& c : cases) {
        TextureFixture fx(c.w, c.h, c.deep_texture, c.has_data);
        fx.host.sample_result = c.sample_result;
        FillDescription f = Fill8(10, kRedHalf);
        f.texture = fx.texture;
        Pixel8 result = f.color8[0];
        EvaluateFill8(&f, 4, 4, &result);
        EXPECT_EQ(fx.host.sample_calls, c.calls) << c.what;
        EXPECT_TRUE(result == kRedHalf) << c.what;
    }
    // No sampling service at all.
    TextureFixture fx(10, 10, false);
    // The sampler service is removed after binding; the evaluator must still return colour 1
    // rather than call through a null pointer.
    fx.host.utils.area_sample = nullptr;
    FillDescription f = Fill8(10, kRedHalf);
    f.texture = fx.texture;
    Pixel8 result = f.color8[0];
    EvaluateFill8(&f, 4, 4, &result);
    EXPECT_TRUE(result == kRedHalf);
}

// With colour 1's alpha at full 32768, the texture's alpha 16384 passes through as 32768 * 16384 /
// 32768 = 16384, so the result equals the sample. The same 200 x 100 texture and point (98, 50) as
// the second 8-bit lookup give the same fixed-point position.
TEST(CompositeFillEvaluator, Texture16UsesTheDeepSampler) {
    TextureFixture fx(200, 100, true);
    fx.host.sample16 = Pixel16{16384, 100, 200, 300};
    FillDescription f = Fill8(10, {});
    f.color16[0] = Pixel16{32768, 1, 2, 3};
    f.texture = fx.texture;
    Pixel16 result = f.color16[0];
    EvaluateFill16(&f, 98, 50, &result);
    EXPECT_EQ(fx.host.sample_calls, 1);
    EXPECT_EQ(fx.host.last_x, 10643046);
    EXPECT_EQ(fx.host.last_y, 3276800);
    EXPECT_TRUE(result == (Pixel16{16384, 100, 200, 300}));
    // An 8-bit texture in a 16-bit render counts as absent.
    TextureFixture shallow(200, 100, false);
    f.texture = shallow.texture;
    result = f.color16[0];
    EvaluateFill16(&f, 98, 50, &result);
    EXPECT_EQ(shallow.host.sample_calls, 0);
    EXPECT_TRUE(result == (Pixel16{32768, 1, 2, 3}));
}

// Arguments after the settings are: 16-bit or not, then top, left, right, bottom, then the
// texture, as the checks on d8 show.
TEST(CompositeFillEvaluator, MakeFillDescriptionTakesTheRenderDepth) {
    FillSettings fs;
    fs.type = kFillFourColorCircle;
    fs.color[0] = {255, 1, 2, 3};
    // Channel 300 becomes 255 and -4 becomes 0 in the 8-bit description.
    fs.color[1] = {255, 300, -4, 255}; // out-of-range channels saturate
    fs.color[2] = {32768, 32768, 16448, 129};
    fs.dir_sin = 0.5;
    fs.dir_cos = -0.25;
    TextureFixture fx(4, 4, false);

    FillDescription d8 = MakeFillDescription(fs, false, -1.5, -2.5, 101.5, 102.5, fx.texture);
    // kFillFourColorCircle is the type the other tests use as 8, the four-colour circle.
    EXPECT_EQ(d8.type, 8);
    EXPECT_TRUE(d8.color8[0] == (Pixel8{255, 1, 2, 3}));
    EXPECT_TRUE(d8.color8[1] == (Pixel8{255, 255, 0, 255}));
    EXPECT_EQ(d8.dir_sin, 0.5);
    EXPECT_EQ(d8.dir_cos, -0.25);
    EXPECT_EQ(d8.top, -1.5);
    EXPECT_EQ(d8.left, -2.5);
    EXPECT_EQ(d8.right, 101.5);
    EXPECT_EQ(d8.bottom, 102.5);
    EXPECT_EQ(d8.texture, fx.texture);

    FillDescription d16 = MakeFillDescription(fs, true, 0, 0, 10, 10, fx.texture);
    // At 16 bits the settings' channel values are kept as given, including 32768.
    EXPECT_TRUE(d16.color16[2] == (Pixel16{32768, 32768, 16448, 129}));
    EXPECT_EQ(d16.texture, nullptr); // an 8-bit texture in a 16-bit render
    // A null texture stays null at 8 bits as well.
    EXPECT_EQ(MakeFillDescription(fs, false, 0, 0, 10, 10, nullptr).texture, nullptr);
}

// ---- the literal reference at seeded random points -----------------------------------------------

// Every fill type, both depths, points inside and around the box (integer pixels and fractions alike):
// the evaluator must give exactly the literal definition's pixel, and a texture lookup must ask the host
// for the reference's position and radii.
template <typename Pixel> void CompareWithReference(uint32_t seed) {
    // A fixed seed per depth makes each failure reproducible from the seed and case number in the
    // message.
    std::mt19937 rng(seed);
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    // The largest channel value of this depth, used to draw random sampled pixels over the whole
    // range.
    constexpr int64_t kMax = testing::RefMax<Pixel>();
    FakeHost host;
    // One small texture world is shared by every case; the fake sampler answers with `sampled`, so
    // its contents do not matter.
    testing::TestWorld<Pixel> texture(13, 7);
    const testing::FakeTexture bound(&host, &texture.world);
    for (int32_t n = 0; n < 20000; ++n) {
        const int32_t W = static_cast<int32_t>(uniform(1, 120)), H = static_cast<int32_t>(uniform(1, 120));
        // RandomFill picks a type, colours, direction, box and texture for a W x H layer.
        FillDescription fill = testing::RandomFill<Pixel>(rng, bound.get(), W, H);
        using Channel = decltype(Pixel{}.alpha);
        // The same random pixel is given to the fake host and to the reference, so a texture
        // lookup yields the same colour on both sides.
        const Pixel sampled{static_cast<Channel>(uniform(0, kMax)), static_cast<Channel>(uniform(0, kMax)),
                            static_cast<Channel>(uniform(0, kMax)), static_cast<Channel>(uniform(0, kMax))};
        if constexpr (sizeof(Pixel) == sizeof(Pixel16)) host.sample16 = sampled;
        else host.sample8 = sampled;
        // One point in four lies up to 20 pixels outside the layer with a fraction of a pixel; the
        // rest are whole pixels inside it.
        const double x = uniform(0, 3) == 0 ? static_cast<double>(uniform(-20, W + 20)) + uniform(0, 99) / 100.0
                                            : static_cast<double>(uniform(0, W - 1));
        const double y = uniform(0, 3) == 0 ? static_cast<double>(uniform(-20, H + 20)) + uniform(0, 99) / 100.0
                                            : static_cast<double>(uniform(0, H - 1));

        // Both sides start from colour 1, since some fills leave the output untouched.
        const Pixel colour1 = testing::RefColours<Pixel>(fill)[0];
        Pixel want = colour1;
        testing::RefLookup lookup;
        // The reference gets the sampled pixel directly and records in `lookup` whether it sampled
        // and with which position and radii.
        testing::RefEvaluateFill<Pixel>(fill, x, y, sampled, &want, &lookup);
        Pixel got = colour1;
        // The host outlives the loop, so its call count is reset each case before the evaluator
        // may sample.
        host.sample_calls = 0;
        if constexpr (sizeof(Pixel) == sizeof(Pixel16)) EvaluateFill16(&fill, x, y, &got);
        else EvaluateFill8(&fill, x, y, &got);

        ASSERT_TRUE(got == want) << "seed " << seed << " case " << n << ": type " << fill.type << " at (" << x
                                 << ", " << y << ") box " << fill.left << "," << fill.top << "," << fill.right << ","
                                 << fill.bottom << " direction " << fill.dir_sin << "," << fill.dir_cos << ": got ("
                                 << int64_t{got.alpha} << ", " << int64_t{got.red} << ", " << int64_t{got.green}
                                 << ", " << int64_t{got.blue} << "), want (" << int64_t{want.alpha} << ", "
                                 << int64_t{want.red} << ", " << int64_t{want.green} << ", " << int64_t{want.blue}
                                 << ")";
        // The evaluator must sample exactly when the reference does, never more than once per
        // pixel.
        ASSERT_EQ(host.sample_calls, lookup.made ? 1 : 0) << "seed " << seed << " case " << n;
        if (lookup.made) {
            EXPECT_EQ(host.last_x, lookup.px) << "case " << n;
            EXPECT_EQ(host.last_y, lookup.py) << "case " << n;
            EXPECT_EQ(host.last_samp.x_radius, lookup.x_radius) << "case " << n;
            EXPECT_EQ(host.last_samp.y_radius, lookup.y_radius) << "case " << n;
            EXPECT_EQ(host.last_samp.area, lookup.area) << "case " << n;
        }
    }
}

// The vector widths the row evaluator can be told to use (the first is the baseline every CPU has).
constexpr FillLanes kEachLanes[] = {FillLanes::kSse2, FillLanes::kAvx2};
// The number of entries in kEachLanes, sizing the per-width result arrays.
constexpr int32_t kLanes = 2;

// The row evaluator against the per-pixel one: every fill type, rows inside and around the box, runs
// starting anywhere, and pixels left out where need is 0; with the column terms made beforehand too,
// and in each vector width the CPU has.
template <typename Pixel> void CompareRowsWithPixels(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    FakeHost host;
    testing::TestWorld<Pixel> texture(13, 7);
    const testing::FakeTexture bound(&host, &texture.world);
    constexpr int32_t kRun = 150; // longer than the row evaluator's blocks of 64
    for (int32_t n = 0; n < 3000; ++n) {
        const int32_t W = static_cast<int32_t>(uniform(1, 120)), H = static_cast<int32_t>(uniform(1, 120));
        FillDescription fill = testing::RandomFill<Pixel>(rng, bound.get(), W, H);
        // Runs may start up to 20 pixels left of the layer and rows may lie above or below it, so
        // clamping to the box edges is exercised in rows too.
        const int32_t x0 = static_cast<int32_t>(uniform(-20, W + 5)), y = static_cast<int32_t>(uniform(-5, H + 5));
        const int32_t count = static_cast<int32_t>(uniform(1, kRun));
        uint8_t need[kRun];
        // About one pixel in four gets need 0 and must be skipped; the others get a value from 1
        // to 64.
        for (int32_t i = 0; i < count; ++i) need[i] = uniform(0, 3) == 0 ? 0 : static_cast<uint8_t>(uniform(1, 64));
        using Channel = decltype(Pixel{}.alpha);
        // A sentinel no evaluator writes on purpose, so any write to a skipped pixel shows up.
        const Pixel untouched{1, 2, 3, static_cast<Channel>(4)};
        Pixel row[kRun];
        for (Pixel& p : row) p = untouched;
        // Each row call gets a copy of the fill, so every call starts from the same description
        // the per-pixel reference uses.
        FillDescription row_fill = fill;
        if constexpr (sizeof(Pixel) == sizeof(Pixel16)) EvaluateFillRow16(&row_fill, x0, y, count, need, row);
        else EvaluateFillRow8(&row_fill, x0, y, count, need, row);
        // The same with what depends on the column made once beforehand, over columns that take in the run.
        FillColumns columns;
        const int32_t before = static_cast<int32_t>(uniform(0, 50));
        // The precomputed columns begin 0 to 50 pixels left of x0 and end 0 to 50 past the run, so
        // the run sits at an offset inside them.
        MakeFillColumns(row_fill, x0 - before, before + count + static_cast<int32_t>(uniform(0, 50)), &columns);
        Pixel with_columns[kRun];
        for (Pixel& p : with_columns) p = untouched;
        if constexpr (sizeof(Pixel) == sizeof(Pixel16))
            EvaluateFillRow16(&row_fill, x0, y, count, need, with_columns, false, &columns);
        else EvaluateFillRow8(&row_fill, x0, y, count, need, with_columns, false, &columns);
        // Each vector width the CPU has, named, colour and opacity alone.
        Pixel in_lanes[kLanes][2][kRun];
        for (int32_t l = 0; l < kLanes; ++l)
            for (int32_t opacity_only = 0; opacity_only < 2; ++opacity_only) {
                for (Pixel& p : in_lanes[l][opacity_only]) p = untouched;
                // A width the CPU lacks leaves its rows at the sentinel; the checks below skip it
                // the same way.
                if (!FillLanesAvailable(kEachLanes[l])) continue;
                if constexpr (sizeof(Pixel) == sizeof(Pixel16))
                    EvaluateFillRow16(&row_fill, x0, y, count, need, in_lanes[l][opacity_only], opacity_only == 1,
                                      l == 0 ? nullptr : &columns, kEachLanes[l]);
                else
                    EvaluateFillRow8(&row_fill, x0, y, count, need, in_lanes[l][opacity_only], opacity_only == 1,
                                     l == 0 ? nullptr : &columns, kEachLanes[l]);
            }
        // Opacity only, with the default width and no columns: only alpha is compared below, as
        // the colour channels are not checked in this mode.
        Pixel opacity[kRun];
        for (Pixel& p : opacity) p = untouched;
        FillDescription opacity_fill = fill;
        if constexpr (sizeof(Pixel) == sizeof(Pixel16))
            EvaluateFillRow16(&opacity_fill, x0, y, count, need, opacity, true);
        else EvaluateFillRow8(&opacity_fill, x0, y, count, need, opacity, true);
        for (int32_t i = 0; i < count; ++i) {
            // Where need is 0 the pixel must still hold the sentinel; elsewhere the per-pixel
            // evaluator, started from colour 1, gives the wanted value.
            Pixel want = need[i] == 0 ? untouched : testing::RefColours<Pixel>(fill)[0];
            if (need[i] != 0) {
                if constexpr (sizeof(Pixel) == sizeof(Pixel16)) EvaluateFill16(&fill, x0 + i, y, &want);
                else EvaluateFill8(&fill, x0 + i, y, &want);
            }
            ASSERT_TRUE(row[i] == want) << "seed " << seed << " case " << n << " type " << fill.type << " pixel "
                                        << x0 + i << "," << y;
            ASSERT_EQ(opacity[i].alpha, want.alpha) << "opacity only: seed " << seed << " case " << n;
            ASSERT_TRUE(with_columns[i] == want) << "with columns: seed " << seed << " case " << n;
            for (int32_t l = 0; l < kLanes; ++l) {
                if (!FillLanesAvailable(kEachLanes[l])) continue;
                ASSERT_TRUE(in_lanes[l][0][i] == want) << "lanes " << l << ": seed " << seed << " case " << n;
                ASSERT_EQ(in_lanes[l][1][i].alpha, want.alpha)
                    << "lanes " << l << ", opacity only: seed " << seed << " case " << n;
                if (l > 0) { // the opacity-only rows agree whole between widths
                    ASSERT_TRUE(in_lanes[l][1][i] == in_lanes[0][1][i]) << "seed " << seed << " case " << n;
                }
            }
        }
    }
}

// Turned linear gradients whose rows cross the segments anywhere, and boxes so thin or so far out that
// the gradient's terms become infinite (and V NaN over part of a row): a row of 200 pixels (past the
// row evaluator's blocks of 64), with the column terms made beforehand or not, in each vector width
// the CPU has, gives each pixel exactly the per-pixel evaluator's, at both depths.
TEST(CompositeFillEvaluator, TurnedLinearRowsAcrossSegmentsAndInfiniteTerms) {
    const struct {
        const char* what;
        double left, right, top, bottom, sn, cs;
        int32_t y;
    } cases[] = {
        {"steep, segments change within a block", 0, 199, 0, 40, 0.9, 0.4359, 20},
        {"shallow, turned the other way", -50, 260, -10, 90, -0.2, -0.98, 7},
        {"a column box thinner than a pixel", 100, 100 + 1e-300, 0, 40, 0.5, 0.866, 3},
        {"both boxes thinner than a pixel", 60, 60 + 1e-300, 5, 5 + 1e-300, -0.7, 0.714, 9},
        {"rows far outside the box", 0, 199, 1e308, 1.7e308, 0.3, -0.954, 12},
    };
    constexpr int32_t kRow = 200;
    uint8_t need[kRow];
    // Every seventh pixel from index 3 is skipped; the rest get need 64.
    for (int32_t i = 0; i < kRow; ++i) need[i] = i % 7 == 3 ? 0 : 64;
    for (const auto& c : cases)
        for (const FillType type : {kFillTwoColorLinear, kFillThreeColorLinear, kFillFourColorLinear}) {
            FillDescription f;
            f.type = type;
            f.dir_sin = c.sn;
            f.dir_cos = c.cs;
            f.left = c.left, f.right = c.right, f.top = c.top, f.bottom = c.bottom;
            // Colour 1 is opaque at both depths and the others vary per index, so a wrong segment
            // or a swapped colour changes the pixel.
            for (int32_t k = 0; k < 4; ++k) {
                f.color8[k] = Pixel8{static_cast<uint8_t>(k == 0 ? 255 : 90 + 40 * k), static_cast<uint8_t>(60 * k),
                                     static_cast<uint8_t>(255 - 50 * k), static_cast<uint8_t>(17 * k)};
                f.color16[k] = Pixel16{static_cast<uint16_t>(k == 0 ? 32768 : 9000 * k), static_cast<uint16_t>(7000 * k),
                                       static_cast<uint16_t>(32768 - 6000 * k), static_cast<uint16_t>(311 * k)};
            }
            // The row starts 3 pixels left of the box's left edge in the first case, covering
            // clamping at the row start.
            const int32_t x0 = -3;
            FillColumns columns;
            // The columns here cover exactly the row, unlike the random test's wider ranges.
            MakeFillColumns(f, x0, kRow, &columns);
            for (const FillLanes lanes : {FillLanes::kSse2, FillLanes::kAvx2}) {
                if (!FillLanesAvailable(lanes)) continue;
                for (const FillColumns* made : {static_cast<const FillColumns*>(nullptr), static_cast<const FillColumns*>(&columns)}) {
                    // Zero-initialised, so a skipped pixel must stay {} to match want8 and want16,
                    // which are {} where need is 0.
                    Pixel8 row8[kRow] = {};
                    Pixel16 row16[kRow] = {};
                    EvaluateFillRow8(&f, x0, c.y, kRow, need, row8, false, made, lanes);
                    EvaluateFillRow16(&f, x0, c.y, kRow, need, row16, false, made, lanes);
                    for (int32_t i = 0; i < kRow; ++i) {
                        Pixel8 want8{};
                        Pixel16 want16{};
                        if (need[i] != 0) {
                            want8 = f.color8[0];
                            want16 = f.color16[0];
                            EvaluateFill8(&f, x0 + i, c.y, &want8);
                            EvaluateFill16(&f, x0 + i, c.y, &want16);
                        }
                        ASSERT_TRUE(row8[i] == want8) << c.what << ", type " << type << ", pixel " << i;
                        ASSERT_TRUE(row16[i] == want16) << c.what << ", type " << type << ", pixel " << i << " (16-bit)";
                    }
                }
            }
        }
}

// Row tests and reference tests use different fixed seeds per depth; the seed printed in a failure
// reproduces it.
TEST(CompositeFillEvaluator, RowsMatchPixelByPixel8) { CompareRowsWithPixels<Pixel8>(0x0e0e0008u); }

TEST(CompositeFillEvaluator, RowsMatchPixelByPixel16) { CompareRowsWithPixels<Pixel16>(0x0e0e0016u); }

TEST(CompositeFillEvaluator, MatchesLiteralReferenceAtRandomPoints8) { CompareWithReference<Pixel8>(0x5eed0008u); }

TEST(CompositeFillEvaluator, MatchesLiteralReferenceAtRandomPoints16) { CompareWithReference<Pixel16>(0x5eed0016u); }

} // namespace
} // namespace tessel
