// The read-in of the render settings, driven by hand-built parameter arrays.
#include "render/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/param_indices.h"

namespace tessel {
namespace {

// Converts to 16.16 fixed point by rounding to nearest, so Fix(2.5) is 163840 and Fix(0.1) is
// 6554, which reads back as 0.1000061 rather than 0.1.
PF_Fixed Fix(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

// A parameter array with the registered defaults of the fields the read-in looks at.
struct Params {
    // Zero-initialized, so every parameter the constructor leaves alone reads as 0:
    // transparencies, distances, radii, rotation and colors all start at zero.
    std::array<PF_ParamDef, kParamCount> defs{};
    // The read-in takes this array of pointers, each aimed into defs of the same object, so a
    // copied Params would still point at the original's defs.
    std::array<PF_ParamDef*, kParamCount> ptrs{};
    PF_InData in{};

    Params() {
        for (int i = 0; i < kParamCount; ++i) ptrs[i] = &defs[i];
        Popup(kParamStandardFigure, 6);
        Point(kParamCenter, 50, 50);
        Fixed(kParamHorizontalSize, 150);
        Fixed(kParamVerticalSize, 100);
        Fixed(kParamBoxRoundSize, 25);
        defs[kParamStarNodeCount].u.sd.value = 5;
        Fixed(kParamStarInternalSize, 50);
        Point(kParamCalloutAnchor, 90, 80);
        Fixed(kParamCalloutWidth, 25);
        Popup(kParamStyle, 3);
        defs[kParamRasterization].u.bd.value = 1;
        Popup(kParamSolidFill, 1);
        Popup(kParamOutlineFill, 1);
        Fixed(kParamOutlineWidth, 1);
        Fixed(kParamExtrudeCoverPress, 50);
        Popup(kParamExtrudeFill, 5);
        Angle(kParamExtrudeDirection, 45);
        Angle(kParamShadowDirection, 135);
        Fixed(kParamShadowTransparency, 50);
        // High quality makes ss_per_px 8, so supersample sizes in these defaults come out
        // multiplied by 8 unless a case switches to PF_Quality_LO.
        Quality(PF_Quality_HI);
        // A zero-initialized scale would have a zero denominator; the scale test shows that also
        // reads as full size, but 1/1 states it outright.
        in.downsample_x = in.downsample_y = PF_RationalScale{1, 1};
    }
    void Fixed(int i, double v) { defs[i].u.fd.value = Fix(v); }
    // Angles use the same 16.16 encoding as Fixed, in degrees; the read-in turns them to radians
    // with kFixedToRadians, as the extrusion test recomputes.
    void Angle(int i, double deg) { defs[i].u.ad.value = Fix(deg); }
    void Popup(int i, int32_t item) { defs[i].u.pd.value = item; }
    void Point(int i, double x, double y) {
        defs[i].u.td.x_value = Fix(x);
        defs[i].u.td.y_value = Fix(y);
    }
    // Arguments follow PF_Pixel's field order, alpha first: Color(i, 9, 10, 20, 30) is alpha 9,
    // red 10, green 20, blue 30.
    void Color(int i, uint8_t a, uint8_t r, uint8_t g, uint8_t b) { defs[i].u.cd.value = PF_Pixel{a, r, g, b}; }
    void Quality(PF_Quality q) { in.quality = q; }
    // deep selects the 16-bit scale, whose full intensity is 32768 rather than 255.
    RenderSettings Read(bool deep = false) const { return ReadRenderSettings(ptrs.data(), in, deep); }
};

TEST(RenderSettingsOpacity, FactorIsTheDoubleJustAbove255Hundredths) {
    // The bit pattern, the strict comparison and nextafter pin the same value three ways: the
    // factor is the first double above 2.55, not the double nearest to it.
    EXPECT_EQ(std::bit_cast<uint64_t>(OpacityFactor8()), 0x4004666666666667u);
    EXPECT_GT(OpacityFactor8(), 2.55);
    EXPECT_EQ(std::nextafter(2.55, 3.0), OpacityFactor8());
}

TEST(RenderSettingsOpacity, TransparencyToAlphaAtBothDepths) {
    struct Case {
        double transparency;
        bool deep;
        int32_t alpha;
    };
    // In 8 bits a transparency of 50 gives 127, so 127.5 is truncated; at 16 bits the top is
    // 32768, and the stored 0.1 (6554/65536) gives 32735.
    const Case cases[] = {
        {0, false, 255},     {50, false, 127},   {0.1, false, 254}, {100, false, 0},
        {0, true, 32768},    {50, true, 16384},  {0.1, true, 32735}, {100, true, 0},
        // Outside the slider's range the alpha is clamped, never wrapped.
        {-10, false, 255},   {150, false, 0},    {-10, true, 32768}, {150, true, 0},
    };
    for (const Case& c : cases) {
        Params p;
        p.Fixed(kParamSolidFillTransparency, c.transparency);
        p.Color(kParamSolidColor1, 9, 10, 20, 30);
        const RenderSettings rs = p.Read(c.deep);
        SCOPED_TRACE(testing::Message() << "t=" << c.transparency << " deep=" << c.deep);
        EXPECT_EQ(rs.solid.alpha, c.alpha);
        // The color set above has alpha 9, yet all four stops expect the transparency's alpha, so
        // the read-in replaces each color's own alpha.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rs.solid.color[i].alpha, c.alpha);
        // Uses the value read back from the 16.16 field rather than c.transparency, so both paths
        // see the same rounded input.
        EXPECT_EQ(OpacityFromTransparency(p.defs[kParamSolidFillTransparency].u.fd.value / 65536.0, c.deep), c.alpha);
    }
}

TEST(RenderSettingsColor, ChannelsInTheRendersDepthWithAlphaFromTransparency) {
    struct Case {
        bool deep;
        PF_Pixel in;
        DepthPixel out;
    };
    const Case cases[] = {
        {false, {7, 255, 128, 1}, {255, 255, 128, 1}},
        {true, {7, 255, 128, 1}, {32768, 32768, 16448, 129}},
        {true, {0, 0, 2, 254}, {32768, 0, 257, 32640}},
    };
    for (const Case& c : cases) {
        Params p;
        p.defs[kParamOutlineColor3].u.cd.value = c.in;
        p.defs[kParamExtrudeColor1].u.cd.value = c.in;
        p.defs[kParamGlowColor].u.cd.value = c.in;
        p.Fixed(kParamGlowTransparency, 0);
        const RenderSettings rs = p.Read(c.deep);
        for (const DepthPixel& got : {rs.outline.color[2], rs.extrusion.color[0], rs.glow_color}) {
            EXPECT_EQ(got.alpha, c.out.alpha);
            EXPECT_EQ(got.red, c.out.red);
            EXPECT_EQ(got.green, c.out.green);
            EXPECT_EQ(got.blue, c.out.blue);
        }
    }
}

TEST(RenderSettingsScale, QualityAndDownsample) {
    struct Case {
        PF_Quality quality;
        PF_RationalScale dx, dy;
        int32_t s;
        double sx, sy;
    };
    // ss_per_px is 8 at high quality and 1 at any other; each axis factor is that times the
    // downsample ratio when it is a proper fraction, so 1/2 at high quality gives 4. A zero
    // denominator, a zero or negative numerator, or a ratio above 1 counts as full size.
    const Case cases[] = {
        {PF_Quality_HI, {1, 1}, {1, 1}, 8, 8, 8},
        {PF_Quality_LO, {1, 1}, {1, 1}, 1, 1, 1},
        {PF_Quality_HI, {1, 2}, {1, 1}, 8, 4, 8},
        {PF_Quality_HI, {1, 0}, {0, 3}, 8, 8, 8},   // den 0, num 0: full size
        {PF_Quality_LO, {-1, 2}, {1, 4}, 1, 1, 0.25}, // negative num: full size
        {2, {1, 1}, {1, 1}, 1, 1, 1},                // any quality but high: s = 1
        {PF_Quality_HI, {3, 2}, {1, 1}, 8, 8, 8},     // upsampling factors count as full size
        {PF_Quality_LO, {1000000, 1}, {7, 7}, 1, 1, 1},
        {PF_Quality_HI, {0x7fffffff, 0xffffffffu}, {1, 1}, 8, 8.0 * 0x7fffffff / 0xffffffffu, 8},
    };
    for (const Case& c : cases) {
        Params p;
        p.Quality(c.quality);
        p.in.downsample_x = c.dx;
        p.in.downsample_y = c.dy;
        const RenderSettings rs = p.Read();
        EXPECT_EQ(rs.ss_per_px, c.s);
        EXPECT_EQ(rs.ss_per_full_px_x, c.sx);
        EXPECT_EQ(rs.ss_per_full_px_y, c.sy);
        // The combined factor is the geometric mean of the axis factors, sqrt(4 * 8) for the 1/2
        // case.
        EXPECT_EQ(rs.ss_per_full_px, std::sqrt(c.sx * c.sy));
    }
}

TEST(RenderSettingsStyle, GroupsAndFlags) {
    struct Case {
        int32_t style;
        int32_t group;
        bool under, hairline;
    };
    // The raw style is kept even out of range, while the group clamps it to 0..3, so -3 falls to 0
    // and 9 to 3. Only style 5 puts the outline under the fill; styles 4 and 5 set the hairline
    // fill edge.
    const Case cases[] = {
        {-3, 0, false, false}, {0, 0, false, false}, {1, 1, false, false}, {2, 2, false, false},
        {3, 3, false, false},  {4, 3, false, true},  {5, 3, true, true},   {9, 3, false, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.Popup(kParamStyle, c.style);
        const RenderSettings rs = p.Read();
        EXPECT_EQ(rs.style, c.style);
        EXPECT_EQ(static_cast<int32_t>(rs.style_group), c.group) << c.style;
        EXPECT_EQ(rs.outline_under_fill, c.under) << c.style;
        EXPECT_EQ(rs.hairline_fill_edge, c.hairline) << c.style;
    }
}

TEST(RenderSettingsOutline, WidthGapAndLineWithTheirClamps) {
    struct Case {
        PF_Quality quality;
        int32_t style;
        double width, gap, line;
        int32_t Wo, G, L;
    };
    // Widths become supersamples as floor(v * s + 0.5): 2.5 gives 3 at low quality and 20 at high.
    // In the third case a width of 4 brings a gap of 6 down to 3 and a line of 9 down to 2.
    const Case cases[] = {
        {PF_Quality_LO, 3, 2.5, 0, 0, 3, 0, 0},
        {PF_Quality_HI, 3, 2.5, 0, 0, 20, 0, 0},
        {PF_Quality_LO, 3, 4, 6, 9, 4, 3, 2},
        {PF_Quality_LO, 2, 4, 0, 9, 4, 0, 9},   // no gap: the inner line stays as it is
        {PF_Quality_LO, 5, 0, 3, 2, 0, 3, 2},   // no outline: the gap stays as it is
        {PF_Quality_LO, 4, 4, 3, 3, 4, 3, 2},
        {PF_Quality_LO, 1, 5, 2, 1, 0, 0, 0},   // Solid: no outline at all
        {PF_Quality_LO, 0, 5, 2, 1, 0, 0, 0},   // no style: nothing drawn
        {PF_Quality_LO, 3, -2, -1, -5, 0, 0, 0}, // below 0 counts as 0
        {PF_Quality_LO, 3, 0.5, 1.49, 0, 1, 0, 0}, // rounding is floor(v + 0.5); the gap then clamps
    };
    for (const Case& c : cases) {
        Params p;
        p.Quality(c.quality);
        p.Popup(kParamStyle, c.style);
        p.Fixed(kParamOutlineWidth, c.width);
        p.Fixed(kParamOutlineInnerGap, c.gap);
        p.Fixed(kParamOutlineInnerLine, c.line);
        const RenderSettings rs = p.Read();
        SCOPED_TRACE(testing::Message() << "style " << c.style << " widths " << c.width << "/" << c.gap << "/" << c.line);
        EXPECT_EQ(rs.outline_width_ss, c.Wo);
        EXPECT_EQ(rs.inner_gap_ss, c.G);
        EXPECT_EQ(rs.inner_line_ss, c.L);
    }
}

TEST(RenderSettingsExtrusion, OffsetEnableAndFillDirection) {
    struct Case {
        PF_Quality quality;
        double distance, direction, rotation;
        int32_t dx, dy;
        bool enabled;
    };
    // Direction runs clockwise from up with y pointing down: dx is distance * s * sin(a) and dy is
    // -distance * s * cos(a), truncated toward zero, so 10 at 45 degrees and high quality gives
    // 56.57 and comes back 56 and -56. Extrusion is enabled only with a nonzero offset, so 0.05
    // stays off.
    const Case cases[] = {
        {PF_Quality_HI, 10, 0, 0, 0, -80, true},
        {PF_Quality_LO, 0.05, 30, 10, 0, 0, false}, // truncates to nothing; the direction is still read
        {PF_Quality_LO, 10, 90, 0, 10, 0, true},
        {PF_Quality_LO, 10, 180, 0, 0, 10, true},
        {PF_Quality_HI, 10, 45, 0, 56, -56, true},
        {PF_Quality_LO, 0, 45, 0, 0, 0, false},
        {PF_Quality_LO, -4, 45, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.Quality(c.quality);
        p.Fixed(kParamExtrudeDistance, c.distance);
        p.Angle(kParamExtrudeDirection, c.direction);
        p.Angle(kParamExtrudeFillRotation, c.rotation);
        const RenderSettings rs = p.Read();
        SCOPED_TRACE(testing::Message() << "d=" << c.distance << " a=" << c.direction);
        EXPECT_EQ(rs.extrude_dx_ss, c.dx);
        EXPECT_EQ(rs.extrude_dy_ss, c.dy);
        EXPECT_EQ(rs.extrusion_enabled, c.enabled);
        // Any positive distance, even one whose offset truncates away, gets the fill direction
        // pi/2 - a - r; zero or negative distances keep pi/2, sine 1 and cosine 0.
        if (c.distance > 0) {
            const double a = p.defs[kParamExtrudeDirection].u.ad.value * kFixedToRadians;
            const double r = p.defs[kParamExtrudeFillRotation].u.ad.value * kFixedToRadians;
            EXPECT_EQ(rs.extrusion.dir_sin, std::sin(std::numbers::pi / 2 - a - r));
            EXPECT_EQ(rs.extrusion.dir_cos, std::cos(std::numbers::pi / 2 - a - r));
        } else {
            EXPECT_EQ(rs.extrusion.dir_sin, 1.0);
            EXPECT_EQ(rs.extrusion.dir_cos, 0.0);
        }
    }
}

TEST(RenderSettingsExtrusion, CoverPressFraction) {
    struct Case {
        int32_t style;
        double press;
        double fraction;
    };
    const Case cases[] = {
        {3, 50, 50 * 0.01}, {1, 100, 1.0}, {2, 50, 0.0}, {3, 0, 0.0}, {3, 130, 1.0}, {3, -5, 0.0},
    };
    for (const Case& c : cases) {
        Params p;
        p.Popup(kParamStyle, c.style);
        p.Fixed(kParamExtrudeCoverPress, c.press);
        EXPECT_EQ(p.Read().cover_press_fraction, c.fraction) << c.style << " " << c.press;
    }
}

TEST(RenderSettingsShadow, OffsetFollowsEachAxisFactorAndOpacity) {
    struct Case {
        PF_Quality quality;
        PF_RationalScale dx;
        double distance, direction, transparency, blur;
        int32_t hx, hy;
        double blurriness;
        bool enabled;
    };
    // Shadow offsets are whole output pixels, so quality has no effect: a 1/2 horizontal
    // downsample turns 10 at 90 degrees into 5 at either quality, while 10 at 180 degrees keeps
    // full size vertically. Blurriness passes through in full-resolution pixels and is reported
    // even with the shadow off.
    const Case cases[] = {
        {PF_Quality_LO, {1, 2}, 10, 90, 50, 0, 5, 0, 0, true},
        {PF_Quality_HI, {1, 2}, 10, 90, 50, 0, 5, 0, 0, true},
        {PF_Quality_LO, {1, 2}, 10, 180, 50, 0, 0, 10, 0, true},
        {PF_Quality_HI, {1, 2}, 10, 180, 50, 3, 0, 10, 3, true},
        {PF_Quality_HI, {1, 1}, 10, 135, 100, 3, 0, 0, 0, false}, // fully transparent: no shadow
        {PF_Quality_HI, {1, 1}, 0.4, 90, 0, 2, 0, 0, 2, false},   // rounds to no offset
        {PF_Quality_LO, {1, 1}, 10, 135, 0, 0, 7, 7, 0, true},
    };
    for (const Case& c : cases) {
        Params p;
        p.Quality(c.quality);
        p.in.downsample_x = c.dx;
        p.Fixed(kParamShadowDistance, c.distance);
        p.Angle(kParamShadowDirection, c.direction);
        p.Fixed(kParamShadowTransparency, c.transparency);
        p.Fixed(kParamShadowBlurriness, c.blur);
        const RenderSettings rs = p.Read();
        SCOPED_TRACE(testing::Message() << "d=" << c.distance << " a=" << c.direction << " t=" << c.transparency);
        EXPECT_EQ(rs.shadow_dx_px, c.hx);
        EXPECT_EQ(rs.shadow_dy_px, c.hy);
        EXPECT_EQ(rs.shadow_blurriness_full_px, c.blurriness);
        EXPECT_EQ(rs.shadow_enabled, c.enabled);
    }
}

TEST(RenderSettingsGlowAndBlur, EnableFlags) {
    struct Case {
        double glow_transparency, glow_radius, blurriness;
        double radius;
        bool glow, blur;
    };
    const Case cases[] = {
        {0, 5, 0, 5, true, false},
        {100, 5, 0.0101, 0, false, true},
        {0, 0, 0.00999, 0, false, false}, // 0.01 itself is no 16.16 value: 655/65536 lies below it
        {0, 0, 0.005, 0, false, false},
        {20, -3, -1, 0, false, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.Fixed(kParamGlowTransparency, c.glow_transparency);
        p.Fixed(kParamGlowRadius, c.glow_radius);
        p.Fixed(kParamBlurriness, c.blurriness);
        const RenderSettings rs = p.Read();
        EXPECT_EQ(rs.glow_radius_full_px, c.radius);
        EXPECT_EQ(rs.glow_enabled, c.glow);
        EXPECT_EQ(rs.blur_enabled, c.blur);
    }
}

TEST(RenderSettingsFigure, PointsScaleBySizesByTheDownsampledFactor) {
    Params p;
    p.in.downsample_x = PF_RationalScale{1, 2};
    p.Point(kParamCenter, 100, 50);
    p.Point(kParamCalloutAnchor, 10.5, -3);
    p.Fixed(kParamHorizontalSize, 150);
    p.Fixed(kParamVerticalSize, 20);
    p.Fixed(kParamBoxRoundSize, 10);
    p.Fixed(kParamCalloutWidth, 4);
    p.Fixed(kParamStarInternalSize, 40);
    p.Angle(kParamRotation, 90);
    p.defs[kParamFigurePath].u.path_d.path_id = 3;
    // With a 1/2 horizontal downsample at high quality the axis factors are 4 and 8. Points scale
    // by ss_per_px: center (100, 50) gives (800, 400) and anchor (10.5, -3) gives (84, -24). Width
    // 150 takes the x factor (600), height 20 the y factor (160), and the round size and callout
    // width come out at 4 per unit.
    const RenderSettings rs = p.Read();
    EXPECT_EQ(rs.center_x_ss, 800);
    EXPECT_EQ(rs.center_y_ss, 400);
    EXPECT_EQ(rs.anchor_x_ss, 84);
    EXPECT_EQ(rs.anchor_y_ss, -24);
    EXPECT_EQ(rs.width_ss, 600);
    EXPECT_EQ(rs.height_ss, 160);
    EXPECT_EQ(rs.box_round_ss, 40);
    EXPECT_EQ(rs.callout_width_ss, 16);
    EXPECT_EQ(rs.star_internal_fraction, 40 * 0.005);
    // Node count, path id and the two corner flags pass through unscaled from the constructor's
    // defaults and the path_id set above.
    EXPECT_EQ(rs.star_nodes, 5);
    EXPECT_EQ(rs.rot_sin, std::sin(90 * 65536 * kFixedToRadians));
    EXPECT_EQ(rs.rot_cos, std::cos(90 * 65536 * kFixedToRadians));
    EXPECT_EQ(rs.mask_path_id, 3u);
    EXPECT_TRUE(rs.round_corners);
    EXPECT_FALSE(rs.cut_solid);
}

TEST(RenderSettingsTexture, ConditionsAndOutlineSubstitution) {
    struct Case {
        int32_t style;
        int32_t solid_fill, outline_fill, extrude_fill;
        double extrude;
        bool solid, outline, extrusion;
    };
    // A texture is needed only when its part is drawn and its fill item calls for one: in these
    // cases items 1 and 3 need none and item 10 does. Style 1 needs only the solid's, style 2 only
    // the outline's, and the extrusion's also needs a nonzero extrude distance.
    const Case cases[] = {
        {1, 10, 10, 10, 0, true, false, false},
        {2, 10, 10, 10, 0, false, true, false},
        {3, 10, 10, 10, 5, true, true, true},
        {5, 1, 10, 10, 5, false, true, true},
        {3, 3, 1, 10, 0, false, false, false},
        {0, 10, 10, 10, 0, false, false, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.Popup(kParamStyle, c.style);
        p.Popup(kParamSolidFill, c.solid_fill);
        p.Popup(kParamOutlineFill, c.outline_fill);
        p.Popup(kParamExtrudeFill, c.extrude_fill);
        p.Fixed(kParamExtrudeDistance, c.extrude);
        const RenderSettings rs = p.Read();
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        EXPECT_EQ(SolidTextureNeeded(rs), c.solid);
        EXPECT_EQ(OutlineTextureNeeded(rs), c.outline);
        EXPECT_EQ(ExtrusionTextureNeeded(rs), c.extrusion);
    }

    // Under "Outline" the solid fill becomes the outline fill; any other style leaves it alone.
    for (int32_t style : {2, 3}) {
        Params p;
        p.Popup(kParamStyle, style);
        p.Popup(kParamSolidFill, 3);
        p.Popup(kParamOutlineFill, 8);
        p.Angle(kParamOutlineFillDirection, 30);
        // Item 8, direction 30, transparency 50 and a distinct fourth color make type, direction,
        // alpha and that color's blue differ from the solid fill, so a substitution shows in each
        // of them.
        p.Fixed(kParamOutlineFillTransparency, 50);
        p.Color(kParamOutlineColor4, 0, 1, 2, 3);
        RenderSettings rs = p.Read();
        // Copies taken before the substitution, so the expected values are what the read-in
        // produced for each fill.
        const FillSettings solid = rs.solid, outline = rs.outline;
        ApplyOutlineSubstitution(&rs);
        const FillSettings& want = style == 2 ? outline : solid;
        EXPECT_EQ(rs.solid.type, want.type);
        EXPECT_EQ(rs.solid.alpha, want.alpha);
        EXPECT_EQ(rs.solid.dir_sin, want.dir_sin);
        EXPECT_EQ(rs.solid.dir_cos, want.dir_cos);
        EXPECT_EQ(rs.solid.texture_index, want.texture_index);
        EXPECT_EQ(rs.solid.color[3].blue, want.color[3].blue);
        EXPECT_EQ(rs.solid.color[3].alpha, want.color[3].alpha);
    }
}

} // namespace
} // namespace tessel
