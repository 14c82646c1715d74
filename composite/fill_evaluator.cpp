#include "composite/fill_evaluator.h"

#include <cstdint>

#include "composite/pixel_traits.h"
#include "core/convert.h"

namespace tessel {

// ---- constants ------------------------------------------------------------------------------------

// The gradient coordinates are shrunk about the box centre by this factor, so no gradient reaches its
// pure end colours inside the box.
constexpr double kGradientSpan = 0.65;

// ---- helpers --------------------------------------------------------------------------------------

namespace {

template <typename Pixel> auto ToChannel(int64_t v) { return ClampChannel<Pixel>(v); }

template <typename Pixel> Pixel FromDepthPixel(const DepthPixel& c) {
    Pixel p;
    p.alpha = ToChannel<Pixel>(c.alpha);
    p.red = ToChannel<Pixel>(c.red);
    p.green = ToChannel<Pixel>(c.green);
    p.blue = ToChannel<Pixel>(c.blue);
    return p;
}

// kColour false: only the opacity is mixed (the colour channels of the result are 0).
template <typename Pixel, bool kColour = true> inline Pixel Mix(double w1, double w2, Pixel p1, Pixel p2) {
    if (w2 <= 0) return p1;
    // The fractions are rounded before the products: two equal channels can mix to one less.
    const double sum = w1 + w2;
    const double f1 = w1 / sum;
    const double f2 = w2 / sum;
    Pixel r = {};
    r.alpha = ToChannel<Pixel>(TruncToInt32(p1.alpha * f1 + p2.alpha * f2));
    if constexpr (kColour) {
        r.red = ToChannel<Pixel>(TruncToInt32(p1.red * f1 + p2.red * f2));
        r.green = ToChannel<Pixel>(TruncToInt32(p1.green * f1 + p2.green * f2));
        r.blue = ToChannel<Pixel>(TruncToInt32(p1.blue * f1 + p2.blue * f2));
    }
    return r;
}

bool IsGradient(FillType type) {
    return type == kFillTwoColorLinear || type == kFillThreeColorLinear || type == kFillFourColorLinear ||
           type == kFillThreeColorCircle || type == kFillFourColorCircle;
}

// The linear gradients read only V, which is the same along a row when the direction is not turned.
bool IsLinear(FillType type) {
    return type == kFillTwoColorLinear || type == kFillThreeColorLinear || type == kFillFourColorLinear;
}

// The colour of a gradient at the turned coordinates (U, V); its opacity alone when kColour is false
// (the opacity of a mix depends on the opacities alone).
template <typename Pixel, bool kColour = true> inline Pixel Gradient(FillType type, double U, double V, const Pixel* c) {
    switch (type) {
    case kFillTwoColorLinear: return Mix<Pixel, kColour>(1 - V, V, c[0], c[1]);
    case kFillThreeColorLinear:
        return V > 0.5 ? Mix<Pixel, kColour>(1 - V, V - 0.5, c[1], c[2]) : Mix<Pixel, kColour>(0.5 - V, V, c[0], c[1]);
    case kFillFourColorLinear:
        if (V > 0.6) return Mix<Pixel, kColour>(1 - V, V - 0.6, c[2], c[3]);
        if (V > 0.4) return Mix<Pixel, kColour>(0.6 - V, V - 0.4, c[1], c[2]);
        return Mix<Pixel, kColour>(0.4 - V, V, c[0], c[1]);
    case kFillThreeColorCircle: {
        const Pixel bottom_blend = Mix<Pixel, kColour>(1 - U, U, c[1], c[2]);
        return Mix<Pixel, kColour>(1 - V, V, c[0], bottom_blend);
    }
    default: { // kFillFourColorCircle
        // Colour 2 lands top right and colour 3 bottom left; saved projects rely on this placement.
        const Pixel upper = Mix<Pixel, kColour>(1 - U, U, c[0], c[1]);
        const Pixel lower = Mix<Pixel, kColour>(1 - U, U, c[2], c[3]);
        return Mix<Pixel, kColour>(1 - V, V, upper, lower);
    }
    }
}

// The fill's colour t over colour 1 (`result` on entry): t's colour, the opacities multiplied.
template <typename Pixel> inline void Finish(Pixel t, Pixel* result) {
    result->red = t.red;
    result->green = t.green;
    result->blue = t.blue;
    const int64_t alpha = static_cast<int64_t>(result->alpha) * t.alpha / PixelTraits<Pixel>::kMax;
    result->alpha = ToChannel<Pixel>(alpha);
}

// The gradient coordinate of a column or a row within the box: clamped to it, scaled to 0..1 and
// shrunk about the centre.
inline double Centred(double p, double lo, double hi) {
    if (p < lo) p = lo;
    if (p > hi) p = hi;
    return ((p - lo) / (hi - lo) - 0.5) * kGradientSpan;
}

Err Sample(const Texture& t, const SampleArea& area, Pixel8* dst) {
    if (t.sampler.sample8 == nullptr) return kErrInvalidCallback;
    return t.sampler.sample8(t.sampler.context, area, dst);
}
Err Sample(const Texture& t, const SampleArea& area, Pixel16* dst) {
    if (t.sampler.sample16 == nullptr) return kErrInvalidCallback;
    return t.sampler.sample16(t.sampler.context, area, dst);
}

template <typename Pixel> const Pixel* Colors(const FillDescription& f);
template <> const Pixel8* Colors<Pixel8>(const FillDescription& f) { return f.color8; }
template <> const Pixel16* Colors<Pixel16>(const FillDescription& f) { return f.color16; }

template <typename Pixel>
void Evaluate(const FillDescription* fill, double x, double y, Pixel* result) {
    using Traits = PixelTraits<Pixel>;
    if (fill == nullptr || result == nullptr) return;
    const FillType type = fill->type;
    switch (type) {
    case kFillTwoColorLinear:
    case kFillThreeColorLinear:
    case kFillFourColorLinear:
    case kFillThreeColorCircle:
    case kFillFourColorCircle: break;
    case kFillTexture:
        if (fill->texture == nullptr || !TextureUsable(&fill->texture->image, Traits::kDeep)) return;
        break;
    case kFillOneColor:
    case kFillDivider2:
    case kFillDivider6:
    case kFillDivider9:
    default: return; // one colour, separators and unknown items keep colour 1
    }
    const double left = fill->left, right = fill->right, top = fill->top, bottom = fill->bottom;
    // Written as "not greater" so that a box with a NaN edge counts as having no extent.
    if (!(right > left) || !(bottom > top)) return;

    const double a = Centred(x, left, right);
    const double b = Centred(y, top, bottom);
    const double sn = fill->dir_sin, cs = fill->dir_cos;
    double U, V;
    if (sn == 0.0) {
        U = a + 0.5;
        V = b + 0.5;
    } else {
        U = a * cs - b * sn + 0.5;
        V = a * sn + b * cs + 0.5;
    }

    Pixel t;
    if (type != kFillTexture) {
        t = Gradient<Pixel>(type, U, V, Colors<Pixel>(*fill));
    } else { // the texture stretched over the reference box
        const double wt = fill->texture->image.width_px, ht = fill->texture->image.height_px;
        const double xr = wt / (right - left) * 0.5;
        const double yr = ht / (bottom - top) * 0.5;
        // A large texture on a small box overflows 16.16: the values saturate.
        SampleArea area;
        area.x_radius_fx = RoundHalfAwayToInt32(xr * kFixedOne);
        area.y_radius_fx = RoundHalfAwayToInt32(yr * kFixedOne);
        area.area_fx = RoundHalfAwayToInt32(4 * xr * yr * kFixedOne);
        area.x_fx = RoundHalfAwayToInt32(wt * U * kFixedOne);
        area.y_fx = RoundHalfAwayToInt32(ht * V * kFixedOne);
        Pixel sampled = *result;
        // A failed lookup leaves colour 1 rather than whatever the host half-wrote.
        if (Sample(*fill->texture, area, &sampled) != kErrNone) return;
        t = sampled;
    }
    Finish(t, result);
}

// Evaluate along pixels x0 .. x0 + n - 1 of row y, where need[i] > 0. A gradient computes its row
// coordinate once; a linear one whose direction is not turned has one colour along the whole row and
// mixes it once. The numbers are those of Evaluate at every pixel: the same operations in the same
// order, only computed fewer times.
// kColour false: only the opacities of out are those of Evaluate (gradients mix no colour).
template <typename Pixel, bool kColour>
void EvaluateRow(const FillDescription* fill, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel* out) {
    const Pixel colour1 = Colors<Pixel>(*fill)[0];
    const FillType type = fill->type;
    const double left = fill->left, right = fill->right, top = fill->top, bottom = fill->bottom;
    if (type == kFillOneColor) {
        for (int32_t i = 0; i < n; ++i)
            if (need[i] != 0) out[i] = colour1;
        return;
    }
    if (!IsGradient(type) || !(right > left) || !(bottom > top)) {
        // Textures are sampled pixel by pixel; the other items keep colour 1.
        for (int32_t i = 0; i < n; ++i) {
            if (need[i] == 0) continue;
            out[i] = colour1;
            Evaluate<Pixel>(fill, static_cast<double>(x0 + i), static_cast<double>(y), &out[i]);
        }
        return;
    }
    const Pixel* c = Colors<Pixel>(*fill);
    const double b = Centred(static_cast<double>(y), top, bottom);
    const double sn = fill->dir_sin, cs = fill->dir_cos;
    if (sn == 0.0 && IsLinear(type)) {
        Pixel row = colour1;
        Finish(Gradient<Pixel, kColour>(type, 0.0, b + 0.5, c), &row);
        for (int32_t i = 0; i < n; ++i)
            if (need[i] != 0) out[i] = row;
        return;
    }
    const double b_sn = b * sn, b_cs = b * cs;
    for (int32_t i = 0; i < n; ++i) {
        if (need[i] == 0) continue;
        const double a = Centred(static_cast<double>(x0 + i), left, right);
        double U, V;
        if (sn == 0.0) {
            U = a + 0.5;
            V = b + 0.5;
        } else {
            U = a * cs - b_sn + 0.5;
            V = a * sn + b_cs + 0.5;
        }
        out[i] = colour1;
        Finish(Gradient<Pixel, kColour>(type, U, V, c), &out[i]);
    }
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

bool TextureUsable(const ImageView* texture, bool deep) {
    if (texture == nullptr || texture->pixels == nullptr) return false;
    if (texture->width_px <= 0 || texture->height_px <= 0) return false;
    return (texture->depth_bits == 16) == deep;
}

FillDescription MakeFillDescription(const FillSettings& fs, bool deep, double top, double left, double right,
                                    double bottom, const Texture* texture) {
    FillDescription d;
    d.type = fs.type;
    for (int i = 0; i < 4; ++i) {
        if (deep) d.color16[i] = FromDepthPixel<Pixel16>(fs.color[i]);
        else d.color8[i] = FromDepthPixel<Pixel8>(fs.color[i]);
    }
    d.dir_sin = fs.dir_sin;
    d.dir_cos = fs.dir_cos;
    d.top = top;
    d.left = left;
    d.right = right;
    d.bottom = bottom;
    d.texture = texture != nullptr && TextureUsable(&texture->image, deep) ? texture : nullptr;
    return d;
}

Pixel8 MixPixels8(double w1, double w2, Pixel8 p1, Pixel8 p2) { return Mix<Pixel8>(w1, w2, p1, p2); }

Pixel16 MixPixels16(double w1, double w2, Pixel16 p1, Pixel16 p2) {
    return Mix<Pixel16>(w1, w2, p1, p2);
}

void EvaluateFill8(const FillDescription* fill, double x, double y, Pixel8* result) {
    Evaluate<Pixel8>(fill, x, y, result);
}

void EvaluateFill16(const FillDescription* fill, double x, double y, Pixel16* result) {
    Evaluate<Pixel16>(fill, x, y, result);
}

void EvaluateFillRow8(const FillDescription* fill, int32_t x0, int32_t y, int32_t n,
                      const uint8_t* need, Pixel8* out, bool opacity_only) {
    if (fill == nullptr || need == nullptr || out == nullptr) return;
    if (opacity_only) EvaluateRow<Pixel8, false>(fill, x0, y, n, need, out);
    else EvaluateRow<Pixel8, true>(fill, x0, y, n, need, out);
}

void EvaluateFillRow16(const FillDescription* fill, int32_t x0, int32_t y, int32_t n,
                       const uint8_t* need, Pixel16* out, bool opacity_only) {
    if (fill == nullptr || need == nullptr || out == nullptr) return;
    if (opacity_only) EvaluateRow<Pixel16, false>(fill, x0, y, n, need, out);
    else EvaluateRow<Pixel16, true>(fill, x0, y, n, need, out);
}

} // namespace tessel
