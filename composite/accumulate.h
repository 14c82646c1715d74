// AccumulatePixel written once for both depths and inlined into the compositor's loops: alphas add up
// to MAX, colours are the alpha-weighted mean of source and destination, all in integers.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A 256-bit AccumulateRow beside the baseline where the compiler can target AVX2 and the program can ask
// the processor (the caller asks: AccumulateAvx2Available).
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_ACCUMULATE_AVX2 1
#include <immintrin.h>
#else
#define TESSEL_ACCUMULATE_AVX2 0
#endif

#include "composite/pixel_traits.h"

namespace tessel {

template <typename Pixel> inline void AccumulateInto(Pixel* dst, Pixel src) {
    constexpr uint32_t kMax = PixelTraits<Pixel>::kMax;
    // Channels above MAX (possible only in 16-bit pixels) count as MAX, so every product below stays
    // within 32 bits: P.c * P.alpha + D.c * w <= MAX * a <= 2^30.
    auto in = [](uint32_t c) { return c > kMax ? kMax : c; };
    const uint32_t pa = in(src.alpha);
    if (pa == 0) return;
    const uint32_t pr = in(src.red), pg = in(src.green), pb = in(src.blue);
    const uint32_t da = in(dst->alpha);
    using Channel = typename PixelTraits<Pixel>::Channel;
    if (da == 0) {
        // Nothing to weigh against: (P.c * P.alpha) / P.alpha is P.c.
        *dst = Pixel{static_cast<Channel>(pa), static_cast<Channel>(pr), static_cast<Channel>(pg),
                     static_cast<Channel>(pb)};
        return;
    }
    const uint32_t a = da + pa < kMax ? da + pa : kMax;
    // The destination's colour keeps the weight left under the cap: its alpha unless the sum was capped.
    const uint32_t w = a - pa;
    const uint32_t dr = in(dst->red), dg = in(dst->green), db = in(dst->blue);
    if (a == kMax) {
        // The common opaque case divides by a constant.
        dst->red = static_cast<Channel>((pr * pa + dr * w) / kMax);
        dst->green = static_cast<Channel>((pg * pa + dg * w) / kMax);
        dst->blue = static_cast<Channel>((pb * pa + db * w) / kMax);
    } else {
        dst->red = static_cast<Channel>((pr * pa + dr * w) / a);
        dst->green = static_cast<Channel>((pg * pa + dg * w) / a);
        dst->blue = static_cast<Channel>((pb * pa + db * w) / a);
    }
    dst->alpha = static_cast<Channel>(a);
}

// AccumulateInto(dst + i, src[i]) for i in [0, n). A source pixel of opacity 0 leaves its destination
// as it is, so a row may carry gaps as transparent pixels.
//
// With SSE2 a group of pixels (four at 8 bits, two at 16) is merged at once when each of its pixels
// falls in one of the three cases that need no division by a varying opacity: a transparent source
// (the destination stays), a transparent destination (the source, its channels capped at MAX, is
// laid down) or a sum of opacities reaching MAX (each channel is (P.c * P.alpha + D.c * (MAX -
// P.alpha)) / MAX and the opacity MAX). A group with any other pixel is merged one pixel at a time.
template <typename Pixel> inline void AccumulateRow(Pixel* dst, const Pixel* src, int64_t n);

namespace accumulate_detail {

#if defined(__SSE2__)
// Each pixel's first 16-bit lane copied into its four lanes (two pixels of four 16-bit lanes).
inline __m128i FirstLaneOfEach(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
}

// a where the mask is set, b elsewhere.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Two 8-bit pixels widened to 16-bit lanes: the merged channels where the opacities sum to MAX or
// more. The alpha lane's result is not used.
inline __m128i MergeCapped8(__m128i s, __m128i d) {
    const __m128i pa = FirstLaneOfEach(s);
    const __m128i w = _mm_sub_epi16(_mm_set1_epi16(255), pa);
    // P.c * P.alpha + D.c * (255 - P.alpha) <= 255 * 255 = 65025: fits a 16-bit lane.
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, pa), _mm_mullo_epi16(d, w));
    // floor(x / 255) = (x + 1 + (x >> 8)) >> 8 for 0 <= x <= 65025 (checked for every x by the tests);
    // the sum stays below 65281, inside the lane.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Two 16-bit pixels, channels already capped at 32768: (P.c * P.alpha + D.c * (32768 - P.alpha)) >> 15
// in 32-bit lanes (at most 32768 * 32768 = 2^30), packed back into 16-bit lanes.
inline __m128i MergeCapped16(__m128i s, __m128i d) {
    const __m128i pa = FirstLaneOfEach(s);
    const __m128i w = _mm_sub_epi16(_mm_set1_epi16(static_cast<int16_t>(0x8000)), pa); // 32768 - pa, unsigned
    const __m128i sp_lo = _mm_mullo_epi16(s, pa), sp_hi = _mm_mulhi_epu16(s, pa);
    const __m128i dw_lo = _mm_mullo_epi16(d, w), dw_hi = _mm_mulhi_epu16(d, w);
    const __m128i x0 = _mm_add_epi32(_mm_unpacklo_epi16(sp_lo, sp_hi), _mm_unpacklo_epi16(dw_lo, dw_hi));
    const __m128i x1 = _mm_add_epi32(_mm_unpackhi_epi16(sp_lo, sp_hi), _mm_unpackhi_epi16(dw_lo, dw_hi));
    // Quotients 0..32768, moved down by 32768 so the signed pack keeps them, and moved back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i q = _mm_packs_epi32(_mm_sub_epi32(_mm_srli_epi32(x0, 15), bias),
                                      _mm_sub_epi32(_mm_srli_epi32(x1, 15), bias));
    return _mm_xor_si128(q, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

// Four 8-bit pixels merged over opaque destinations (or with opacities summing to MAX or more): the
// merged channels and opacity 255. A source of opacity 0 gives the destination's channels back.
inline __m128i MergeOpaque8(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = MergeCapped8(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = MergeCapped8(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0xFF)); // opacity 255
}

// min(c, 32768) in unsigned 16-bit lanes of 0..65535.
inline __m128i CapAtMax16(__m128i v) { return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(-32768))); }

// Two 16-bit pixels, channels already capped, merged over opaque destinations: the merged channels
// and opacity 32768.
inline __m128i MergeOpaque16(__m128i s, __m128i d) {
    const __m128i first_lane = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    return Select(first_lane, _mm_set1_epi16(-32768), MergeCapped16(s, d));
}
#endif

} // namespace accumulate_detail

template <> inline void AccumulateRow<Pixel8>(Pixel8* dst, const Pixel8* src, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    using namespace accumulate_detail;
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha_byte = _mm_set1_epi32(0xFF); // a pixel's opacity is its first byte
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i sa = _mm_and_si128(s, alpha_byte);
        const __m128i s_clear = _mm_cmpeq_epi32(sa, zero);
        if (_mm_movemask_epi8(s_clear) == 0xFFFF) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i da = _mm_and_si128(d, alpha_byte);
        const __m128i d_clear = _mm_cmpeq_epi32(da, zero);
        const __m128i capped = _mm_cmpgt_epi32(_mm_add_epi32(sa, da), _mm_set1_epi32(254));
        // Pixels that need the division by their own opacity sum.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(s_clear, d_clear), capped)) != 0xFFFF) {
            for (int64_t k = i; k < i + 4; ++k) AccumulateInto(dst + k, src[k]);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Select(s_clear, d, Select(d_clear, s, MergeOpaque8(s, d))));
    }
#endif
    for (; i < n; ++i) AccumulateInto(dst + i, src[i]);
}

template <> inline void AccumulateRow<Pixel16>(Pixel16* dst, const Pixel16* src, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    using namespace accumulate_detail;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 2 <= n; i += 2) {
        const __m128i s_raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i s = CapAtMax16(s_raw);
        const __m128i pa = FirstLaneOfEach(s);
        const __m128i s_clear = _mm_cmpeq_epi16(pa, zero);
        if (_mm_movemask_epi8(s_clear) == 0xFFFF) continue;
        const __m128i d_raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i d = CapAtMax16(d_raw);
        const __m128i da = FirstLaneOfEach(d);
        const __m128i d_clear = _mm_cmpeq_epi16(da, zero);
        // pa + da >= 32768: the saturated sum (at most 65535) has its top bit set.
        const __m128i capped = _mm_srai_epi16(_mm_adds_epu16(pa, da), 15);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(s_clear, d_clear), capped)) != 0xFFFF) {
            for (int64_t k = i; k < i + 2; ++k) AccumulateInto(dst + k, src[k]);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         Select(s_clear, d_raw, Select(d_clear, s, MergeOpaque16(s, d))));
    }
#endif
    for (; i < n; ++i) AccumulateInto(dst + i, src[i]);
}

#if TESSEL_ACCUMULATE_AVX2
// AccumulateRow eight 8-bit or four 16-bit pixels at a time in 256-bit lanes: the same three cases with
// the same lane arithmetic on each half (the unpacks and packs work within each 128-bit half, so pixels
// keep their places), groups with any other pixel merged one pixel at a time, the tail by AccumulateRow.
// Only for processors with AVX2.
inline bool AccumulateAvx2Available() { return __builtin_cpu_supports("avx2"); }

namespace accumulate_detail {

__attribute__((target("avx2"))) inline __m256i FirstLaneOfEach256(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
}

// a where the mask (all ones or all zeros in each byte) is set, b elsewhere.
__attribute__((target("avx2"))) inline __m256i Select256(__m256i mask, __m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, mask);
}

// min(c, 32768) in unsigned 16-bit lanes of 0..65535.
__attribute__((target("avx2"))) inline __m256i CapAtMax16x256(__m256i v) {
    return _mm256_sub_epi16(v, _mm256_subs_epu16(v, _mm256_set1_epi16(-32768)));
}

// MergeCapped8 on eight 8-bit pixels widened to 16-bit lanes, four in each half.
__attribute__((target("avx2"))) inline __m256i MergeCapped8x256(__m256i s, __m256i d) {
    const __m256i pa = FirstLaneOfEach256(s);
    const __m256i w = _mm256_sub_epi16(_mm256_set1_epi16(255), pa);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, pa), _mm256_mullo_epi16(d, w));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
}

// MergeCapped16 on four 16-bit pixels, channels already capped at 32768.
__attribute__((target("avx2"))) inline __m256i MergeCapped16x256(__m256i s, __m256i d) {
    const __m256i pa = FirstLaneOfEach256(s);
    const __m256i w = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<int16_t>(0x8000)), pa);
    const __m256i sp_lo = _mm256_mullo_epi16(s, pa), sp_hi = _mm256_mulhi_epu16(s, pa);
    const __m256i dw_lo = _mm256_mullo_epi16(d, w), dw_hi = _mm256_mulhi_epu16(d, w);
    const __m256i x0 = _mm256_add_epi32(_mm256_unpacklo_epi16(sp_lo, sp_hi), _mm256_unpacklo_epi16(dw_lo, dw_hi));
    const __m256i x1 = _mm256_add_epi32(_mm256_unpackhi_epi16(sp_lo, sp_hi), _mm256_unpackhi_epi16(dw_lo, dw_hi));
    const __m256i bias = _mm256_set1_epi32(32768);
    const __m256i q = _mm256_packs_epi32(_mm256_sub_epi32(_mm256_srli_epi32(x0, 15), bias),
                                         _mm256_sub_epi32(_mm256_srli_epi32(x1, 15), bias));
    return _mm256_xor_si256(q, _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
}

} // namespace accumulate_detail

template <typename Pixel> inline void AccumulateRowAvx2(Pixel* dst, const Pixel* src, int64_t n);

template <>
__attribute__((target("avx2"))) inline void AccumulateRowAvx2<Pixel8>(Pixel8* dst, const Pixel8* src, int64_t n) {
    using namespace accumulate_detail;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha_byte = _mm256_set1_epi32(0xFF);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i sa = _mm256_and_si256(s, alpha_byte);
        const __m256i s_clear = _mm256_cmpeq_epi32(sa, zero);
        if (_mm256_movemask_epi8(s_clear) == -1) continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i da = _mm256_and_si256(d, alpha_byte);
        const __m256i d_clear = _mm256_cmpeq_epi32(da, zero);
        const __m256i capped = _mm256_cmpgt_epi32(_mm256_add_epi32(sa, da), _mm256_set1_epi32(254));
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(s_clear, d_clear), capped)) != -1) {
            for (int64_t k = i; k < i + 8; ++k) AccumulateInto(dst + k, src[k]);
            continue;
        }
        const __m256i lo = MergeCapped8x256(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i hi = MergeCapped8x256(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        const __m256i merged = _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha_byte); // opacity 255
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Select256(s_clear, d, Select256(d_clear, s, merged)));
    }
    AccumulateRow(dst + i, src + i, n - i);
}

template <>
__attribute__((target("avx2"))) inline void AccumulateRowAvx2<Pixel16>(Pixel16* dst, const Pixel16* src, int64_t n) {
    using namespace accumulate_detail;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ceiling = _mm256_set1_epi16(-32768);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i s = CapAtMax16x256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        const __m256i pa = FirstLaneOfEach256(s);
        const __m256i s_clear = _mm256_cmpeq_epi16(pa, zero);
        if (_mm256_movemask_epi8(s_clear) == -1) continue;
        const __m256i d_raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i d = CapAtMax16x256(d_raw);
        const __m256i da = FirstLaneOfEach256(d);
        const __m256i d_clear = _mm256_cmpeq_epi16(da, zero);
        const __m256i capped = _mm256_srai_epi16(_mm256_adds_epu16(pa, da), 15);
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(s_clear, d_clear), capped)) != -1) {
            for (int64_t k = i; k < i + 4; ++k) AccumulateInto(dst + k, src[k]);
            continue;
        }
        // Opacity 32768 in each pixel's first lane, the merged channels in the others.
        const __m256i first_lane = _mm256_set1_epi64x(0xFFFF);
        const __m256i merged = Select256(first_lane, ceiling, MergeCapped16x256(s, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Select256(s_clear, d_raw, Select256(d_clear, s, merged)));
    }
    AccumulateRow(dst + i, src + i, n - i);
}
#endif

} // namespace tessel
