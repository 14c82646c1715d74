#include "composite/fill_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 256-bit lanes for the turned linear gradients, chosen at run time where the CPU has AVX2 (GCC and
// clang on x86 build such a function beside the baseline code).
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_FILL_AVX2 1
#include <immintrin.h>
#else
#define TESSEL_FILL_AVX2 0
#endif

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

#if defined(__SSE2__)
// Four pixels' channels (whole numbers from 0 to MAX in 32-bit lanes) from i on, and the lanes whose
// need is 0 (all ones there: those pixels keep what the output held).
struct ChannelLanes {
    __m128i alpha, red, green, blue, skip;
};

inline ChannelLanes LoadChannelLanes(const int32_t* red, const int32_t* green, const int32_t* blue,
                                     const uint32_t* alpha, const uint8_t* need, int32_t i) {
    const __m128i zero = _mm_setzero_si128();
    uint32_t need4;
    std::memcpy(&need4, need + i, 4);
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i)),
            _mm_cmpeq_epi32(
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(need4)), zero), zero),
                zero)};
}

// Stores px over *o where skip is clear, keeping the old value where it is set (`none`: no lane is
// set, so px is stored whole without reading *o).
inline void StoreUnskipped(__m128i* o, __m128i px, __m128i skip, bool none) {
    if (none) {
        _mm_storeu_si128(o, px);
        return;
    }
    _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(skip, _mm_loadu_si128(o)), _mm_andnot_si128(skip, px)));
}

// Pixels from their channels, four at a time, written where need[i] is above 0 (the others keep what
// out held); returns how many pixels it went over (a multiple of four, the rest is left to the caller).
inline int32_t PackPixels(const int32_t* red, const int32_t* green, const int32_t* blue, const uint32_t* alpha,
                          const uint8_t* need, int32_t n, Pixel8* out) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const ChannelLanes c = LoadChannelLanes(red, green, blue, alpha, need, i);
        // Bytes alpha, red, green, blue in memory order.
        const __m128i px = _mm_or_si128(_mm_or_si128(c.alpha, _mm_slli_epi32(c.red, 8)),
                                        _mm_or_si128(_mm_slli_epi32(c.green, 16), _mm_slli_epi32(c.blue, 24)));
        StoreUnskipped(reinterpret_cast<__m128i*>(out + i), px, c.skip, _mm_movemask_epi8(c.skip) == 0);
    }
    return i;
}

inline int32_t PackPixels(const int32_t* red, const int32_t* green, const int32_t* blue, const uint32_t* alpha,
                          const uint8_t* need, int32_t n, Pixel16* out) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const ChannelLanes c = LoadChannelLanes(red, green, blue, alpha, need, i);
        // 16-bit lanes alpha, red, green, blue in memory order, two pixels to a register.
        const __m128i ar = _mm_or_si128(c.alpha, _mm_slli_epi32(c.red, 16));
        const __m128i gb = _mm_or_si128(c.green, _mm_slli_epi32(c.blue, 16));
        __m128i* o = reinterpret_cast<__m128i*>(out + i);
        const bool none = _mm_movemask_epi8(c.skip) == 0;
        StoreUnskipped(o, _mm_unpacklo_epi32(ar, gb), _mm_unpacklo_epi32(c.skip, c.skip), none);
        StoreUnskipped(o + 1, _mm_unpackhi_epi32(ar, gb), _mm_unpackhi_epi32(c.skip, c.skip), none);
    }
    return i;
}
#endif

#if TESSEL_FILL_AVX2
// A run of one segment of a turned linear gradient mixed four pixels at a time in 256-bit lanes: what
// the SSE2 loop in LinearRow does two at a time, by the same operations on each lane (IEEE
// arithmetic, no fused multiply-adds: the function is built for AVX2 alone, without FMA), so the
// numbers are the same. Pixels r0 .. r1 - 1 of V; their w2 into second, each channel k's value into
// value + k * stride; returns the first pixel it left (r0 plus a multiple of four).
__attribute__((target("avx2"))) int32_t MixRunAvx2(const double* V, int32_t r0, int32_t r1, double t, double l,
                                                  const double* u1, const double* u2, int32_t channels, double max,
                                                  double* second, int32_t* value, int32_t stride) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), top_value = _mm256_set1_pd(max);
    const __m256d t4 = _mm256_set1_pd(t), l4 = _mm256_set1_pd(l);
    int32_t i = r0;
    for (; i + 4 <= r1; i += 4) {
        const __m256d v4 = _mm256_loadu_pd(V + i);
        const __m256d w1 = _mm256_sub_pd(t4, v4), w2 = _mm256_sub_pd(v4, l4);
        _mm256_storeu_pd(second + i, w2);
        const __m256d sum = _mm256_add_pd(w1, w2);
        const __m256d whole = _mm256_cmp_pd(w2, zero, _CMP_LE_OQ);
        const __m256d g1 = _mm256_or_pd(_mm256_and_pd(whole, one), _mm256_andnot_pd(whole, _mm256_div_pd(w1, sum)));
        const __m256d g2 = _mm256_andnot_pd(whole, _mm256_div_pd(w2, sum));
        for (int32_t k = 0; k < channels; ++k) {
            const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(u1[k]), g1),
                                            _mm256_mul_pd(_mm256_set1_pd(u2[k]), g2));
            const __m256d clamped = _mm256_min_pd(_mm256_max_pd(v, zero), top_value);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(value + k * stride + i), _mm256_cvttpd_epi32(clamped));
        }
    }
    return i;
}

// Eight pixels' channels from pixel i on, and all ones in the lanes of pixels whose need is 0.
struct PackLanes {
    __m256i a, r, g, b, skip;
};

__attribute__((target("avx2"), always_inline)) inline PackLanes LoadPackLanes(const int32_t* red, const int32_t* green,
                                                                               const int32_t* blue, const uint32_t* alpha,
                                                                               const uint8_t* need, int32_t i) {
    PackLanes l;
    l.a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + i));
    l.r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + i));
    l.g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + i));
    l.b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i));
    int64_t need8;
    std::memcpy(&need8, need + i, 8);
    l.skip = _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(need8)), _mm256_setzero_si256());
    return l;
}

// PackPixels eight pixels at a time in 256-bit lanes (the same pixels); returns how many it went over.
// The channels' 32-bit lanes hold whole numbers from 0 to MAX.
__attribute__((target("avx2"))) int32_t PackPixelsAvx2(const int32_t* red, const int32_t* green, const int32_t* blue,
                                                       const uint32_t* alpha, const uint8_t* need, int32_t n,
                                                       Pixel8* out) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const PackLanes l = LoadPackLanes(red, green, blue, alpha, need, i);
        const __m256i a = l.a, r = l.r, g = l.g, b = l.b, skip = l.skip;
        const __m256i px = _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(r, 8)),
                                           _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24)));
        __m256i* o = reinterpret_cast<__m256i*>(out + i);
        if (_mm256_testz_si256(skip, skip)) _mm256_storeu_si256(o, px);
        else _mm256_storeu_si256(o, _mm256_blendv_epi8(px, _mm256_loadu_si256(o), skip));
    }
    return i;
}

__attribute__((target("avx2"))) int32_t PackPixelsAvx2(const int32_t* red, const int32_t* green, const int32_t* blue,
                                                       const uint32_t* alpha, const uint8_t* need, int32_t n,
                                                       Pixel16* out) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const PackLanes l = LoadPackLanes(red, green, blue, alpha, need, i);
        const __m256i a = l.a, r = l.r, g = l.g, b = l.b, skip = l.skip;
        // 16-bit lanes alpha, red, green, blue in memory order; the unpacks work within each 128-bit
        // half (pixels 0, 1, 4, 5 and 2, 3, 6, 7), the permutes put the pixels back in order.
        const __m256i ar = _mm256_or_si256(a, _mm256_slli_epi32(r, 16));
        const __m256i gb = _mm256_or_si256(g, _mm256_slli_epi32(b, 16));
        const __m256i lo = _mm256_unpacklo_epi32(ar, gb), hi = _mm256_unpackhi_epi32(ar, gb);
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
        __m256i* o = reinterpret_cast<__m256i*>(out + i);
        if (_mm256_testz_si256(skip, skip)) {
            _mm256_storeu_si256(o, first);
            _mm256_storeu_si256(o + 1, second);
            continue;
        }
        const __m256i skip_lo = _mm256_unpacklo_epi32(skip, skip), skip_hi = _mm256_unpackhi_epi32(skip, skip);
        _mm256_storeu_si256(o, _mm256_blendv_epi8(first, _mm256_loadu_si256(o),
                                                  _mm256_permute2x128_si256(skip_lo, skip_hi, 0x20)));
        _mm256_storeu_si256(o + 1, _mm256_blendv_epi8(second, _mm256_loadu_si256(o + 1),
                                                      _mm256_permute2x128_si256(skip_lo, skip_hi, 0x31)));
    }
    return i;
}

// V = a_sin + b_cs + 0.5 for four pixels at a time, the same two additions in the same order; returns
// the pixels done (a multiple of four).
__attribute__((target("avx2"))) int32_t RowCoordinatesAvx2(const double* a_sin, double b_cs, int32_t m, double* V) {
    const __m256d row = _mm256_set1_pd(b_cs), half = _mm256_set1_pd(0.5);
    int32_t i = 0;
    for (; i + 4 <= m; i += 4)
        _mm256_storeu_pd(V + i, _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(a_sin + i), row), half));
    return i;
}

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

// The segment of a linear gradient V lies in: 0 above cut_hi, 1 above cut_mid, else 2 (NaN too).
inline int32_t SegmentOf(double v, double cut_hi, double cut_mid) { return v > cut_hi ? 0 : (v > cut_mid ? 1 : 2); }

// The end of the run of pixels from i on (at most m) that lie in segment j: the first whose SegmentOf
// is not j. Eight at a time by the same comparisons (NaN is above neither cut, so it lies in segment
// 2), then one at a time.
inline int32_t SegmentRunEnd(const double* V, int32_t i, int32_t m, int32_t j, double cut_hi, double cut_mid) {
#if defined(__SSE2__)
    // A pixel lies in segment j when its comparisons with the cuts are those j asks for: none differs.
    const __m128d hi = _mm_set1_pd(cut_hi), mid = _mm_set1_pd(cut_mid);
    const __m128d want_hi = _mm_castsi128_pd(_mm_set1_epi32(j == 0 ? -1 : 0));
    const __m128d want_mid = _mm_castsi128_pd(_mm_set1_epi32(j == 2 ? 0 : -1));
    const auto differs = [&](__m128d v) {
        return _mm_or_pd(_mm_xor_pd(_mm_cmpgt_pd(v, hi), want_hi), _mm_xor_pd(_mm_cmpgt_pd(v, mid), want_mid));
    };
    for (; i + 8 <= m; i += 8) {
        const __m128d d = _mm_or_pd(_mm_or_pd(differs(_mm_loadu_pd(V + i)), differs(_mm_loadu_pd(V + i + 2))),
                                    _mm_or_pd(differs(_mm_loadu_pd(V + i + 4)), differs(_mm_loadu_pd(V + i + 6))));
        if (_mm_movemask_pd(d) != 0) break;
    }
#endif
    while (i < m && SegmentOf(V[i], cut_hi, cut_mid) == j) ++i;
    return i;
}

// A turned linear gradient along pixels x0 .. x0 + n - 1 of a row, in blocks: each block's gradient
// coordinates, then each pixel's segment weights and channels. Straight loops over arrays of doubles
// with selects instead of branches, which the compiler turns into vector code; every number is the one
// Gradient and Mix compute for the pixel, by the same operations in the same order.
// The opacity-only variant mixes the opacity alone (its colour channels are those Gradient<Pixel,
// false> leaves: 0, or the first colour's where Mix returns it whole).
// a_sin, when given, holds each pixel's column term (a * sin, as MakeFillColumns makes it).
// wide: mix in 256-bit lanes (the caller has checked that the CPU has them).
template <typename Pixel, bool kColour>
void LinearRow(const FillDescription* fill, double b_cs, int32_t x0, int32_t n, const uint8_t* need, Pixel* out,
               const double* a_sin, bool wide) {
    constexpr int32_t kBlock = 64;
    constexpr double kMax = PixelTraits<Pixel>::kMax;
    using Channel = typename PixelTraits<Pixel>::Channel;
    const Pixel* c = Colors<Pixel>(*fill);
    const FillType type = fill->type;
    const double left = fill->left, right = fill->right, sn = fill->dir_sin;
    // Up to three segments, chosen by V: above cut_hi the first, above cut_mid the second, else the
    // third. Segment j mixes colours p1[j] and p2[j] with the weights (top[j] - V, V - low[j]).
    double top[3], low[3], cut_hi = 2.0, cut_mid = 2.0;
    Pixel p1[3], p2[3];
    auto set = [&](int j, double t, double l, Pixel a, Pixel b) {
        top[j] = t;
        low[j] = l;
        p1[j] = a;
        p2[j] = b;
    };
    switch (type) {
    case kFillTwoColorLinear:
        for (int j = 0; j < 3; ++j) set(j, 1, 0, c[0], c[1]);
        break;
    case kFillThreeColorLinear:
        set(0, 1, 0.5, c[1], c[2]);
        set(1, 1, 0.5, c[1], c[2]);
        set(2, 0.5, 0, c[0], c[1]);
        cut_mid = 0.5;
        break;
    default: // kFillFourColorLinear
        set(0, 1, 0.6, c[2], c[3]);
        set(1, 0.6, 0.4, c[1], c[2]);
        set(2, 0.4, 0, c[0], c[1]);
        cut_hi = 0.6;
        cut_mid = 0.4;
        break;
    }
    constexpr int kChannels = kColour ? 4 : 1;
    double c1[4][3], c2[4][3];
    for (int j = 0; j < 3; ++j) {
        const Pixel q1 = p1[j], q2 = p2[j];
        const double v1[4] = {double(q1.alpha), double(q1.red), double(q1.green), double(q1.blue)};
        const double v2[4] = {double(q2.alpha), double(q2.red), double(q2.green), double(q2.blue)};
        for (int k = 0; k < 4; ++k) {
            c1[k][j] = v1[k];
            c2[k][j] = v2[k];
        }
    }

    alignas(16) double V[kBlock], second[kBlock];
    alignas(16) int32_t seg[kBlock], value[4][kBlock];
    for (int32_t b0 = 0; b0 < n; b0 += kBlock) {
        const int32_t m = n - b0 < kBlock ? n - b0 : kBlock;
        if (a_sin != nullptr) {
            int32_t i = 0;
#if TESSEL_FILL_AVX2
            if (wide) i = RowCoordinatesAvx2(a_sin + b0, b_cs, m, V);
#endif
            for (; i < m; ++i) V[i] = a_sin[b0 + i] + b_cs + 0.5;
        } else {
            for (int32_t i = 0; i < m; ++i) {
                double p = static_cast<double>(x0 + b0 + i);
                // Centred: clamped to the box, scaled to 0..1 and shrunk about the centre.
                p = p < left ? left : p;
                p = p > right ? right : p;
                const double a = ((p - left) / (right - left) - 0.5) * kGradientSpan;
                V[i] = a * sn + b_cs + 0.5;
            }
        }
        // Runs of pixels in one segment, each mixed with its segment's colours as constants. V moves
        // one way along a row: each step that makes it from the column (clamp, subtract, divide and
        // multiply by constants, add the row's terms) is a correctly rounded operation with one
        // varying operand, which keeps the order of its operands; so the segments do too, there are
        // at most three runs, and a block whose last pixel lies in the segment of a run's first is
        // that run to its end. NaN, which only infinite terms give, counts as segment 2 and fills a
        // block or one end of it next to infinities, whose segments are 0 or 2: the rule still
        // holds. The opacity-only variant keeps each pixel's segment for its colour below.
        const int32_t last_segment = SegmentOf(V[m - 1], cut_hi, cut_mid);
        for (int32_t r0 = 0; r0 < m;) {
            const int32_t j = SegmentOf(V[r0], cut_hi, cut_mid);
            const int32_t r1 = j == last_segment ? m : SegmentRunEnd(V, r0 + 1, m, j, cut_hi, cut_mid);
            if constexpr (!kColour) std::fill(seg + r0, seg + r1, j);
            const double t = top[j], l = low[j];
            int32_t i = r0;
#if TESSEL_FILL_AVX2
            if (wide) {
                double u1[4], u2[4];
                for (int k = 0; k < kChannels; ++k) u1[k] = c1[k][j], u2[k] = c2[k][j];
                i = MixRunAvx2(V, r0, r1, t, l, u1, u2, kChannels, kMax, second, value[0], kBlock);
            }
#else
            (void)wide;
#endif
#if defined(__SSE2__)
            // Two pixels at a time: the weights, then the channels. max(v, 0) is v > 0 ? v : 0 (NaN
            // gives 0) and min(x, MAX) is x < MAX ? x : MAX: the clamp below, one instruction each.
            const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), top_value = _mm_set1_pd(kMax);
            const __m128d t2 = _mm_set1_pd(t), l2 = _mm_set1_pd(l);
            for (; i + 2 <= r1; i += 2) {
                const __m128d v2 = _mm_loadu_pd(V + i);
                const __m128d w1 = _mm_sub_pd(t2, v2), w2 = _mm_sub_pd(v2, l2);
                _mm_storeu_pd(second + i, w2);
                const __m128d sum = _mm_add_pd(w1, w2);
                const __m128d whole = _mm_cmple_pd(w2, zero);
                const __m128d g1 = _mm_or_pd(_mm_and_pd(whole, one), _mm_andnot_pd(whole, _mm_div_pd(w1, sum)));
                const __m128d g2 = _mm_andnot_pd(whole, _mm_div_pd(w2, sum));
                for (int k = 0; k < kChannels; ++k) {
                    const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c1[k][j]), g1),
                                                 _mm_mul_pd(_mm_set1_pd(c2[k][j]), g2));
                    const __m128d clamped = _mm_min_pd(_mm_max_pd(v, zero), top_value);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(value[k] + i), _mm_cvttpd_epi32(clamped));
                }
            }
#endif
            for (; i < r1; ++i) {
                const double w1 = t - V[i], w2 = V[i] - l;
                second[i] = w2;
                const double sum = w1 + w2;
                // Where Mix returns its first colour whole the fractions become 1 and 0: u1 * 1 + u2 * 0
                // is u1 exactly (channels are whole numbers from 0 to MAX), which the clamp and the
                // truncation leave as it is.
                const bool whole = w2 <= 0;
                const double q1 = w1 / sum, q2 = w2 / sum;
                const double g1 = whole ? 1.0 : q1, g2 = whole ? 0.0 : q2;
                for (int k = 0; k < kChannels; ++k) {
                    const double v = c1[k][j] * g1 + c2[k][j] * g2;
                    // ClampChannel(TruncToInt32(v)): below 1 (and NaN) gives 0, at or above MAX gives MAX.
                    const double clamped = v > 0 ? (v < kMax ? v : kMax) : 0.0;
                    value[k][i] = static_cast<int32_t>(clamped);
                }
            }
            r0 = r1;
        }
        // The opacity: colour 1's times the mixed one over MAX, both channels of at most 16 bits, so the
        // product fits 32 unsigned bits.
        // With colour 1 opaque that is the mixed opacity itself (at most MAX: MAX * v / MAX is v).
        const uint32_t alpha1 = c[0].alpha;
        alignas(16) uint32_t opacity[kBlock];
        const uint32_t* alpha = opacity;
        if (alpha1 == static_cast<uint32_t>(kMax)) {
            alpha = reinterpret_cast<const uint32_t*>(value[0]);
        } else {
            for (int32_t i = 0; i < m; ++i) {
                const uint32_t a = alpha1 * static_cast<uint32_t>(value[0][i]) / static_cast<uint32_t>(kMax);
                opacity[i] = a < static_cast<uint32_t>(kMax) ? a : static_cast<uint32_t>(kMax);
            }
        }
        int32_t i = 0;
#if defined(__SSE2__)
        if constexpr (kColour) {
#if TESSEL_FILL_AVX2
            if (wide) i = PackPixelsAvx2(value[1], value[2], value[3], alpha, need + b0, m, out + b0);
#endif
            i += PackPixels(value[1] + i, value[2] + i, value[3] + i, alpha + i, need + b0 + i, m - i, out + b0 + i);
        }
#endif
        for (; i < m; ++i) {
            if (need[b0 + i] == 0) continue;
            Pixel& o = out[b0 + i];
            if constexpr (kColour) {
                o.red = static_cast<Channel>(value[1][i]);
                o.green = static_cast<Channel>(value[2][i]);
                o.blue = static_cast<Channel>(value[3][i]);
            } else {
                const Pixel first = p1[seg[i]];
                const bool whole = second[i] <= 0;
                o.red = whole ? first.red : Channel{0};
                o.green = whole ? first.green : Channel{0};
                o.blue = whole ? first.blue : Channel{0};
            }
            o.alpha = static_cast<Channel>(alpha[i]);
        }
    }
}

// Evaluate along pixels x0 .. x0 + n - 1 of row y, where need[i] > 0. A gradient computes its row
// coordinate once; a linear one whose direction is not turned has one colour along the whole row and
// mixes it once. The numbers are those of Evaluate at every pixel: the same operations in the same
// order, only computed fewer times.
// kColour false: only the opacities of out are those of Evaluate (gradients mix no colour).
template <typename Pixel, bool kColour>
void EvaluateRow(const FillDescription* fill, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel* out,
                 const FillColumns* columns, bool wide) {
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
    if (IsLinear(type)) {
        // Only the span between the first and the last pixel needed is mixed.
        int32_t lo = 0, hi = n;
        const auto zero8 = [need](int32_t at) {
            uint64_t v;
            std::memcpy(&v, need + at, 8);
            return v == 0;
        };
        while (lo + 8 <= hi && zero8(lo)) lo += 8;
        while (lo < hi && need[lo] == 0) ++lo;
        while (hi - 8 >= lo && zero8(hi - 8)) hi -= 8;
        while (hi > lo && need[hi - 1] == 0) --hi;
        if (lo >= hi) return;
        const double* a_sin = nullptr;
        if (columns != nullptr && columns->fill == fill && columns->n > 0 && x0 + lo >= columns->x0 && x0 + hi <= columns->x0 + columns->n)
            a_sin = columns->a_sin + (x0 + lo - columns->x0);
        LinearRow<Pixel, kColour>(fill, b_cs, x0 + lo, hi - lo, need + lo, out + lo, a_sin, wide);
        return;
    }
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

void MakeFillColumns(const FillDescription& fill, int32_t x0, int32_t n, FillColumns* columns) {
    columns->fill = &fill;
    columns->x0 = x0;
    columns->n = 0;
    const double left = fill.left, right = fill.right, sn = fill.dir_sin;
    if (!IsLinear(fill.type) || sn == 0.0 || !(right > left) || !(fill.bottom > fill.top)) return;
    if (n < 0 || n > FillColumns::kMaxColumns) return;
    // LinearRow's own terms, by the same operations.
    for (int32_t i = 0; i < n; ++i) {
        double p = static_cast<double>(x0 + i);
        p = p < left ? left : p;
        p = p > right ? right : p;
        const double a = ((p - left) / (right - left) - 0.5) * kGradientSpan;
        columns->a_sin[i] = a * sn;
    }
    columns->n = n;
}

bool FillIsConstant(const FillDescription& fill, bool deep) {
    // The cases in which Evaluate returns before touching its result.
    if (fill.type == kFillTexture) {
        if (fill.texture == nullptr || !TextureUsable(&fill.texture->image, deep)) return true;
    } else if (!IsGradient(fill.type)) {
        return true;
    }
    return !(fill.right > fill.left) || !(fill.bottom > fill.top);
}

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

bool FillLanesAvailable(FillLanes lanes) {
    switch (lanes) {
    case FillLanes::kAuto:
    case FillLanes::kSse2: return true;
    case FillLanes::kAvx2:
#if TESSEL_FILL_AVX2
        return CpuHasAvx2();
#else
        return false;
#endif
    }
    return false;
}

namespace {
// Whether to mix in 256-bit lanes.
bool Wide(FillLanes lanes) {
    return (lanes == FillLanes::kAuto || lanes == FillLanes::kAvx2) && FillLanesAvailable(FillLanes::kAvx2);
}
} // namespace

void EvaluateFillRow8(const FillDescription* fill, int32_t x0, int32_t y, int32_t n,
                      const uint8_t* need, Pixel8* out, bool opacity_only, const FillColumns* columns,
                      FillLanes lanes) {
    if (fill == nullptr || need == nullptr || out == nullptr) return;
    if (opacity_only) EvaluateRow<Pixel8, false>(fill, x0, y, n, need, out, columns, Wide(lanes));
    else EvaluateRow<Pixel8, true>(fill, x0, y, n, need, out, columns, Wide(lanes));
}

void EvaluateFillRow16(const FillDescription* fill, int32_t x0, int32_t y, int32_t n,
                       const uint8_t* need, Pixel16* out, bool opacity_only, const FillColumns* columns,
                       FillLanes lanes) {
    if (fill == nullptr || need == nullptr || out == nullptr) return;
    if (opacity_only) EvaluateRow<Pixel16, false>(fill, x0, y, n, need, out, columns, Wide(lanes));
    else EvaluateRow<Pixel16, true>(fill, x0, y, n, need, out, columns, Wide(lanes));
}

} // namespace tessel
