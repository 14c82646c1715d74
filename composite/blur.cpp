#include "composite/blur.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "composite/accumulate.h"
#include "composite/pixel_traits.h"
#include "core/exact_divide.h"
#include "core/int128.h"

// AVX2 beside the baseline where the compiler can target it and the program can ask the processor.
#if TESSEL_ACCUMULATE_AVX2
#define TESSEL_BLUR_AVX2 1
#else
#define TESSEL_BLUR_AVX2 0
#endif

namespace tessel {

// The tent of radius r weighs distance i with r + 1 - |i|; it is a box of r + 1 samples run over a box
// of r + 1 samples. So its weighted sum moves one sample along as
//     T(c + 1) = T(c) + Right(c) - Left(c),
// with Left(c) the plain sum over [c - r, c] and Right(c) the one over [c + 1, c + r + 1], and each
// box sum moves by one sample in and one out. Every step is a few integer additions, whatever the
// radius, and the sums are the exact integers of the weighted sum (weights times channels), so the
// divisions that follow give the numbers of the literal formula.

// ---- constants ------------------------------------------------------------------------------------

// Columns the vertical pass runs side by side: a strip of them reads and merges a long run of each row
// (a kilobyte of 8-bit pixels), which the memory prefetches well, and its sums (12 KB) stay in the
// first-level cache. Wider sums get fewer columns, so the sums take the same room.
constexpr int32_t kStripColumns = 256;
template <typename Acc> constexpr int64_t StripColumns() {
    return kStripColumns * int64_t{sizeof(int32_t)} / int64_t{sizeof(Acc)};
}
// Channel sums of one sample: alpha, alpha * red, alpha * green, alpha * blue.
constexpr int kSums = 4;

// ---- helpers --------------------------------------------------------------------------------------

namespace {

// Sums for radii far beyond any frame, where (r + 1)^2 * MAX^2 would leave 64 bits.
using Wide = Int128;

struct BlurPlan {
    int64_t rx = 0, ry = 0;  // tent radii
    int64_t hx = 0, hy = 0;  // offset of the result, output pixels
    int64_t alpha_scale = 1; // the vertical total is (ry + 1)^2 / alpha_scale (the glow halves it)
    bool recolour = false;   // shadow and glow: only the opacity survives, in this colour
    DepthPixel colour = {};
    bool opacity_plane = false; // recolour: scratch1 holds the opacities alone (BlurInput::opacity_plane)
};

// The opacity curves, for a within 0..MAX.
template <typename Pixel> inline int32_t Curve(int32_t a);
template <> inline int32_t Curve<Pixel8>(int32_t a) {
    // An S-shape: faint opacities are lowered, strong ones raised.
    if (a <= 128) return a * a / 128;
    return 255 - (255 - a) * (255 - a) / 127;
}
template <> inline int32_t Curve<Pixel16>(int32_t a) {
    // Raises every opacity; (32768 - a)^2 <= 2^30 fits in 32 bits.
    return 32768 - (32768 - a) * (32768 - a) / 32768;
}

// kColour: whether the colour sums are kept. The shadow and the glow use only the blurred opacity, so
// their colour sums would never be read.
// A sample is a pixel or, from an opacity plane, its opacity alone.
template <typename Pixel, typename Acc, bool kColour, typename In>
inline void AddSample(Acc* sums, const In& p, Acc weight) {
    Acc a;
    if constexpr (std::is_integral_v<In>) a = p;
    else a = p.alpha;
    sums[0] += weight * a;
    if constexpr (kColour) {
        sums[1] += weight * (a * p.red);
        sums[2] += weight * (a * p.green);
        sums[3] += weight * (a * p.blue);
    }
}

// Floor of n / d for n >= 0, d > 0, in 32 bits when both fit (a much cheaper division).
template <typename Acc> inline Acc Quotient(Acc n, Acc d) {
    if constexpr (sizeof(Acc) <= sizeof(uint32_t)) {
        return static_cast<Acc>(static_cast<uint32_t>(n) / static_cast<uint32_t>(d));
    } else {
        if (n <= Acc{UINT32_MAX} && d <= Acc{UINT32_MAX}) return static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
        return n / d;
    }
}

// The blurred pixel of a tent sum: opacity over the full kernel total, colour the opacity-weighted mean.
// The opacity's division by the kernel total: by the reciprocal when it is exact for every sum the
// pass can make (32-bit sums), else by dividing.
template <typename Pixel, typename Acc> ExactDivisor AlphaDivisor(Acc total, int64_t alpha_scale) {
    if constexpr (sizeof(Acc) > sizeof(uint32_t)) {
        return ExactDivisor{};
    } else {
        constexpr uint64_t kChannelMax = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
        const uint64_t max_n = static_cast<uint64_t>(total) * kChannelMax * static_cast<uint64_t>(alpha_scale);
        if (total <= 0 || max_n > UINT32_MAX) return ExactDivisor{};
        return ExactDivisor(static_cast<uint32_t>(total), static_cast<uint32_t>(max_n));
    }
}

// How a pass divides the colour: in doubles (below), or by the reciprocal of the last opacity sum the
// colour was divided by.
struct ColourDivisor {
    bool doubles = false;
    bool lanes = false; // the horizontal pass resolves a run's sums two at a time (ColourRowInLanesExact)
    int64_t sa = -1;
    ExactDivisor div;
};

#if defined(__SSE2__)
// The colour's quotients in doubles, two divisions of two lanes for the whole pixel. floor(n / d) for
// integers 0 <= n < 2^53 and 0 < d < 2^36 whose quotient q lies below 2^17 is exact this way: n and d
// are exact doubles and the division is correctly rounded. If n / d is an integer, it is the result.
// Otherwise q + 1 / d <= n / d <= q + 1 - 1 / d, and rounding, which is monotonic and keeps q and q + 1
// (both exact), gives a value in [q, q + 1]; it reaches q + 1 only if q + 1 - n / d is at most half a
// unit in the last place there, 2^-37 for values up to 2^17, while 1 / d > 2^-36. So the truncation is q.
// The quotients here: the opacity sum times the scale over the kernel total, at most MAX of any channel
// value times 2 (below 2^17), and each colour sum over the opacity sum, at most the largest channel
// value (each term w * a * c is at most w * a * 65535). The pass checks the bounds on n and d
// (ColourInDoubles).
template <typename Acc> constexpr bool kDoubleSums = std::is_same_v<Acc, int32_t> || std::is_same_v<Acc, int64_t>;

template <typename Pixel, typename Acc>
inline Pixel ResolveInDoubles(const Acc* t, Acc total, int64_t alpha_scale) {
    constexpr int32_t kMax = PixelTraits<Pixel>::kMax;
    const double sa = static_cast<double>(t[0]);
    const __m128d q01 = _mm_div_pd(_mm_set_pd(static_cast<double>(t[1]), static_cast<double>(t[0] * alpha_scale)),
                                   _mm_set_pd(sa, static_cast<double>(total)));
    const __m128d q23 = _mm_div_pd(_mm_set_pd(static_cast<double>(t[3]), static_cast<double>(t[2])), _mm_set1_pd(sa));
    __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q01), _mm_cvttpd_epi32(q23)); // alpha, red, green, blue
    const __m128i max = _mm_set1_epi32(kMax);
    const __m128i over = _mm_cmpgt_epi32(q, max);
    q = _mm_or_si128(_mm_and_si128(over, max), _mm_andnot_si128(over, q));
    Pixel p;
    if constexpr (std::is_same_v<Pixel, Pixel8>) {
        const int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128()));
        std::memcpy(&p, &bits, sizeof p);
    } else {
        // 0..32768 moved down by 32768 for the signed pack, and back.
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(q, bias), _mm_sub_epi32(q, bias)),
                                             _mm_set1_epi16(static_cast<int16_t>(0x8000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&p), packed);
    }
    return p;
}
#else
template <typename Acc> constexpr bool kDoubleSums = false;
#endif

// Whether a pass's colour may be divided in doubles: every sum below 2^53 and every divisor (the
// kernel total, an opacity sum) below 2^36. The opacity sum is at most total * (largest channel
// value), a colour sum total * (largest channel value)^2.
template <typename Pixel, typename Acc> bool ColourInDoubles(Acc total, int64_t alpha_scale) {
    if constexpr (!kDoubleSums<Acc>) {
        return false;
    } else {
        constexpr double kChannelMax = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
        const double most = static_cast<double>(total) * kChannelMax;
        return total > 0 && most * static_cast<double>(alpha_scale) < 0x1p36 && most * kChannelMax < 0x1p53;
    }
}

template <typename Pixel, typename Acc, bool kColour>
inline Pixel Resolve(const Acc* t, Acc total, int64_t alpha_scale, const ExactDivisor& alpha_div,
                     ColourDivisor* colour_div) {
    constexpr Acc kMax = PixelTraits<Pixel>::kMax;
    using Channel = typename PixelTraits<Pixel>::Channel;
    Pixel q = {};
    const Acc sa = t[0];
    if (sa == 0) return q;
    if constexpr (kColour && kDoubleSums<Acc>) {
        if (colour_div->doubles) return ResolveInDoubles<Pixel, Acc>(t, total, alpha_scale);
    }
    Acc alpha;
    if constexpr (sizeof(Acc) <= sizeof(uint32_t)) {
        alpha = alpha_div.exact ? static_cast<Acc>(alpha_div.Divide(static_cast<uint32_t>(sa * alpha_scale)))
                                : Quotient<Acc>(sa * alpha_scale, total);
    } else {
        alpha = Quotient<Acc>(sa * alpha_scale, total);
    }
    q.alpha = static_cast<Channel>(alpha > kMax ? kMax : alpha);
    if constexpr (kColour) {
        Acc red, green, blue;
        if constexpr (sizeof(Acc) <= sizeof(uint32_t)) {
            // 32-bit sums lie below 2^31; neighbouring pixels often share their opacity sum, so its
            // reciprocal is made once for a run of them.
            if (sa != colour_div->sa) {
                colour_div->sa = sa;
                colour_div->div = ExactDivisor::Below2To31(static_cast<uint32_t>(sa));
            }
            red = static_cast<Acc>(colour_div->div.Divide(static_cast<uint32_t>(t[1])));
            green = static_cast<Acc>(colour_div->div.Divide(static_cast<uint32_t>(t[2])));
            blue = static_cast<Acc>(colour_div->div.Divide(static_cast<uint32_t>(t[3])));
        } else {
            red = Quotient<Acc>(t[1], sa), green = Quotient<Acc>(t[2], sa), blue = Quotient<Acc>(t[3], sa);
        }
        q.red = static_cast<Channel>(red > kMax ? kMax : red);
        q.green = static_cast<Channel>(green > kMax ? kMax : green);
        q.blue = static_cast<Channel>(blue > kMax ? kMax : blue);
    }
    return q;
}

// Asks the memory for `bytes` from p ahead of their use, a cache line at a time; changes nothing that
// is computed. The vertical pass reads a strip's rows and the output's a few rows before it needs
// them: each is a short run (a kilobyte or two) a whole row apart, which the processor's own
// prefetching does not foresee, so without this every row waits for the memory.
constexpr int64_t kCacheLine = 64;
inline void PrefetchBytes(const void* p, int64_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (int64_t b = 0; b < bytes; b += kCacheLine) __builtin_prefetch(c + b);
}
// How many rows ahead the vertical pass asks for its rows: enough to cover the memory's latency with
// a row's work (a few hundred cycles at least), few enough that they are still in the cache when used.
constexpr int64_t kPrefetchRows = 4;
// How many pixels ahead the horizontal passes ask for the samples they take in along a row (a
// kilobyte of 16-bit pixels): the scratch world is far larger than the caches, and a row's first
// lines in each page would otherwise wait for the memory.
constexpr int64_t kPrefetchPixels = 128;

using Extent = BlurExtent;
using RowSpans = BlurRowSpans;

// A pixel's opacity, or an opacity plane's sample itself.
template <typename In> inline uint32_t OpacityOf(const In& p) {
    if constexpr (std::is_integral_v<In>) return p;
    else return p.alpha;
}

#if TESSEL_BLUR_AVX2
// Whether the 64 bytes from p hold only transparent pixels.
// (Pixel: a pixel, or the opacity alone from an opacity plane.)
template <typename Pixel> __attribute__((target("avx2"))) inline bool Clear64Bytes(const Pixel* p) {
    const __m256i alpha_mask = sizeof(Pixel) == 4   ? _mm256_set1_epi32(0xFF)
                               : sizeof(Pixel) == 8 ? _mm256_set1_epi64x(0xFFFF)
                                                    : _mm256_set1_epi8(-1);
    const __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + 1));
    return _mm256_testz_si256(v, alpha_mask);
}
#endif

// Looked for inside `box` only: the caller knows nothing is opaque outside it. kAvx2: built for AVX2
// (TentBlurAvx2), so transparent pixels may be passed over 64 bytes at a time first. Pixel: the world's
// pixels, or the opacities alone of an opacity plane.
template <typename Pixel, bool kAvx2>
Extent OpaqueExtent(const ImageView* world, const ScratchBox& box, RowSpans* spans) {
    Extent e{box.right, box.bottom, 0, 0};
    spans->top = box.top;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const Pixel* row = PixelAt<Pixel>(world, 0, y);
        int32_t first = box.left;
#if defined(__SSE2__)
        // Transparent pixels passed over 16 bytes at a time.
        constexpr int32_t kPer = 16 / sizeof(Pixel);
        const __m128i alpha_mask = sizeof(Pixel) == 4   ? _mm_set1_epi32(0xFF)
                                   : sizeof(Pixel) == 8 ? _mm_set1_epi64x(0xFFFF)
                                                        : _mm_set1_epi8(-1);
        auto clear = [&](int32_t x) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, alpha_mask), _mm_setzero_si128())) == 0xFFFF;
        };
#if TESSEL_BLUR_AVX2
        constexpr int32_t kPer64 = 64 / sizeof(Pixel);
        if constexpr (kAvx2)
            while (first + kPer64 <= box.right && Clear64Bytes(row + first)) first += kPer64;
#endif
        while (first + kPer <= box.right && clear(first)) first += kPer;
#endif
        while (first < box.right && OpacityOf(row[first]) == 0) ++first;
        const int64_t i = int64_t{y} - box.top;
        if (first == box.right) {
            if (i < RowSpans::kRows) spans->left[i] = spans->right[i] = 0;
            continue;
        }
        int32_t last = box.right - 1;
#if defined(__SSE2__)
#if TESSEL_BLUR_AVX2
        if constexpr (kAvx2)
            while (last - kPer64 >= first && Clear64Bytes(row + last - kPer64 + 1)) last -= kPer64;
#endif
        while (last - kPer >= first && clear(last - kPer + 1)) last -= kPer;
#endif
        while (OpacityOf(row[last]) == 0) --last;
        if (i < RowSpans::kRows) spans->left[i] = first, spans->right[i] = last + 1;
        e.left = std::min<int64_t>(e.left, first);
        e.right = std::max<int64_t>(e.right, last + 1);
        e.top = std::min<int64_t>(e.top, y);
        e.bottom = y + 1;
    }
    return e;
}

// The columns of scratch2 that the horizontal pass over row y can make non-zero, within [out_left,
// out_right): the row's opaque columns widened by the radius and moved by the offset.
inline void ReachOfRow(const RowSpans& spans, const Extent& src, int64_t y, int64_t rx, int64_t hx, int64_t out_left,
                       int64_t out_right, int64_t* lo, int64_t* hi) {
    int64_t l, r;
    spans.Of(y, src, &l, &r);
    if (l >= r) {
        *lo = *hi = out_left;
        return;
    }
    *lo = std::max(out_left, l - rx + hx);
    *hi = std::min(out_right, r + rx + hx);
    if (*lo >= *hi) *lo = *hi = out_left;
}

#if defined(__SSE2__)
// The colour sums of one position, (alpha, alpha * red, alpha * green, alpha * blue), held in vector
// lanes: four 32-bit lanes for 32-bit sums, two registers of two 64-bit lanes for 64-bit ones. Adding
// and subtracting lane by lane wraps as the scalar integers would; the sums' bounds (see Run) keep
// every value the scalar code would hold, so the lanes hold the same numbers.
template <typename Acc> struct ColourLanes;

// One sample's four channel sums as unsigned 32-bit lanes, exact: products of 8-bit channels are at
// most 255 * 255, of 16-bit ones at most 65535 * 65535 < 2^32. The alpha lane is 1 * alpha.
inline __m128i SampleLanes(const Pixel8& p) {
    int32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), _mm_setzero_si128()); // a r g b
    const __m128i a = _mm_shufflelo_epi16(c, _MM_SHUFFLE(0, 0, 0, 0));
    // 16-bit products (at most 65025, unsigned) widened with zeros.
    return _mm_unpacklo_epi16(_mm_mullo_epi16(_mm_insert_epi16(c, 1, 0), a), _mm_setzero_si128());
}
inline __m128i SampleLanes(const Pixel16& p) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)); // a r g b
    const __m128i a = _mm_shufflelo_epi16(c, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i m = _mm_insert_epi16(c, 1, 0);
    // The low and high halves of each unsigned 16 x 16-bit product, interleaved into 32 bits.
    return _mm_unpacklo_epi16(_mm_mullo_epi16(m, a), _mm_mulhi_epu16(m, a));
}

template <> struct ColourLanes<int32_t> {
    __m128i v;
    static ColourLanes Load(const int32_t* s) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))}; }
    template <typename Pixel> static ColourLanes Of(const Pixel& p) {
        static_assert(std::is_same_v<Pixel, Pixel8>, "16-bit colour sums never fit 32 bits");
        return {SampleLanes(p)};
    }
    void Store(int32_t* s) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(s), v); }
    ColourLanes operator+(ColourLanes o) const { return {_mm_add_epi32(v, o.v)}; }
    ColourLanes operator-(ColourLanes o) const { return {_mm_sub_epi32(v, o.v)}; }
};

template <> struct ColourLanes<int64_t> {
    __m128i lo, hi;
    static ColourLanes Load(const int64_t* s) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2))};
    }
    template <typename Pixel> static ColourLanes Of(const Pixel& p) {
        const __m128i v = SampleLanes(p); // unsigned 32-bit lanes, widened with zeros
        return {_mm_unpacklo_epi32(v, _mm_setzero_si128()), _mm_unpackhi_epi32(v, _mm_setzero_si128())};
    }
    void Store(int64_t* s) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 2), hi);
    }
    ColourLanes operator+(ColourLanes o) const { return {_mm_add_epi64(lo, o.lo), _mm_add_epi64(hi, o.hi)}; }
    ColourLanes operator-(ColourLanes o) const { return {_mm_sub_epi64(lo, o.lo), _mm_sub_epi64(hi, o.hi)}; }
};

// Whether a run's colour sums move in vector lanes: 32-bit sums of 8-bit pixels, 64-bit sums of either.
template <typename Pixel, typename Acc>
constexpr bool kColourLanes = std::is_same_v<Acc, int64_t> || (std::is_same_v<Acc, int32_t> && std::is_same_v<Pixel, Pixel8>);
#else
template <typename Pixel, typename Acc> constexpr bool kColourLanes = false;
#endif

#if defined(__SSE2__)
// Two sums as doubles: 32-bit sums converted, 64-bit ones (below 2^52, see ColourRowInLanes) laid into
// the mantissa of 2^52 and 2^52 taken away, both exact.
inline __m128d TwoSumsAsDoubles(const int32_t* s) { return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))); }
inline __m128d Int64LanesAsDoubles(__m128i v) {
    const __m128i two52 = _mm_set1_epi64x(0x4330000000000000);
    return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(v, two52)), _mm_castsi128_pd(two52));
}
inline __m128d TwoSumsAsDoubles(const int64_t* s) {
    return Int64LanesAsDoubles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}

// Whether ColourRowInLanes may resolve a pass's sums: the pass divides its colour in doubles and every
// sum, at most total * (largest channel value)^2, converts exactly (below 2^52 for 64-bit sums).
template <typename Pixel, typename Acc> bool ColourRowInLanesExact(Acc total, int64_t alpha_scale) {
    if constexpr (!std::is_same_v<Acc, int32_t> && !std::is_same_v<Acc, int64_t>) {
        return false;
    } else {
        constexpr double kChannelMax = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
        return ColourInDoubles<Pixel, Acc>(total, alpha_scale) && static_cast<double>(total) * kChannelMax * kChannelMax < 0x1p52;
    }
}

// Two blurred pixels from their sums as doubles (sa: the opacity sums; rd, gd, bd: the colour sums), as
// Resolve makes them in doubles (exact as ResolveInDoubles says): the opacity floor(sa * scale / total)
// and each colour floor(c / sa), capped at MAX; a pixel of opacity 0 is transparent black (an opacity
// sum of 0 divides 0 by 0, which that covers).
template <typename Pixel>
inline void StoreTwoResolved(__m128d sa, __m128d rd, __m128d gd, __m128d bd, double alpha_scale, double total, Pixel* out) {
    constexpr int32_t kMax = PixelTraits<Pixel>::kMax;
    const __m128i max = _mm_set1_epi32(kMax);
    auto cap = [&](__m128i q) {
        const __m128i over = _mm_cmpgt_epi32(q, max);
        return _mm_or_si128(_mm_and_si128(over, max), _mm_andnot_si128(over, q));
    };
    const __m128i a = cap(_mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(sa, _mm_set1_pd(alpha_scale)), _mm_set1_pd(total))));
    const __m128i r = cap(_mm_cvttpd_epi32(_mm_div_pd(rd, sa)));
    const __m128i g = cap(_mm_cvttpd_epi32(_mm_div_pd(gd, sa)));
    const __m128i b = cap(_mm_cvttpd_epi32(_mm_div_pd(bd, sa)));
    const __m128i clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
    if constexpr (std::is_same_v<Pixel, Pixel8>) {
        // Each pixel's channels in the bytes of its 32-bit lane.
        const __m128i p = _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(r, 8)), _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(b, 24)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_andnot_si128(clear, p));
    } else {
        // Alpha and red in one 32-bit lane, green and blue in the next.
        const __m128i ar = _mm_andnot_si128(clear, _mm_or_si128(a, _mm_slli_epi32(r, 16)));
        const __m128i gb = _mm_andnot_si128(clear, _mm_or_si128(g, _mm_slli_epi32(b, 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(ar, gb));
    }
}

// The blurred pixels of a row of colour sums held channel by channel (alpha, alpha * red, green, blue in
// t[0..3][0, m)), two at a time. Returns how many it made.
template <typename Pixel, typename Acc>
int64_t ColourRowInLanes(const Acc* const t[kSums], int64_t m, Acc total, int64_t alpha_scale, Pixel* blurred) {
    int64_t i = 0;
    for (; i + 2 <= m; i += 2)
        StoreTwoResolved(TwoSumsAsDoubles(t[0] + i), TwoSumsAsDoubles(t[1] + i), TwoSumsAsDoubles(t[2] + i),
                         TwoSumsAsDoubles(t[3] + i), static_cast<double>(alpha_scale), static_cast<double>(total),
                         blurred + i);
    return i;
}
#if TESSEL_BLUR_AVX2
// ColourRowInLanes four pixels at a time in 256-bit lanes, for processors with AVX2: the same divisions
// of the same doubles, so the same pixels.
__attribute__((target("avx2"))) inline __m256d FourSumsAsDoubles(const int32_t* s) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}
__attribute__((target("avx2"))) inline __m256d FourSumsAsDoubles(const int64_t* s) {
    const __m256i two52 = _mm256_set1_epi64x(0x4330000000000000);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, two52)), _mm256_castsi256_pd(two52));
}
// How StoreFourResolvedAvx2 divides a pass's sums: by dividing, or, where every divisor lies below 2^32,
// by multiplying with its reciprocal and adding a small bias before truncating (QuotientByReciprocal).
struct FourResolveAvx2 {
    __m256d scale, divisor, reciprocal;
    bool by_reciprocal;
};
// The floor of n / d for integers 0 <= n < 2^53 and 0 < d < 2^32 whose quotient lies below 2^17, from
// y = fl(1 / d): w = fl(fl(n * y) + 2^-33), truncated. fl(n * y) is n / d (1 + e) with |e| < 2^-52 +
// 2^-106, within 2^-35 of n / d, and the addition rounds by at most 2^-36 more, so w lies within 2^-34
// of n / d + 2^-33. If n / d is an integer k, k < w < k + 1. Otherwise q + 1 / d <= n / d <= q + 1 -
// 1 / d with q the floor, and as 1 / d > 2^-32 = 4 * 2^-34, q < w < q + 1 - 2^-34. Either way the
// truncation is the floor: the quotient the division in doubles gives (exact by ResolveInDoubles).
// One division a pixel instead of four.
__attribute__((target("avx2"))) inline __m256d QuotientByReciprocal(__m256d n, __m256d reciprocal) {
    return _mm256_add_pd(_mm256_mul_pd(n, reciprocal), _mm256_set1_pd(0x1p-33));
}
// The constants of a pass whose sums ColourRowInLanes may resolve (ColourRowInLanesExact): the colour
// divisors, opacity sums, are at most total * (largest channel value), the opacity's is the total, and
// every quotient is at most (largest channel value) * scale < 2^17.
template <typename Pixel>
__attribute__((target("avx2"))) inline FourResolveAvx2 FourResolveOf(int64_t total, int64_t alpha_scale) {
    constexpr double kChannelMax = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
    const double d = static_cast<double>(total);
    return {_mm256_set1_pd(static_cast<double>(alpha_scale)), _mm256_set1_pd(d), _mm256_set1_pd(1.0 / d),
            alpha_scale >= 1 && alpha_scale <= 2 && d * kChannelMax < 0x1p32};
}
// Four blurred pixels from their sums as doubles, as StoreTwoResolved makes two.
template <typename Pixel>
__attribute__((target("avx2"))) inline void StoreFourResolvedAvx2(__m256d sa, __m256d rd, __m256d gd, __m256d bd,
                                                                  const FourResolveAvx2& k, Pixel* out) {
    constexpr int32_t kMax = PixelTraits<Pixel>::kMax;
    const __m128i max = _mm_set1_epi32(kMax);
    // min(q, MAX) is what the baseline's compare and select give. An opacity sum of 0 makes a reciprocal
    // of infinity and colour quotients of NaN, as its divisions make NaN: the pixel is cleared either way.
    __m256d qa, qr, qg, qb;
    if (k.by_reciprocal) {
        const __m256d y = _mm256_div_pd(_mm256_set1_pd(1.0), sa);
        qa = QuotientByReciprocal(_mm256_mul_pd(sa, k.scale), k.reciprocal);
        qr = QuotientByReciprocal(rd, y);
        qg = QuotientByReciprocal(gd, y);
        qb = QuotientByReciprocal(bd, y);
    } else {
        qa = _mm256_div_pd(_mm256_mul_pd(sa, k.scale), k.divisor);
        qr = _mm256_div_pd(rd, sa);
        qg = _mm256_div_pd(gd, sa);
        qb = _mm256_div_pd(bd, sa);
    }
    const __m128i a = _mm_min_epi32(_mm256_cvttpd_epi32(qa), max);
    const __m128i r = _mm_min_epi32(_mm256_cvttpd_epi32(qr), max);
    const __m128i g = _mm_min_epi32(_mm256_cvttpd_epi32(qg), max);
    const __m128i b = _mm_min_epi32(_mm256_cvttpd_epi32(qb), max);
    const __m128i clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
    if constexpr (std::is_same_v<Pixel, Pixel8>) {
        const __m128i p = _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(r, 8)), _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(b, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_andnot_si128(clear, p));
    } else {
        const __m128i ar = _mm_andnot_si128(clear, _mm_or_si128(a, _mm_slli_epi32(r, 16)));
        const __m128i gb = _mm_andnot_si128(clear, _mm_or_si128(g, _mm_slli_epi32(b, 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(ar, gb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(ar, gb));
    }
}

// The 8-bit colour's quotients in floats, eight pixels a step, for small kernels. The floor of n / d for
// integers 0 <= n < 2^24 and 0 < d with n / d <= 255: y = fl(1 / d), w = fl(fl(n * y) + 2^-14),
// truncated. fl(n * y) is n / d (1 + e) with |e| < 2^-23 + 2^-48, within 255 * 2^-23 (1 + 2^-25) < 2^-15
// of n / d, and the addition, below 256, rounds by at most 2^-17 more: w lies within 5 * 2^-17 of
// n / d + 2^-14 = n / d + 8 * 2^-17. If n / d is an integer k, k < w < k + 1. Otherwise q + 1 / d <=
// n / d <= q + 1 - 1 / d with q the floor, and q < w < q + 1 as long as 1 / d > 13 * 2^-17. So it is
// exact for every divisor below 2^17 / 13: opacity sums of a kernel total up to 39 (radius 5), whose
// colour sums are at most total * 255 * 255 < 2^24, with the opacity's scale 1 (the colour pass's).
inline bool ColourInFloats(int64_t total, int64_t alpha_scale) {
    return alpha_scale == 1 && total > 0 && total * 255 * 13 < (int64_t{1} << 17);
}
__attribute__((target("avx2"))) inline __m256i QuotientsInFloats(__m256 n, __m256 reciprocal) {
    return _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(n, reciprocal), _mm256_set1_ps(0x1p-14f))),
                            _mm256_set1_epi32(PixelTraits<Pixel8>::kMax));
}
// Eight 8-bit pixels from their sums (opacity, opacity times red, green, blue) in 32-bit lanes, their
// words stored in the lane order `order` gives: the pixels StoreFourResolvedAvx2 makes. An opacity sum
// of 0 makes NaN colour quotients and a transparent pixel, as there.
__attribute__((target("avx2"))) inline void StoreEightResolvedInFloatsAvx2(__m256i sa, __m256i sr, __m256i sg, __m256i sb,
                                                                           __m256 total_reciprocal, __m256i order,
                                                                           Pixel8* out) {
    const __m256 fa = _mm256_cvtepi32_ps(sa);
    const __m256 y = _mm256_div_ps(_mm256_set1_ps(1.0f), fa);
    const __m256i a = QuotientsInFloats(fa, total_reciprocal);
    const __m256i r = QuotientsInFloats(_mm256_cvtepi32_ps(sr), y);
    const __m256i g = QuotientsInFloats(_mm256_cvtepi32_ps(sg), y);
    const __m256i b = QuotientsInFloats(_mm256_cvtepi32_ps(sb), y);
    const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    const __m256i p = _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(r, 8)),
                                      _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(_mm256_andnot_si256(clear, p), order));
}

template <typename Pixel, typename Acc>
__attribute__((target("avx2"))) int64_t ColourRowInLanesAvx2(const Acc* const t[kSums], int64_t m, Acc total,
                                                             int64_t alpha_scale, Pixel* blurred) {
    const FourResolveAvx2 k = FourResolveOf<Pixel>(total, alpha_scale);
    int64_t i = 0;
    if constexpr (std::is_same_v<Pixel, Pixel8> && std::is_same_v<Acc, int32_t>) {
        if (ColourInFloats(total, alpha_scale)) {
            const __m256 reciprocal = _mm256_set1_ps(1.0f / static_cast<float>(total));
            const __m256i in_order = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            for (; i + 8 <= m; i += 8)
                StoreEightResolvedInFloatsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[0] + i)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[1] + i)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[2] + i)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[3] + i)), reciprocal,
                                               in_order, blurred + i);
        }
    }
    for (; i + 4 <= m; i += 4)
        StoreFourResolvedAvx2(FourSumsAsDoubles(t[0] + i), FourSumsAsDoubles(t[1] + i), FourSumsAsDoubles(t[2] + i),
                              FourSumsAsDoubles(t[3] + i), k, blurred + i);
    // Two more at most, two at a time.
    const Acc* const rest[kSums] = {t[0] + i, t[1] + i, t[2] + i, t[3] + i};
    return i + ColourRowInLanes<Pixel, Acc>(rest, m - i, total, alpha_scale, blurred + i);
}
// ColourRowInLanesAvx2 for 64-bit colour sums whose opacity sums are held in 32 bits (`alpha`), four
// pixels at a time only: the same doubles, so the same pixels. Returns how many it made (m rounded down
// to four).
template <typename Pixel>
__attribute__((target("avx2"))) int64_t ColourRowInLanesAvx2(const int32_t* alpha, const int64_t* const t[kSums], int64_t m,
                                                             int64_t total, int64_t alpha_scale, Pixel* blurred) {
    const FourResolveAvx2 k = FourResolveOf<Pixel>(total, alpha_scale);
    int64_t i = 0;
    for (; i + 4 <= m; i += 4)
        StoreFourResolvedAvx2(FourSumsAsDoubles(alpha + i), FourSumsAsDoubles(t[1] + i), FourSumsAsDoubles(t[2] + i),
                              FourSumsAsDoubles(t[3] + i), k, blurred + i);
    return i;
}
#endif

// The blurred pixels of a run of colour sums held pixel by pixel (sums[kSums * i + k]), two at a time.
// Returns how many it made.
inline int64_t ColourRunInLanes(const int32_t* sums, int64_t m, int32_t total, Pixel8* out) {
    int64_t i = 0;
    for (; i + 2 <= m; i += 2) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + kSums * i));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + kSums * (i + 1)));
        const __m128i ar = _mm_unpacklo_epi32(p0, p1), gb = _mm_unpackhi_epi32(p0, p1); // a0 a1 r0 r1, g0 g1 b0 b1
        StoreTwoResolved(_mm_cvtepi32_pd(ar), _mm_cvtepi32_pd(_mm_srli_si128(ar, 8)), _mm_cvtepi32_pd(gb),
                         _mm_cvtepi32_pd(_mm_srli_si128(gb, 8)), 1.0, static_cast<double>(total), out + i);
    }
    return i;
}
template <typename Pixel> int64_t ColourRunInLanes(const int64_t* sums, int64_t m, int64_t total, Pixel* out) {
    auto as_doubles = [](__m128i v) { return Int64LanesAsDoubles(v); };
    int64_t i = 0;
    for (; i + 2 <= m; i += 2) {
        const int64_t* s = sums + kSums * i;
        const __m128i ar0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i gb0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
        const __m128i ar1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kSums));
        const __m128i gb1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kSums + 2));
        StoreTwoResolved(as_doubles(_mm_unpacklo_epi64(ar0, ar1)), as_doubles(_mm_unpackhi_epi64(ar0, ar1)),
                         as_doubles(_mm_unpacklo_epi64(gb0, gb1)), as_doubles(_mm_unpackhi_epi64(gb0, gb1)), 1.0,
                         static_cast<double>(total), out + i);
    }
    return i;
}
#if TESSEL_BLUR_AVX2
// ColourRunInLanes four pixels at a time in 256-bit lanes, for processors with AVX2: the four pixels'
// sums turned channel by channel and divided as ColourRowInLanesAvx2 divides them, so the same pixels.
// The last one to three are made two at a time and one by one (by the caller).
__attribute__((target("avx2"))) inline int64_t ColourRunInLanesAvx2(const int32_t* sums, int64_t m, int32_t total,
                                                                    Pixel8* out) {
    const FourResolveAvx2 k = FourResolveOf<Pixel8>(total, 1);
    int64_t i = 0;
    if (ColourInFloats(total, 1)) {
        // Eight pixels' sums turned channel by channel within each 128-bit half: pixels 0, 2, 4, 6 in
        // the low half, 1, 3, 5, 7 in the high one, put back in order as their words are stored.
        const __m256 reciprocal = _mm256_set1_ps(1.0f / static_cast<float>(total));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; i + 8 <= m; i += 8) {
            const __m256i* s = reinterpret_cast<const __m256i*>(sums + kSums * i);
            const __m256i p01 = _mm256_loadu_si256(s), p23 = _mm256_loadu_si256(s + 1);
            const __m256i p45 = _mm256_loadu_si256(s + 2), p67 = _mm256_loadu_si256(s + 3);
            const __m256i ar0 = _mm256_unpacklo_epi32(p01, p23), gb0 = _mm256_unpackhi_epi32(p01, p23); // a0 a2 r0 r2 | a1 a3 r1 r3
            const __m256i ar4 = _mm256_unpacklo_epi32(p45, p67), gb4 = _mm256_unpackhi_epi32(p45, p67);
            StoreEightResolvedInFloatsAvx2(_mm256_unpacklo_epi64(ar0, ar4), _mm256_unpackhi_epi64(ar0, ar4),
                                           _mm256_unpacklo_epi64(gb0, gb4), _mm256_unpackhi_epi64(gb0, gb4), reciprocal,
                                           order, out + i);
        }
    }
    for (; i + 4 <= m; i += 4) {
        const int32_t* s = sums + kSums * i;
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kSums));
        const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * kSums));
        const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * kSums));
        const __m128i ar01 = _mm_unpacklo_epi32(p0, p1), gb01 = _mm_unpackhi_epi32(p0, p1); // a0 a1 r0 r1, g0 g1 b0 b1
        const __m128i ar23 = _mm_unpacklo_epi32(p2, p3), gb23 = _mm_unpackhi_epi32(p2, p3);
        StoreFourResolvedAvx2(_mm256_cvtepi32_pd(_mm_unpacklo_epi64(ar01, ar23)), _mm256_cvtepi32_pd(_mm_unpackhi_epi64(ar01, ar23)),
                              _mm256_cvtepi32_pd(_mm_unpacklo_epi64(gb01, gb23)), _mm256_cvtepi32_pd(_mm_unpackhi_epi64(gb01, gb23)),
                              k, out + i);
    }
    return i + ColourRunInLanes(sums + kSums * i, m - i, total, out + i);
}
template <typename Pixel>
__attribute__((target("avx2"))) int64_t ColourRunInLanesAvx2(const int64_t* sums, int64_t m, int64_t total, Pixel* out) {
    const FourResolveAvx2 k = FourResolveOf<Pixel>(total, 1);
    const __m256i two52 = _mm256_set1_epi64x(0x4330000000000000);
    auto as_doubles = [&](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, two52)), _mm256_castsi256_pd(two52));
    };
    int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const int64_t* s = sums + kSums * i;
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + kSums));
        const __m256i p2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * kSums));
        const __m256i p3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3 * kSums));
        // Within each 128-bit half: a0 a1 | g0 g1, r0 r1 | b0 b1, and the same for pixels 2 and 3.
        const __m256i ag01 = _mm256_unpacklo_epi64(p0, p1), rb01 = _mm256_unpackhi_epi64(p0, p1);
        const __m256i ag23 = _mm256_unpacklo_epi64(p2, p3), rb23 = _mm256_unpackhi_epi64(p2, p3);
        StoreFourResolvedAvx2(as_doubles(_mm256_permute2x128_si256(ag01, ag23, 0x20)),
                              as_doubles(_mm256_permute2x128_si256(rb01, rb23, 0x20)),
                              as_doubles(_mm256_permute2x128_si256(ag01, ag23, 0x31)),
                              as_doubles(_mm256_permute2x128_si256(rb01, rb23, 0x31)), k, out + i);
    }
    return i + ColourRunInLanes<Pixel>(sums + kSums * i, m - i, total, out + i);
}
#endif
#endif

// What the horizontal pass leaves in scratch2 for the vertical one: whole pixels where the colour is
// kept, else the opacity alone, packed from the start of each row (a quarter of the bytes to write and
// to read back; scratch2 is the blur's own until it returns).
template <typename Pixel, bool kColour>
using Sample = std::conditional_t<kColour, Pixel, typename PixelTraits<Pixel>::Channel>;
template <typename Pixel, bool kColour> inline Sample<Pixel, kColour>* SampleRow(const ImageView* image, int64_t y) {
    return reinterpret_cast<Sample<Pixel, kColour>*>(static_cast<char*>(image->pixels) + y * image->row_bytes);
}
// A sample's opacity.
template <typename S> inline uint32_t AlphaOf(const S& s) {
    if constexpr (std::is_integral_v<S>) return s;
    else return s.alpha;
}

#if defined(__SSE2__)
// The opacities of the four samples from p in 32-bit lanes.
inline __m128i FourAlphas(const Pixel8* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(0xFF));
}
inline __m128i FourAlphas(const uint8_t* p) {
    int32_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
}
inline __m128i FourAlphas(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline __m128i FourAlphas(const Pixel16* p) {
    const __m128i mask = _mm_set1_epi64x(0xFFFF);
    const __m128i a01 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    const __m128i a23 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), mask);
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a01, _MM_SHUFFLE(3, 1, 2, 0)), _mm_shuffle_epi32(a23, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Lane k: the sum of lanes 0..k (wrapping as the scalar integers would; the sums here are ones the
// one-by-one steps hold, so they are in range).
inline __m128i PrefixSums4(__m128i v) {
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}
inline int32_t LastLane(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3))); }

// Four blurred opacities floor(t / total), capped at MAX, stored as packed samples. The division in
// doubles is exact (see ResolveInDoubles): 0 <= t < 2^31, 0 < total < 2^31, quotients at most 65535.
// A sum of 0 gives 0, as Resolve does.
inline __m128i FourQuotients(__m128i t, __m128d total, int32_t max) {
    const __m128d q01 = _mm_div_pd(_mm_cvtepi32_pd(t), total);
    const __m128d q23 = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2))), total);
    const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q01), _mm_cvttpd_epi32(q23));
    const __m128i cap = _mm_set1_epi32(max);
    const __m128i over = _mm_cmpgt_epi32(q, cap);
    return _mm_or_si128(_mm_and_si128(over, cap), _mm_andnot_si128(over, q));
}
inline void StoreFourOpacities(__m128i t, __m128d total, uint8_t* out) {
    const __m128i q = FourQuotients(t, total, PixelTraits<Pixel8>::kMax);
    const int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128()));
    std::memcpy(out, &bits, sizeof bits);
}
inline void StoreFourOpacities(__m128i t, __m128d total, uint16_t* out) {
    const __m128i q = FourQuotients(t, total, PixelTraits<Pixel16>::kMax);
    // 0..32768 moved down by 32768 for the signed pack, and back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(q, bias), _mm_sub_epi32(q, bias)),
                                         _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
}
#endif

#if TESSEL_BLUR_AVX2
// The opacities of the eight samples from p in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i EightAlphas(const Pixel8* p) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi32(0xFF));
}
__attribute__((target("avx2"))) inline __m256i EightAlphas(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"))) inline __m256i EightAlphas(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"))) inline __m256i EightAlphas(const Pixel16* p) {
    const __m256i mask = _mm256_set1_epi64x(0xFFFF);
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a0 = _mm256_permutevar8x32_epi32(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), mask), evens);
    const __m256i a4 = _mm256_permutevar8x32_epi32(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4)), mask), evens);
    return _mm256_permute2x128_si256(a0, a4, 0x20);
}
// Lane k: the sum of lanes 0..k, wrapping as PrefixSums4 does.
__attribute__((target("avx2"))) inline __m256i PrefixSums8(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i low_total = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
    return _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), low_total, 0xF0));
}
__attribute__((target("avx2"))) inline int32_t LastLane8(__m256i v) { return _mm256_extract_epi32(v, 7); }
// A divisor's multiplier and shift for the lanes of DivideEight: the same numbers as ExactDivisor's.
struct LaneDivisor {
    __m256i multiplier;
    __m128i shift;
};
// Whether DivideEight can take a divisor: it is exact over the numerators the pass makes, and its
// multiplier fits 32 bits (a 32 x 32-bit product per lane). Every tent total of the 32-bit sums has
// one, for the opacity alone and for twice it (the glow).
inline bool InLanes(const ExactDivisor& d) { return d.exact && d.multiplier <= UINT32_MAX; }
__attribute__((target("avx2"))) inline LaneDivisor LaneDivisorOf(const ExactDivisor& d) {
    return {_mm256_set1_epi64x(static_cast<int64_t>(d.multiplier)), _mm_cvtsi32_si128(d.shift)};
}
// floor(n / d) in eight unsigned 32-bit lanes of numerators within the divisor's bound: each lane's
// (n * m) >> s as ExactDivisor::Divide makes it, the products of the even lanes and of the odd ones in
// 64 bits. The quotients are at most n, so they fit their lanes.
__attribute__((target("avx2"))) inline __m256i DivideEight(__m256i n, const LaneDivisor& d) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, d.multiplier), d.shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), d.multiplier), d.shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}
// Eight blurred opacities floor(t / total) by the total's reciprocal, capped at MAX, stored as packed
// samples: the quotients FourQuotients makes in doubles (both are exact), so the same samples.
template <typename S>
__attribute__((target("avx2"))) inline void StoreEightOpacitiesExact(__m256i t, const LaneDivisor& total, S* out) {
    const __m256i max = _mm256_set1_epi32(sizeof(S) == 1 ? PixelTraits<Pixel8>::kMax : PixelTraits<Pixel16>::kMax);
    const __m256i q = _mm256_min_epu32(DivideEight(t, total), max);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    if constexpr (sizeof(S) == 1) _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
}

// SlideRow's opacity steps eight centres at a time in 256-bit lanes, from c = lo while eight remain
// before hi: the same prefix sums over eight lanes, so the same integers. Leaves t, left and right as
// the steps one by one would and returns where it stopped.
template <typename Pixel, bool kEnter, bool kLeave, bool kReach, typename In>
__attribute__((target("avx2"))) int64_t SlideOpacityAvx2(const In* in, typename PixelTraits<Pixel>::Channel* out,
                                                         int64_t hx, int64_t r, const ExactDivisor& total, int32_t* t,
                                                         int32_t* left, int32_t* right, int64_t lo, int64_t hi) {
    const LaneDivisor divisor = LaneDivisorOf(total);
    const __m256i zero = _mm256_setzero_si256();
    __m256i moved_left = zero, moved_right = zero;
    int32_t tc = t[0], dc = right[0] - left[0];
    int64_t c = lo;
    for (; c + 8 <= hi; c += 8) {
        __m256i to_left = zero, to_right = zero;
        if constexpr (kEnter) {
            to_left = EightAlphas(in + c + 1);
            to_right = _mm256_sub_epi32(zero, to_left);
        }
        if constexpr (kLeave) to_left = _mm256_sub_epi32(to_left, EightAlphas(in + c - r));
        if constexpr (kReach) {
            to_right = _mm256_add_epi32(to_right, EightAlphas(in + c + r + 2));
            // The last sample this run takes in is at hi + r + 1.
            __builtin_prefetch(in + std::min(c + r + 2 + kPrefetchPixels, hi + r + 1));
        }
        moved_left = _mm256_add_epi32(moved_left, to_left);
        moved_right = _mm256_add_epi32(moved_right, to_right);
        const __m256i g = _mm256_sub_epi32(to_right, to_left);
        const __m256i g_through = PrefixSums8(g); // g(c) + ... + g(c + k)
        const __m256i d = _mm256_add_epi32(_mm256_set1_epi32(dc), _mm256_sub_epi32(g_through, g));
        const __m256i tv = _mm256_add_epi32(_mm256_set1_epi32(tc), _mm256_sub_epi32(PrefixSums8(d), d));
        StoreEightOpacitiesExact(tv, divisor, out + c + hx);
        tc = LastLane8(tv) + LastLane8(d);
        dc += LastLane8(g_through);
    }
    t[0] = tc;
    left[0] += LastLane8(PrefixSums8(moved_left));
    right[0] += LastLane8(PrefixSums8(moved_right));
    return c;
}
#endif

// The horizontal sums of one row moved along the sample centres c in [lo, hi), each centre's result
// written at c + hx. kEnter: sample c + 1 lies in the opaque columns (it enters the left box and leaves
// the right one); kLeave: sample c - r does (it leaves the left box); kReach: sample c + r + 2 does (it
// enters the right box). Within a run of centres the three answers do not change.
// In: the pixels of scratch1, or its opacities alone (an opacity plane, without kColour).
template <typename Pixel, typename Acc, bool kColour, bool kAvx2, bool kEnter, bool kLeave, bool kReach, typename In>
inline void SlideRow(const In* in, Sample<Pixel, kColour>* out, int64_t hx, int64_t r, Acc total, const ExactDivisor& alpha_div,
                     ColourDivisor* colour_div, Acc* t, Acc* left, Acc* right, int64_t lo, int64_t hi) {
#if defined(__SSE2__)
    if constexpr (kColour && kColourLanes<Pixel, Acc>) {
        // The same steps with the four sums of each box in vector lanes.
        // A chunk of centres' sums is kept, then resolved two pixels at a time where the pass allows.
        using Lanes = ColourLanes<Acc>;
        constexpr int64_t kChunk = 64;
        Acc sums[kChunk * kSums];
        Lanes vt = Lanes::Load(t), vl = Lanes::Load(left), vr = Lanes::Load(right);
        for (int64_t first = lo; first < hi; first += kChunk) {
            const int64_t m = std::min(kChunk, hi - first);
            for (int64_t j = 0; j < m; ++j) {
                const int64_t c = first + j;
                vt.Store(sums + kSums * j);
                vt = vt + (vr - vl);
                if constexpr (kEnter) {
                    const Lanes e = Lanes::Of(in[c + 1]);
                    vl = vl + e;
                    vr = vr - e;
                }
                if constexpr (kLeave) vl = vl - Lanes::Of(in[c - r]);
                if constexpr (kReach) vr = vr + Lanes::Of(in[c + r + 2]);
            }
            const int64_t done = colour_div->lanes ? ColourRunInLanes(sums, m, total, out + first + hx) : 0;
            for (int64_t j = done; j < m; ++j)
                out[first + j + hx] = Resolve<Pixel, Acc, kColour>(sums + kSums * j, total, 1, alpha_div, colour_div);
        }
        vt.Store(t);
        vl.Store(left);
        vr.Store(right);
        return;
    }
    if constexpr (!kColour && std::is_same_v<Acc, int32_t>) {
        // Four centres at a time. Along a run the sum moves as t(c + 1) = t(c) + D(c) with D = right -
        // left, and D moves by g(c) = (what enters the right box less what leaves it) - (the same for
        // the left box). Prefix sums of g over four lanes give the four centres' D, and prefix sums of
        // those their sums, each the integer the one-by-one steps reach.
#if TESSEL_BLUR_AVX2
        // (By the reciprocal of the total, which every total of 32-bit sums has in lanes; else the
        // steps of four below take all the centres.)
        if constexpr (kAvx2)
            if (InLanes(alpha_div))
                lo = SlideOpacityAvx2<Pixel, kEnter, kLeave, kReach>(in, out, hx, r, alpha_div, t, left, right, lo, hi);
#endif
        const __m128d divisor = _mm_set1_pd(static_cast<double>(total));
        const __m128i zero = _mm_setzero_si128();
        __m128i moved_left = zero, moved_right = zero; // what the chunks added to each box
        int32_t tc = t[0], dc = right[0] - left[0];
        int64_t c = lo;
        for (; c + 4 <= hi; c += 4) {
            __m128i to_left = zero, to_right = zero;
            if constexpr (kEnter) {
                to_left = FourAlphas(in + c + 1);
                to_right = _mm_sub_epi32(zero, to_left);
            }
            if constexpr (kLeave) to_left = _mm_sub_epi32(to_left, FourAlphas(in + c - r));
            if constexpr (kReach) to_right = _mm_add_epi32(to_right, FourAlphas(in + c + r + 2));
            moved_left = _mm_add_epi32(moved_left, to_left);
            moved_right = _mm_add_epi32(moved_right, to_right);
            const __m128i g_through = PrefixSums4(_mm_sub_epi32(to_right, to_left)); // g(c) + ... + g(c + k)
            const __m128i d = _mm_add_epi32(_mm_set1_epi32(dc), _mm_slli_si128(g_through, 4));
            const __m128i tv = _mm_add_epi32(_mm_set1_epi32(tc), _mm_slli_si128(PrefixSums4(d), 4));
            StoreFourOpacities(tv, divisor, out + c + hx);
            tc = LastLane(tv) + LastLane(d);
            dc += LastLane(g_through);
        }
        t[0] = tc;
        left[0] += LastLane(PrefixSums4(moved_left));
        right[0] += LastLane(PrefixSums4(moved_right));
        lo = c;
    }
#endif
    for (int64_t c = lo; c < hi; ++c) {
        if constexpr (kColour) out[c + hx] = Resolve<Pixel, Acc, kColour>(t, total, 1, alpha_div, colour_div);
        else out[c + hx] = Resolve<Pixel, Acc, kColour>(t, total, 1, alpha_div, colour_div).alpha;
        for (int k = 0; k < (kColour ? kSums : 1); ++k) t[k] += right[k] - left[k];
        if constexpr (kEnter) {
            AddSample<Pixel, Acc, kColour>(left, in[c + 1], 1);
            AddSample<Pixel, Acc, kColour>(right, in[c + 1], -1);
        }
        if constexpr (kLeave) AddSample<Pixel, Acc, kColour>(left, in[c - r], -1);
        if constexpr (kReach) AddSample<Pixel, Acc, kColour>(right, in[c + r + 2], 1);
    }
}

#if TESSEL_BLUR_AVX2
// ColourLanes<int64_t> in one 256-bit register, for the passes built for AVX2: the same 64-bit lane
// arithmetic, so the same numbers.
struct ColourLanes64Avx2 {
    __m256i v;
    __attribute__((target("avx2"))) static ColourLanes64Avx2 Load(const int64_t* s) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))};
    }
    template <typename Pixel> __attribute__((target("avx2"))) static ColourLanes64Avx2 Of(const Pixel& p) {
        return {_mm256_cvtepu32_epi64(SampleLanes(p))};
    }
    __attribute__((target("avx2"))) void Store(int64_t* s) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), v); }
    __attribute__((target("avx2"))) ColourLanes64Avx2 operator+(ColourLanes64Avx2 o) const { return {_mm256_add_epi64(v, o.v)}; }
    __attribute__((target("avx2"))) ColourLanes64Avx2 operator-(ColourLanes64Avx2 o) const { return {_mm256_sub_epi64(v, o.v)}; }
};
#endif

#if defined(__SSE2__)
// The widest radius ColourRowByPrefixes takes: a chunk of centres reads prefix sums 2r + 2 beyond it.
constexpr int64_t kPrefixRadius = 96;

// Prefix sums of one row's colour samples: Q(x) for x in [from, to) stored from `to_at` on, kSums to
// each x, the samples those of the opaque columns [l, rr). S and Q at `from` are read from s_at and
// q_at, and those at `to` left there.
template <typename Pixel, typename Acc>
inline void MakePrefixes(const Pixel* in, int64_t from, int64_t to, int64_t l, int64_t rr, Acc* s_at, Acc* q_at, Acc* to_at) {
    using Lanes = ColourLanes<Acc>;
    Lanes s = Lanes::Load(s_at), q = Lanes::Load(q_at);
    int64_t x = from;
    for (; x < std::min(to, l); ++x, to_at += kSums) {
        q.Store(to_at);
        q = q + s;
    }
    for (; x < std::min(to, rr); ++x, to_at += kSums) {
        q.Store(to_at);
        q = q + s;
        s = s + Lanes::template Of<Pixel>(in[x]);
    }
    for (; x < to; ++x, to_at += kSums) {
        q.Store(to_at);
        q = q + s;
    }
    s.Store(s_at);
    q.Store(q_at);
}
#if TESSEL_BLUR_AVX2
// MakePrefixes for 64-bit sums with each x's four in one 256-bit register, for processors with AVX2.
// Its own function built for AVX2, so no 256-bit value passes through code built without it.
template <typename Pixel>
__attribute__((target("avx2"))) void MakePrefixesAvx2(const Pixel* in, int64_t from, int64_t to, int64_t l, int64_t rr,
                                                      int64_t* s_at, int64_t* q_at, int64_t* to_at) {
    using Lanes = ColourLanes64Avx2;
    Lanes s = Lanes::Load(s_at), q = Lanes::Load(q_at);
    int64_t x = from;
    for (; x < std::min(to, l); ++x, to_at += kSums) {
        q.Store(to_at);
        q = q + s;
    }
    const int64_t samples_end = std::min(to, rr);
    if constexpr (std::is_same_v<Pixel, Pixel16>) {
        // Four samples' channel sums made at once (as ChannelsOfSamplesAvx2 makes them: each pixel's
        // opacity in its four 16-bit lanes, 1 in place of the first, times the pixel), then taken into
        // S one after another: the same products and additions, so the same sums.
        const __m256i ones = _mm256_set1_epi16(1);
        for (; x + 4 <= samples_end; x += 4, to_at += 4 * kSums) {
            __builtin_prefetch(in + std::min(x + kPrefetchPixels, rr - 1));
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
            const __m256i m = _mm256_blend_epi16(a, ones, 0x11);
            const __m256i lo = _mm256_mullo_epi16(v, m), hi = _mm256_mulhi_epu16(v, m);
            // Samples 0 and 2 (one in each half), then 1 and 3, four 32-bit sums each.
            const __m256i s02 = _mm256_unpacklo_epi16(lo, hi), s13 = _mm256_unpackhi_epi16(lo, hi);
            const Lanes sample[4] = {{_mm256_cvtepu32_epi64(_mm256_castsi256_si128(s02))},
                                     {_mm256_cvtepu32_epi64(_mm256_castsi256_si128(s13))},
                                     {_mm256_cvtepu32_epi64(_mm256_extracti128_si256(s02, 1))},
                                     {_mm256_cvtepu32_epi64(_mm256_extracti128_si256(s13, 1))}};
            for (int k = 0; k < 4; ++k) {
                q.Store(to_at + k * kSums);
                q = q + s;
                s = s + sample[k];
            }
        }
    }
    for (; x < samples_end; ++x, to_at += kSums) {
        __builtin_prefetch(in + std::min(x + kPrefetchPixels, rr - 1));
        q.Store(to_at);
        q = q + s;
        s = s + Lanes::template Of<Pixel>(in[x]);
    }
    for (; x < to; ++x, to_at += kSums) {
        q.Store(to_at);
        q = q + s;
    }
    s.Store(s_at);
    q.Store(q_at);
}
#endif

// The colour sums of one row at the centres [c_begin, c_end) (results at c + hx) from prefix sums
// instead of sliding boxes. With S(x) the sum of the samples before x and Q(x) the sum of S before x,
// the tent sum is
//     T(c) = Q(c + r + 2) - 2 Q(c + 1) + Q(c - r),
// each sample weighed by r + 1 less its distance from c. Every sample is taken into S once, where the
// sliding boxes take it in and out three times, and the tent sums of a chunk of centres are one plain
// loop over the prefix sums. Q grows past the sums' integers along a long row, but they are added
// and taken away as unsigned (wrapping) integers, and the difference of wrapped values is the true T,
// which lies within them (the bounds Run checks). The samples are those of the opaque columns [l, rr);
// the others are transparent.
template <typename Pixel, typename Acc, bool kAvx2>
void ColourRowByPrefixes(const Pixel* in, Pixel* out, int64_t hx, int64_t r, Acc total, const ExactDivisor& alpha_div,
                         ColourDivisor* colour_div, int64_t l, int64_t rr, int64_t c_begin, int64_t c_end) {
    using Unsigned = std::make_unsigned_t<Acc>;
    constexpr int64_t kChunk = 128;
    // A chunk's centres [first, first + m) read Q(x) for x in [first - r, first + m + r + 2), held from
    // the start of `prefix`, kSums to each x; the 2r + 2 past the chunk are where the next one starts.
    Acc prefix[(kChunk + 2 * kPrefixRadius + 2) * kSums];
    Acc sums[kChunk * kSums];
    const int64_t keep = 2 * r + 2;
    Acc s[kSums] = {}, q[kSums] = {}; // S(x) and Q(x) at the next x to be made, 0 at c_begin - r
    auto make = [&](int64_t from, int64_t to, Acc* to_at) {
#if TESSEL_BLUR_AVX2
        if constexpr (kAvx2 && std::is_same_v<Acc, int64_t>) {
            MakePrefixesAvx2(in, from, to, l, rr, s, q, to_at);
            return;
        }
#endif
        MakePrefixes(in, from, to, l, rr, s, q, to_at);
    };
    for (int64_t first = c_begin; first < c_end; first += kChunk) {
        const int64_t m = std::min(kChunk, c_end - first);
        if (first == c_begin) {
            make(c_begin - r, c_begin + m + r + 2, prefix);
        } else {
            // The previous chunk was whole: what this one shares with it lies from kChunk on.
            std::memmove(prefix, prefix + kSums * kChunk, static_cast<size_t>(keep * kSums) * sizeof(Acc));
            make(first + r + 2, first + m + r + 2, prefix + kSums * keep);
        }
        const Unsigned* at_c_plus_r_2 = reinterpret_cast<const Unsigned*>(prefix + kSums * keep);
        const Unsigned* at_c_plus_1 = reinterpret_cast<const Unsigned*>(prefix + kSums * (r + 1));
        const Unsigned* at_c_minus_r = reinterpret_cast<const Unsigned*>(prefix);
        for (int64_t e = 0; e < kSums * m; ++e)
            sums[e] = static_cast<Acc>(at_c_plus_r_2[e] - at_c_plus_1[e] - at_c_plus_1[e] + at_c_minus_r[e]);
        int64_t done = 0;
        if (colour_div->lanes) {
#if TESSEL_BLUR_AVX2
            if constexpr (kAvx2) done = ColourRunInLanesAvx2(sums, m, total, out + first + hx);
            else done = ColourRunInLanes(sums, m, total, out + first + hx);
#else
            done = ColourRunInLanes(sums, m, total, out + first + hx);
#endif
        }
        for (int64_t j = done; j < m; ++j)
            out[first + j + hx] = Resolve<Pixel, Acc, true>(sums + kSums * j, total, 1, alpha_div, colour_div);
    }
}
#endif

// Colour radii up to this (both ways) take the horizontal pass inside the vertical one, strip by strip
// (see VerticalPass): a strip's row of the horizontal blur is made as the vertical sums take it in,
// into a ring of the 2r + 3 rows the two boxes span, and read back from there while it is still in the
// first-level cache, instead of being written to scratch2 and read back from the memory. Each strip's
// row makes its own prefix sums, 2r + 2 samples more than its share of the row, few at such radii.
constexpr int64_t kInStripRadius = 8;

// Whether a pass's horizontal blur is made in the vertical pass's strips.
template <typename Pixel, typename Acc, bool kColour> bool HorizontalInStrips(const BlurPlan& plan) {
#if defined(__SSE2__)
    if constexpr (kColour && kColourLanes<Pixel, Acc>) return plan.rx <= kInStripRadius && plan.ry <= kInStripRadius;
#endif
    (void)plan;
    return false;
}

// Horizontal pass over rows [src.top, src.bottom) of scratch1 into scratch2, over the columns
// [out_left, out_right) that the opaque columns [src.left, src.right) can reach. Each row slides only
// over what its own opaque columns reach and is cleared elsewhere. The centres are cut where a sample
// entering or leaving a box crosses the edge of the row's opaque columns, so each run slides without
// asking where its samples lie.
template <typename Pixel, typename Acc, bool kColour, bool kAvx2, typename In = Pixel>
void HorizontalPass(const BlurPlan& plan, const ImageView* scratch1, ImageView* scratch2,
                    const Extent& src, const RowSpans& spans, int64_t out_left, int64_t out_right) {
    const int64_t r = plan.rx;
    const Acc total = static_cast<Acc>(r + 1) * static_cast<Acc>(r + 1);
    const ExactDivisor alpha_div = AlphaDivisor<Pixel, Acc>(total, 1);
    ColourDivisor colour_div;
    colour_div.doubles = ColourInDoubles<Pixel, Acc>(total, 1);
#if defined(__SSE2__)
    colour_div.lanes = ColourRowInLanesExact<Pixel, Acc>(total, 1);
#endif
    for (int64_t y = src.top; y < src.bottom; ++y) {
        const In* in = reinterpret_cast<const In*>(static_cast<const char*>(scratch1->pixels) + y * scratch1->row_bytes);
        Sample<Pixel, kColour>* out = SampleRow<Pixel, kColour>(scratch2, y);
        // Outside what the row's own opaque columns reach, the blur is transparent.
        int64_t reach_left, reach_right;
        ReachOfRow(spans, src, y, r, plan.hx, out_left, out_right, &reach_left, &reach_right);
        std::memset(static_cast<void*>(out + out_left), 0, static_cast<size_t>(reach_left - out_left) * sizeof(*out));
        std::memset(static_cast<void*>(out + reach_right), 0, static_cast<size_t>(out_right - reach_right) * sizeof(*out));
        if (reach_left >= reach_right) continue;
        int64_t l, rr;
        spans.Of(y, src, &l, &rr);
        const int64_t c_begin = reach_left - plan.hx, c_end = reach_right - plan.hx;
#if defined(__SSE2__)
        if constexpr (kColour && kColourLanes<Pixel, Acc>) {
            if (r <= kPrefixRadius) {
                ColourRowByPrefixes<Pixel, Acc, kAvx2>(in, out, plan.hx, r, total, alpha_div, &colour_div, l, rr, c_begin, c_end);
                continue;
            }
        }
#endif
        // Centres c with c + 1, c - r and c + r + 2 in [l, rr).
        const int64_t enter_lo = l - 1, enter_hi = rr - 1;
        const int64_t leave_lo = l + r, leave_hi = rr + r;
        const int64_t reach_lo = l - r - 2, reach_hi = rr - r - 2;
        int64_t cuts[8] = {c_begin, c_end, enter_lo, enter_hi, leave_lo, leave_hi, reach_lo, reach_hi};
        std::sort(cuts, cuts + 8);
        const int64_t c0 = c_begin;
        Acc t[kSums] = {}, left[kSums] = {}, right[kSums] = {};
        for (int64_t c = std::max(l, c0 - r); c <= std::min(rr - 1, c0 + r + 1); ++c) {
            const int64_t d = c - c0;
            if (d <= r) AddSample<Pixel, Acc, kColour>(t, in[c], r + 1 - (d < 0 ? -d : d));
            if (d <= 0) AddSample<Pixel, Acc, kColour>(left, in[c], 1);
            else AddSample<Pixel, Acc, kColour>(right, in[c], 1);
        }
        for (int i = 0; i + 1 < 8; ++i) {
            const int64_t lo = std::max(cuts[i], c_begin), hi = std::min(cuts[i + 1], c_end);
            if (lo >= hi) continue;
            const bool enter = lo >= enter_lo && lo < enter_hi;
            const bool leave = lo >= leave_lo && lo < leave_hi;
            const bool reach = lo >= reach_lo && lo < reach_hi;
            const int64_t hx = plan.hx;
            switch ((enter ? 4 : 0) | (leave ? 2 : 0) | (reach ? 1 : 0)) {
            case 0: SlideRow<Pixel, Acc, kColour, kAvx2, false, false, false>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 1: SlideRow<Pixel, Acc, kColour, kAvx2, false, false, true>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 2: SlideRow<Pixel, Acc, kColour, kAvx2, false, true, false>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 3: SlideRow<Pixel, Acc, kColour, kAvx2, false, true, true>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 4: SlideRow<Pixel, Acc, kColour, kAvx2, true, false, false>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 5: SlideRow<Pixel, Acc, kColour, kAvx2, true, false, true>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            case 6: SlideRow<Pixel, Acc, kColour, kAvx2, true, true, false>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            default: SlideRow<Pixel, Acc, kColour, kAvx2, true, true, true>(in, out, hx, r, total, alpha_div, &colour_div, t, left, right, lo, hi); break;
            }
        }
    }
}

// What the merge lays down for a blurred opacity q when the pass recolours: the colour's channels with
// its opacity scaled by the curve of q. Made once per pass; for 8-bit pixels every opacity's result is
// looked up in a table.
template <typename Pixel> struct Recolour {
    using Channel = typename PixelTraits<Pixel>::Channel;
    static constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    static constexpr bool kTable = !PixelTraits<Pixel>::kDeep;
    Pixel src = {};
    int64_t colour_alpha = 0;
    Channel alpha_of[kTable ? kMax + 1 : 1] = {};
    uint32_t word_of[kTable ? kMax + 1 : 1] = {}; // Source(q) as the 32-bit word of its bytes, for q in 0..MAX

    explicit Recolour(const BlurPlan& plan) {
        colour_alpha = std::clamp<int64_t>(plan.colour.alpha, 0, kMax);
        src.red = ClampChannel<Pixel>(plan.colour.red);
        src.green = ClampChannel<Pixel>(plan.colour.green);
        src.blue = ClampChannel<Pixel>(plan.colour.blue);
        if constexpr (kTable) {
            for (int32_t q = 0; q <= kMax; ++q) {
                alpha_of[q] = Compute(q);
                Pixel p = src;
                p.alpha = alpha_of[q];
                static_assert(sizeof p == sizeof word_of[0]);
                std::memcpy(&word_of[q], &p, sizeof p);
            }
        }
    }
    Channel Compute(int32_t q) const { return ClampChannel<Pixel>(colour_alpha * Curve<Pixel>(q) / kMax); }
    // q within 1..MAX.
    Pixel Source(int32_t q) const {
        Pixel p = src;
        if constexpr (kTable) p.alpha = alpha_of[q];
        else p.alpha = Compute(q);
        return p;
    }
};

#if defined(__SSE2__)
// Lane-wise products of 32-bit lanes, for products below 2^32.
inline __m128i MulLow32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The recoloured pixels of a row of 32-bit opacity sums t[0, m), four at a time; returns how many it
// made (the rest are made one by one). The opacity floor(t * scale / total) is divided in doubles,
// exact as ResolveInDoubles says: t * scale < 2^32, the total below 2^31 and the quotient at most
// 2 * 65535. Capped at MAX, it is reshaped by the curve and scales the colour's opacity (through the
// table at 8 bits). An opacity sum of 0 gives opacity 0, which merges as nothing.
template <typename Pixel>
int64_t RecolourRowInLanes(const Recolour<Pixel>& recolour, const int32_t* t, int64_t m, int32_t total,
                           int64_t alpha_scale, Pixel* blurred) {
    constexpr int32_t kMax = PixelTraits<Pixel>::kMax;
    const __m128d scale = _mm_set1_pd(static_cast<double>(alpha_scale));
    const __m128d divisor = _mm_set1_pd(static_cast<double>(total));
    const __m128i max = _mm_set1_epi32(kMax);
    int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sums, _mm_setzero_si128())) == 0xFFFF) {
            std::memset(static_cast<void*>(blurred + i), 0, 4 * sizeof(Pixel));
            continue;
        }
        const __m128d q01 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(sums), scale), divisor);
        const __m128d q23 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2))), scale), divisor);
        __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q01), _mm_cvttpd_epi32(q23));
        const __m128i over = _mm_cmpgt_epi32(q, max);
        q = _mm_or_si128(_mm_and_si128(over, max), _mm_andnot_si128(over, q));
        if constexpr (Recolour<Pixel>::kTable) {
            alignas(16) int32_t qs[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(qs), q);
            for (int k = 0; k < 4; ++k) {
                Pixel p = recolour.src;
                p.alpha = recolour.alpha_of[qs[k]];
                blurred[i + k] = p;
            }
        } else {
            // 32768 - (32768 - q)^2 / 32768, then colour alpha * curve / 32768: every product at most
            // 2^30, every quotient a shift of a non-negative number.
            const __m128i d = _mm_sub_epi32(max, q);
            const __m128i curve = _mm_sub_epi32(max, _mm_srli_epi32(MulLow32(d, d), 15));
            const __m128i alpha =
                _mm_srli_epi32(MulLow32(_mm_set1_epi32(static_cast<int32_t>(recolour.colour_alpha)), curve), 15);
            // Each pixel: alpha | red << 16 in its low 32 bits, green | blue << 16 in its high ones.
            const __m128i low = _mm_or_si128(alpha, _mm_set1_epi32(static_cast<int32_t>(uint32_t{recolour.src.red} << 16)));
            const __m128i high = _mm_set1_epi32(static_cast<int32_t>(recolour.src.green | uint32_t{recolour.src.blue} << 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blurred + i), _mm_unpacklo_epi32(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blurred + i + 2), _mm_unpackhi_epi32(low, high));
        }
    }
    return i;
}

#if TESSEL_BLUR_AVX2
// RecolourRowInLanes for 8-bit pixels eight at a time in 256-bit lanes, for processors with AVX2: the
// same quotients floor(t * scale / total), by the total's reciprocal (exact for every t * scale the pass
// makes; InLanes), and each pixel gathered whole from the table of the colour at every opacity. Four
// sums of 0 give four transparent pixels there, and here the table's pixel of opacity 0 where the other
// four are not all 0; either merges as nothing. Returns how many it made.
__attribute__((target("avx2"))) inline int64_t RecolourRowInLanesAvx2(const Recolour<Pixel8>& recolour, const int32_t* t,
                                                                       int64_t m, const ExactDivisor& total,
                                                                       int64_t alpha_scale, Pixel8* blurred) {
    const __m256i scale = _mm256_set1_epi32(static_cast<int32_t>(alpha_scale));
    const LaneDivisor divisor = LaneDivisorOf(total);
    const __m256i max = _mm256_set1_epi32(PixelTraits<Pixel8>::kMax);
    const int* words = reinterpret_cast<const int*>(recolour.word_of);
    int64_t i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        if (_mm256_testz_si256(sums, sums)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(blurred + i), _mm256_setzero_si256());
            continue;
        }
        const __m256i q = _mm256_min_epu32(DivideEight(_mm256_mullo_epi32(sums, scale), divisor), max);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blurred + i), _mm256_i32gather_epi32(words, q, 4));
    }
    return i;
}

// RecolourRowInLanes for 16-bit pixels eight at a time in 256-bit lanes, for processors with AVX2: the
// same quotients floor(t * scale / total), by the total's reciprocal (exact for every t * scale the pass
// makes; InLanes), and the same 32-bit products (_mm256_mullo_epi32 keeps their low 32 bits, all of
// them below 2^31), so the same pixels. Returns how many it made.
__attribute__((target("avx2"))) inline int64_t RecolourRowInLanesAvx2(const Recolour<Pixel16>& recolour, const int32_t* t,
                                                                       int64_t m, const ExactDivisor& total,
                                                                       int64_t alpha_scale, Pixel16* blurred) {
    constexpr int32_t kMax = PixelTraits<Pixel16>::kMax;
    const __m256i scale = _mm256_set1_epi32(static_cast<int32_t>(alpha_scale));
    const LaneDivisor divisor = LaneDivisorOf(total);
    const __m256i max = _mm256_set1_epi32(kMax);
    const __m256i colour_alpha = _mm256_set1_epi32(static_cast<int32_t>(recolour.colour_alpha));
    const __m256i red = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{recolour.src.red} << 16));
    const __m256i high = _mm256_set1_epi32(static_cast<int32_t>(recolour.src.green | uint32_t{recolour.src.blue} << 16));
    int64_t i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        if (_mm256_testz_si256(sums, sums)) {
            std::memset(static_cast<void*>(blurred + i), 0, 8 * sizeof(Pixel16));
            continue;
        }
        const __m256i q = _mm256_min_epu32(DivideEight(_mm256_mullo_epi32(sums, scale), divisor), max);
        const __m256i d = _mm256_sub_epi32(max, q);
        const __m256i curve = _mm256_sub_epi32(max, _mm256_srli_epi32(_mm256_mullo_epi32(d, d), 15));
        const __m256i alpha = _mm256_srli_epi32(_mm256_mullo_epi32(colour_alpha, curve), 15);
        const __m256i low = _mm256_or_si256(alpha, red);
        // Within each half: pixels 0 and 1 (4 and 5), then 2 and 3 (6 and 7).
        const __m256i first = _mm256_unpacklo_epi32(low, high), second = _mm256_unpackhi_epi32(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blurred + i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blurred + i + 4), _mm256_permute2x128_si256(first, second, 0x31));
    }
    return i;
}

// The channels of n 16-bit samples for the vertical pass's sums, channel by channel: out[0][i] the
// opacity a of p[i], out[1..3][i] a times its red, green and blue (at most 65535 * 65535 < 2^32), four
// samples at a time in 256-bit lanes, for processors with AVX2.
__attribute__((target("avx2"))) inline void ChannelsOfSamplesAvx2(const Pixel16* p, int64_t n,
                                                                   uint32_t (*out)[StripColumns<int64_t>()]) {
    // Each sample's opacity in its four 16-bit lanes, with 1 in place of the first: the products are
    // then a, a * red, a * green, a * blue.
    const __m256i ones = _mm256_set1_epi16(1);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
        const __m256i m = _mm256_blend_epi16(a, ones, 0x11);
        const __m256i lo = _mm256_mullo_epi16(v, m), hi = _mm256_mulhi_epu16(v, m);
        // Samples 0 and 2 (one in each half), then 1 and 3, four 32-bit channels each.
        const __m256i s02 = _mm256_unpacklo_epi16(lo, hi), s13 = _mm256_unpackhi_epi16(lo, hi);
        // Channels 0 and 1 of samples 0 to 3, then channels 2 and 3.
        const __m256i c01 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(s02, s13), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i c23 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(s02, s13), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), _mm256_castsi256_si128(c01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + i), _mm256_extracti128_si256(c01, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + i), _mm256_castsi256_si128(c23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + i), _mm256_extracti128_si256(c23, 1));
    }
    for (; i < n; ++i) {
        const uint32_t a = p[i].alpha;
        out[0][i] = a;
        out[1][i] = a * p[i].red;
        out[2][i] = a * p[i].green;
        out[3][i] = a * p[i].blue;
    }
}
#endif
#endif

// The base image's part of a merge (see BaseImage): row segments of the output laid from the base
// image, or cleared, clipped to the box. Lays nothing when the box is empty.
struct BaseLayer {
    const ImageView* image = nullptr; // null: transparent black
    ImageView* output = nullptr;
    ScratchBox box; // frame pixels, within the output
    int64_t pixel_bytes = 0;

    // Row y, columns [x0, x1) of the frame.
    void Lay(int64_t y, int64_t x0, int64_t x1) const {
        if (y < box.top || y >= box.bottom) return;
        x0 = std::max<int64_t>(x0, box.left);
        x1 = std::min<int64_t>(x1, box.right);
        if (x0 >= x1) return;
        uint8_t* to = static_cast<uint8_t*>(output->pixels) + y * output->row_bytes + x0 * pixel_bytes;
        const size_t bytes = static_cast<size_t>((x1 - x0) * pixel_bytes);
        if (image != nullptr)
            std::memmove(to, static_cast<const uint8_t*>(image->pixels) + y * image->row_bytes + x0 * pixel_bytes, bytes);
        else std::memset(to, 0, bytes);
    }
    // Rows [y0, y1), columns [x0, x1) of the frame.
    void LayRows(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
        for (int64_t y = std::max<int64_t>(y0, box.top); y < std::min<int64_t>(y1, box.bottom); ++y) Lay(y, x0, x1);
    }
    void LayAll() const { LayRows(box.left, box.top, box.right, box.bottom); }
    // Asks for what Lay(y, x0, x1) will read (PrefetchBytes).
    void Prefetch(int64_t y, int64_t x0, int64_t x1) const {
        if (image == nullptr || y < box.top || y >= box.bottom) return;
        x0 = std::max<int64_t>(x0, box.left);
        x1 = std::min<int64_t>(x1, box.right);
        if (x0 < x1)
            PrefetchBytes(static_cast<const uint8_t*>(image->pixels) + y * image->row_bytes + x0 * pixel_bytes,
                          (x1 - x0) * pixel_bytes);
    }
};

// The layer of `base` over `output`, its box clipped to the output; an empty box without a base or
// without the output's pixels.
BaseLayer BaseLayerOf(const BaseImage* base, ImageView* output) {
    BaseLayer layer;
    if (base == nullptr || output == nullptr || output->pixels == nullptr) return layer;
    layer.image = base->image;
    layer.output = output;
    layer.pixel_bytes = output->depth_bits == 16 ? int64_t{sizeof(Pixel16)} : int64_t{sizeof(Pixel8)};
    layer.box.left = std::clamp(base->box.left, 0, output->width_px);
    layer.box.right = std::clamp(base->box.right, 0, output->width_px);
    layer.box.top = std::clamp(base->box.top, 0, output->height_px);
    layer.box.bottom = std::clamp(base->box.bottom, 0, output->height_px);
    return layer;
}

// Vertical pass from rows [src.top, src.bottom) and columns [src.left, src.right) of scratch2 into
// the rows [out_top, out_bottom), merged into the output frame (clipped to its size). Rows and columns
// are the scratch images' own, the output's lie `origin` further on.
// A strip of columns keeps its sums channel by channel, so each row's update is a few plain loops over
// the strip; it runs only over the band of rows whose horizontal blur (from the row spans of the opaque
// extent `opaque`) reaches the strip, and rows outside that band read as a strip of transparent pixels.
// kAvx2: the pass is built for AVX2 (TentBlurAvx2), so the merge may take 256-bit lanes.
// The base image is laid strip by strip: a row's segment just before it is merged, the strip's rows
// above and below the merged ones and the columns beside the strips once.
// Where HorizontalInStrips says so, scratch2 is neither written nor read: each strip's rows of the
// horizontal blur are made here from scratch1, the very pixels HorizontalPass would have left there.
template <typename Pixel, typename Acc, bool kColour, bool kAvx2>
void VerticalPass(const BlurPlan& plan, const ImageView* scratch1, const ImageView* scratch2, ImageView* output,
                  const Extent& src, const RowSpans& spans, const Extent& opaque, int64_t out_top, int64_t out_bottom,
                  ScratchOrigin origin, const BaseLayer& base) {
    constexpr int kChannels = kColour ? kSums : 1;
    const int64_t r = plan.ry;
    const Acc total = static_cast<Acc>(r + 1) * static_cast<Acc>(r + 1);
    const int64_t merge_right = std::min<int64_t>(src.right, int64_t{output->width_px} - origin.x);
    const int64_t merge_bottom = std::min<int64_t>(out_bottom, int64_t{output->height_px} - origin.y);
    const ExactDivisor alpha_div = AlphaDivisor<Pixel, Acc>(total, plan.alpha_scale);
    ColourDivisor colour_div;
    colour_div.doubles = ColourInDoubles<Pixel, Acc>(total, plan.alpha_scale);
#if defined(__SSE2__)
    const bool colour_in_lanes = ColourRowInLanesExact<Pixel, Acc>(total, plan.alpha_scale);
#endif
    using S = Sample<Pixel, kColour>;
    static constexpr S kClear[kStripColumns] = {};
    const Recolour<Pixel> recolour(plan);
    // One sample's channel k: alpha, then alpha times red, green, blue.
    auto channel = [](const S& p, int k) -> Acc {
        const Acc a = AlphaOf(p);
        if constexpr (kColour) {
            switch (k) {
            case 1: return a * p.red;
            case 2: return a * p.green;
            case 3: return a * p.blue;
            default: break;
            }
        }
        return a;
    };
    constexpr int64_t kColumns = StripColumns<Acc>();
    Pixel blurred[kColumns];
    const ScratchBox& laid = base.box;
    // The horizontal blur made strip by strip: its total and divisors as HorizontalPass takes them, and
    // a ring of the strip's rows, slot (row mod 2r + 3), each pointing at its row or at kClear.
#if defined(__SSE2__)
    constexpr bool kInStrips = kColour && kColourLanes<Pixel, Acc>;
#else
    constexpr bool kInStrips = false;
#endif
    const bool in_strips = HorizontalInStrips<Pixel, Acc, kColour>(plan);
    constexpr int64_t kInStripRows = kInStrips ? 2 * kInStripRadius + 3 : 1;
    [[maybe_unused]] S in_strip_rows[kInStripRows][kInStrips ? kColumns : 1];
    [[maybe_unused]] const S* in_strip_at[kInStripRows] = {};
    const int64_t in_strip_ring = 2 * r + 3;
    [[maybe_unused]] const auto in_strip_slot = [in_strip_ring](int64_t row) {
        return ((row % in_strip_ring) + in_strip_ring) % in_strip_ring;
    };
    const Acc h_total = static_cast<Acc>(plan.rx + 1) * static_cast<Acc>(plan.rx + 1);
    [[maybe_unused]] const ExactDivisor h_alpha_div = AlphaDivisor<Pixel, Acc>(h_total, 1);
    [[maybe_unused]] ColourDivisor h_colour_div;
    h_colour_div.doubles = ColourInDoubles<Pixel, Acc>(h_total, 1);
#if defined(__SSE2__)
    h_colour_div.lanes = ColourRowInLanesExact<Pixel, Acc>(h_total, 1);
#endif
    for (int64_t xs = src.left; xs < src.right; xs += kColumns) {
        const int64_t n = std::min<int64_t>(kColumns, src.right - xs);
        // The strip's columns in the frame.
        const int64_t fx0 = xs + origin.x, fx1 = fx0 + n;
        // The rows whose horizontal blur reaches the strip; the others are transparent there, and so is
        // the vertical blur away from them.
        int64_t band_top = src.bottom, band_bottom = src.top;
        for (int64_t row = src.top; row < src.bottom; ++row) {
            int64_t lo, hi;
            ReachOfRow(spans, opaque, row, plan.rx, plan.hx, src.left, src.right, &lo, &hi);
            if (lo < hi && lo < xs + n && hi > xs) {
                band_top = std::min(band_top, row);
                band_bottom = row + 1;
            }
        }
        const int64_t y_begin = std::max(out_top, band_top - r + plan.hy);
        const int64_t y_end = std::min(out_bottom, band_bottom + r + plan.hy);
        if (band_top >= band_bottom || y_begin >= y_end || xs >= merge_right) {
            base.LayRows(fx0, laid.top, fx1, laid.bottom);
            continue;
        }
        // The frame rows the strip merges into: the base above them now, below them afterwards.
        const int64_t merged_top = y_begin + origin.y;
        const int64_t merged_bottom = std::max(y_begin, std::min(y_end, merge_bottom)) + origin.y;
        base.LayRows(fx0, laid.top, fx1, merged_top);
        auto strip_at = [&](int64_t row) -> const S* {
            if (row < band_top || row >= band_bottom) return kClear;
            if constexpr (kInStrips)
                if (in_strips) return in_strip_at[in_strip_slot(row)];
            return SampleRow<Pixel, kColour>(scratch2, row) + xs;
        };
        // The horizontal blur of row `row` over the strip's columns into its slot of the ring: clear
        // outside what the row's opaque columns reach, as HorizontalPass leaves it.
        [[maybe_unused]] auto make_strip_row = [&](int64_t row) {
#if defined(__SSE2__)
            if constexpr (kInStrips) {
                if (row < band_top || row >= band_bottom) return;
                const int64_t slot = in_strip_slot(row);
                int64_t lo, hi;
                ReachOfRow(spans, opaque, row, plan.rx, plan.hx, src.left, src.right, &lo, &hi);
                lo = std::max(lo, xs);
                hi = std::min(hi, xs + n);
                if (lo >= hi) {
                    in_strip_at[slot] = kClear;
                    return;
                }
                S* to = in_strip_rows[slot];
                in_strip_at[slot] = to;
                std::memset(static_cast<void*>(to), 0, static_cast<size_t>(lo - xs) * sizeof(S));
                std::memset(static_cast<void*>(to + (hi - xs)), 0, static_cast<size_t>(xs + n - hi) * sizeof(S));
                int64_t l, rr;
                spans.Of(row, opaque, &l, &rr);
                ColourRowByPrefixes<Pixel, Acc, kAvx2>(PixelAt<Pixel>(scratch1, 0, row), to, plan.hx - xs, plan.rx, h_total,
                                                       h_alpha_div, &h_colour_div, l, rr, lo - plan.hx, hi - plan.hx);
            }
#endif
            (void)row;
        };
        Acc t[kChannels][kColumns] = {}, left[kChannels][kColumns] = {}, right[kChannels][kColumns] = {};
        int64_t c0 = y_begin - plan.hy;
        if (in_strips)
            for (int64_t row = c0 - r; row <= c0 + r + 1; ++row) make_strip_row(row);
        for (int64_t row = std::max(band_top, c0 - r); row <= std::min(band_bottom - 1, c0 + r + 1); ++row) {
            const S* p = strip_at(row);
            const int64_t d = row - c0;
            const Acc w = r + 1 - (d < 0 ? -d : d);
            for (int k = 0; k < kChannels; ++k)
                for (int64_t i = 0; i < n; ++i) {
                    const Acc v = channel(p[i], k);
                    if (d <= r) t[k][i] += w * v;
                    if (d <= 0) left[k][i] += v;
                    else right[k][i] += v;
                }
        }
#if TESSEL_BLUR_AVX2
        // 16-bit colour sums with AVX2 and a small radius: each row's channels are taken once, as it
        // enters the right box, into a ring of the 2r + 3 rows the two boxes span, and read from there
        // as it enters the left box and leaves it.
        constexpr bool kRingable = kAvx2 && kColour && std::is_same_v<Acc, int64_t> && std::is_same_v<Pixel, Pixel16>;
        constexpr int64_t kRingRows = kRingable ? 15 : 1;
        [[maybe_unused]] const bool ring_used = kRingable && 2 * r + 3 <= kRingRows;
        [[maybe_unused]] alignas(32) uint32_t ring[kRingRows][kSums][kRingable ? kColumns : 1];
        const int64_t ring_rows = 2 * r + 3;
        [[maybe_unused]] const auto slot = [ring_rows](int64_t row) { return ((row % ring_rows) + ring_rows) % ring_rows; };
        if constexpr (kRingable) {
            if (ring_used)
                for (int64_t row = c0 - r; row <= c0 + r + 1; ++row) ChannelsOfSamplesAvx2(strip_at(row), n, ring[slot(row)]);
        }
        // With the ring (r <= 6) the opacity sums, t at most (r + 1)^2 * 65535 < 2^22 and each box at most
        // (r + 1) * 65535, are held in 32 bits: eight to a 256-bit step instead of four. The colour sums
        // stay in 64 bits. The resolve reads them from there when it resolves the whole row in lanes.
        [[maybe_unused]] const bool alpha32 = kRingable && ring_used && colour_in_lanes;
        [[maybe_unused]] alignas(32) int32_t t_a[kRingable ? kColumns : 1], left_a[kRingable ? kColumns : 1],
            right_a[kRingable ? kColumns : 1];
        if constexpr (kRingable) {
            if (alpha32)
                for (int64_t i = 0; i < n; ++i) {
                    t_a[i] = static_cast<int32_t>(t[0][i]);
                    left_a[i] = static_cast<int32_t>(left[0][i]);
                    right_a[i] = static_cast<int32_t>(right[0][i]);
                }
        }
#endif
        for (int64_t y = y_begin; y < y_end; ++y, ++c0) {
            {
                // The rows this loop reaches kPrefetchRows from now: the strip's row entering the right
                // box, the output's row and the base image's row it merges into.
                const int64_t row = c0 + r + 2 + kPrefetchRows;
                if (row >= band_top && row < band_bottom) {
                    if (in_strips) {
                        // The samples of scratch1 the strip's row is made from.
                        int64_t l, rr;
                        spans.Of(row, opaque, &l, &rr);
                        l = std::max(l, xs - plan.hx - plan.rx);
                        rr = std::min(rr, xs + n - plan.hx + plan.rx + 2);
                        if (l < rr) PrefetchBytes(PixelAt<Pixel>(scratch1, l, row), (rr - l) * int64_t{sizeof(Pixel)});
                    } else {
                        PrefetchBytes(SampleRow<Pixel, kColour>(scratch2, row) + xs, n * int64_t{sizeof(S)});
                    }
                }
                const int64_t ya = y + kPrefetchRows;
                if (ya < y_end && ya < merge_bottom && xs < merge_right) {
                    const int64_t m = std::min(n, merge_right - xs);
                    PrefetchBytes(PixelAt<Pixel>(output, xs + origin.x, ya + origin.y), m * int64_t{sizeof(Pixel)});
                    base.Prefetch(ya + origin.y, fx0, fx0 + m);
                }
            }
            if (y < merge_bottom && xs < merge_right) {
                // The strip's row of blurred pixels first (transparent ones merge as nothing), then
                // merged into the output in one go.
                const int64_t m = std::min(n, merge_right - xs);
                int64_t done = 0;
#if defined(__SSE2__)
                if constexpr (!kColour && std::is_same_v<Acc, int32_t>) {
#if TESSEL_BLUR_AVX2
                    if constexpr (kAvx2)
                        if (InLanes(alpha_div))
                            done = RecolourRowInLanesAvx2(recolour, t[0], m, alpha_div, plan.alpha_scale, blurred);
#endif
                    done += RecolourRowInLanes(recolour, t[0] + done, m - done, total, plan.alpha_scale, blurred + done);
                }
                if constexpr (kColour && kDoubleSums<Acc>) {
                    if (colour_in_lanes) {
                        const Acc* const sums[kSums] = {t[0], t[1], t[2], t[3]};
#if TESSEL_BLUR_AVX2
                        if constexpr (kRingable) {
                            if (alpha32) {
                                done = ColourRowInLanesAvx2<Pixel>(t_a, sums, m, total, plan.alpha_scale, blurred);
                                // The last few as 64-bit sums, two at a time and one by one.
                                for (int64_t i = done; i < m; ++i) t[0][i] = t_a[i];
                                const Acc* const rest[kSums] = {t[0] + done, t[1] + done, t[2] + done, t[3] + done};
                                done += ColourRowInLanes<Pixel, Acc>(rest, m - done, total, plan.alpha_scale, blurred + done);
                            } else {
                                done = ColourRowInLanesAvx2<Pixel, Acc>(sums, m, total, plan.alpha_scale, blurred);
                            }
                        } else if constexpr (kAvx2) {
                            done = ColourRowInLanesAvx2<Pixel, Acc>(sums, m, total, plan.alpha_scale, blurred);
                        } else {
                            done = ColourRowInLanes<Pixel, Acc>(sums, m, total, plan.alpha_scale, blurred);
                        }
#else
                        done = ColourRowInLanes<Pixel, Acc>(sums, m, total, plan.alpha_scale, blurred);
#endif
                    }
                }
#endif
                for (int64_t i = done; i < m; ++i) {
                    blurred[i] = Pixel{};
                    if (t[0][i] == 0) continue;
                    Acc sums[kSums] = {};
                    for (int k = 0; k < kChannels; ++k) sums[k] = t[k][i];
                    const Pixel q = Resolve<Pixel, Acc, kColour>(sums, total, plan.alpha_scale, alpha_div, &colour_div);
                    if (q.alpha == 0) continue;
                    if constexpr (kColour) blurred[i] = q;
                    else blurred[i] = recolour.Source(q.alpha);
                }
                base.Lay(y + origin.y, fx0, fx0 + m);
                Pixel* merge_into = PixelAt<Pixel>(output, xs + origin.x, y + origin.y);
#if TESSEL_BLUR_AVX2
                if constexpr (kAvx2) AccumulateRowAvx2(merge_into, blurred, m);
                else AccumulateRow(merge_into, blurred, m);
#else
                AccumulateRow(merge_into, blurred, m);
#endif
            }
            if (in_strips) make_strip_row(c0 + r + 2); // in the slot of row c0 - r - 1, passed by now
            const S* enter_left = strip_at(c0 + 1);
            const S* leave_left = strip_at(c0 - r);
            const S* enter_right = strip_at(c0 + r + 2);
            int k_wide = 0; // the first channel whose sums are held in Acc
#if TESSEL_BLUR_AVX2
            if constexpr (kRingable) {
                if (alpha32) {
                    for (int64_t i = 0; i < n; ++i) t_a[i] += right_a[i] - left_a[i];
                    k_wide = 1;
                }
            }
#endif
            for (int k = k_wide; k < kChannels; ++k)
                for (int64_t i = 0; i < n; ++i) t[k][i] += right[k][i] - left[k][i];
#if TESSEL_BLUR_AVX2
            if constexpr (kRingable) {
                if (ring_used) {
                    ChannelsOfSamplesAvx2(enter_right, n, ring[slot(c0 + r + 2)]);
                    const uint32_t(*e)[kColumns] = ring[slot(c0 + 1)];
                    const uint32_t(*l)[kColumns] = ring[slot(c0 - r)];
                    const uint32_t(*er)[kColumns] = ring[slot(c0 + r + 2)];
                    if (alpha32)
                        for (int64_t i = 0; i < n; ++i) {
                            const int32_t ek = static_cast<int32_t>(e[0][i]);
                            left_a[i] += ek - static_cast<int32_t>(l[0][i]);
                            right_a[i] += static_cast<int32_t>(er[0][i]) - ek;
                        }
                    for (int k = k_wide; k < kSums; ++k)
                        for (int64_t i = 0; i < n; ++i) {
                            const int64_t ek = e[k][i];
                            left[k][i] += ek - int64_t{l[k][i]};
                            right[k][i] += int64_t{er[k][i]} - ek;
                        }
                    continue;
                }
            }
#endif
            for (int64_t i = 0; i < n; ++i) {
                const S el = enter_left[i], ll = leave_left[i], er = enter_right[i];
                const Acc ea = AlphaOf(el), la = AlphaOf(ll), ra = AlphaOf(er);
                left[0][i] += ea - la;
                right[0][i] += ra - ea;
                if constexpr (kColour) {
                    left[1][i] += ea * el.red - la * ll.red;
                    right[1][i] += ra * er.red - ea * el.red;
                    left[2][i] += ea * el.green - la * ll.green;
                    right[2][i] += ra * er.green - ea * el.green;
                    left[3][i] += ea * el.blue - la * ll.blue;
                    right[3][i] += ra * er.blue - ea * el.blue;
                }
            }
        }
        base.LayRows(fx0, merged_bottom, fx1, laid.bottom);
    }
    // The columns beside the strips.
    base.LayRows(laid.left, laid.top, src.left + origin.x, laid.bottom);
    base.LayRows(src.right + origin.x, laid.top, laid.right, laid.bottom);
}

// In the scratch images' own pixels: they hold Ws x Hs pixels of a frame of H rows, from `origin`.
// Columns beyond them hold nothing the blur can carry there (the caller sized them for it); rows
// beyond them are written in the output only, through the vertical pass.
// In: scratch1's samples, its pixels or (without kColour) the opacities of an opacity plane.
template <typename Pixel, typename Acc, bool kColour, bool kAvx2 = false, typename In = Pixel>
void TentBlur(const BlurPlan& plan, const ImageView* scratch1, ImageView* scratch2, ImageView* output,
              int32_t Ws, int32_t H, const ScratchBox& box, ScratchOrigin origin, const BaseLayer& base,
              BlurOpaqueRows* memo) {
    // Transparent pixels add nothing to any sum, so only what the opaque part can reach is computed;
    // everything else would blur to transparent black and merge as nothing (and the base is laid whole).
    // The search for opaque pixels is done once for a first scratch world that several passes blur
    // over the same box (the shadow's and the glow's); `memo` keeps what it found.
    RowSpans own_spans;
    const RowSpans* found = &own_spans;
    Extent opaque;
    const auto same_box = [&box](const ScratchBox& b) {
        return b.left == box.left && b.top == box.top && b.right == box.right && b.bottom == box.bottom;
    };
    if (memo != nullptr && memo->found && same_box(memo->box)) {
        opaque = memo->extent;
        found = &memo->spans;
    } else if (memo != nullptr) {
        memo->extent = OpaqueExtent<In, kAvx2>(scratch1, box, &memo->spans);
        memo->box = box;
        memo->found = true;
        opaque = memo->extent;
        found = &memo->spans;
    } else {
        opaque = OpaqueExtent<In, kAvx2>(scratch1, box, &own_spans);
    }
    const RowSpans& spans = *found;
    const int64_t out_left = std::max<int64_t>(0, opaque.left - plan.rx + plan.hx);
    const int64_t out_right = std::min<int64_t>(Ws, opaque.right + plan.rx + plan.hx);
    const int64_t out_top = std::max<int64_t>(-int64_t{origin.y}, opaque.top - plan.ry + plan.hy);
    const int64_t out_bottom = std::min<int64_t>(int64_t{H} - origin.y, opaque.bottom + plan.ry + plan.hy);
    if (opaque.Empty() || out_left >= out_right || out_top >= out_bottom) {
        base.LayAll();
        return;
    }
    if (!HorizontalInStrips<Pixel, Acc, kColour>(plan))
        HorizontalPass<Pixel, Acc, kColour, kAvx2, In>(plan, scratch1, scratch2, opaque, spans, out_left, out_right);

    const Extent blurred{out_left, opaque.top, out_right, opaque.bottom};
    VerticalPass<Pixel, Acc, kColour, kAvx2>(plan, scratch1, scratch2, output, blurred, spans, opaque, out_top, out_bottom,
                                             origin, base);
}

#if TESSEL_BLUR_AVX2
// The same pass with every function it calls inlined and compiled for AVX2: the loops over a strip's
// columns run eight 32-bit (four 64-bit) lanes at a time. The arithmetic is the same integer and
// correctly rounded double arithmetic (no fused multiply-add: that is another feature, and contraction
// is off), so every pixel is that of the baseline.
template <typename Pixel, typename Acc, bool kColour, typename In = Pixel>
__attribute__((target("avx2"), flatten)) void TentBlurAvx2(const BlurPlan& plan, const ImageView* scratch1,
                                                            ImageView* scratch2, ImageView* output, int32_t Ws,
                                                            int32_t H, const ScratchBox& box, ScratchOrigin origin,
                                                            const BaseLayer& base, BlurOpaqueRows* memo) {
    TentBlur<Pixel, Acc, kColour, true, In>(plan, scratch1, scratch2, output, Ws, H, box, origin, base, memo);
}
#endif

template <typename Pixel, typename Acc, bool kColour, typename In = Pixel>
void TentBlurIn(BlurLanes lanes, const BlurPlan& plan, const ImageView* scratch1, ImageView* scratch2,
                ImageView* output, int32_t Ws, int32_t H, const ScratchBox& box, ScratchOrigin origin,
                const BaseLayer& base, BlurOpaqueRows* memo) {
#if TESSEL_BLUR_AVX2
    if constexpr (!std::is_same_v<Acc, Wide>) {
        if (lanes == BlurLanes::kAvx2) {
            TentBlurAvx2<Pixel, Acc, kColour, In>(plan, scratch1, scratch2, output, Ws, H, box, origin, base, memo);
            return;
        }
    }
#endif
    (void)lanes;
    TentBlur<Pixel, Acc, kColour, false, In>(plan, scratch1, scratch2, output, Ws, H, box, origin, base, memo);
}

template <typename Pixel>
void Run(BlurLanes lanes, const BlurPlan& plan, const ImageView* scratch1, ImageView* scratch2, ImageView* output,
         int32_t W, int32_t H, const ScratchBox& box, ScratchOrigin origin, const BaseLayer& base,
         BlurOpaqueRows* memo) {
    constexpr double kMax = PixelTraits<Pixel>::kMax;
    // A tent sum is at most (r + 1)^2 * MAX^2 with the colour sums (MAX without them); with the running
    // sums' own terms it must stay well inside the sums' integers: 32 bits where that holds (twice as
    // many columns to a vector register), else 64, else 128 (only radii far beyond any frame need it).
    // The 32-bit bound takes every value a channel can hold, not MAX alone.
    constexpr double kChannelMax = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
    const double r1 = static_cast<double>(std::max(plan.rx, plan.ry)) + 1.0;
    const double scale = 4.0 * static_cast<double>(plan.alpha_scale);
    const double sample_max = plan.recolour ? kChannelMax : kChannelMax * kChannelMax;
    const bool narrow = r1 * r1 * sample_max * scale < 2.0e9;
    const bool wide = !(r1 * r1 * kMax * kMax * scale < 9.0e18);
    using Channel = typename PixelTraits<Pixel>::Channel;
    if (plan.recolour && plan.opacity_plane) {
        if (narrow) TentBlurIn<Pixel, int32_t, false, Channel>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else if (wide) TentBlurIn<Pixel, Wide, false, Channel>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else TentBlurIn<Pixel, int64_t, false, Channel>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
    } else if (plan.recolour) {
        if (narrow) TentBlurIn<Pixel, int32_t, false>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else if (wide) TentBlurIn<Pixel, Wide, false>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else TentBlurIn<Pixel, int64_t, false>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
    } else {
        if (narrow) TentBlurIn<Pixel, int32_t, true>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else if (wide) TentBlurIn<Pixel, Wide, true>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
        else TentBlurIn<Pixel, int64_t, true>(lanes, plan, scratch1, scratch2, output, W, H, box, origin, base, memo);
    }
}

bool ImageUsable(const ImageView* w) { return w != nullptr && w->pixels != nullptr; }

// The blur of a pass; false for any other pass than the three.
bool PlanOf(int32_t pass, const BlurInput& input, BlurPlan* plan) {
    const BlurRadii& radii = input.radii;
    switch (pass) {
    case kShadowPass:
        // The shadow's radius takes the figure's blur along whenever there is any blurriness.
        plan->rx = radii.blur_x_px + radii.shadow_x_px;
        plan->ry = radii.blur_y_px + radii.shadow_y_px;
        plan->hx = input.shadow_dx_px;
        plan->hy = input.shadow_dy_px;
        plan->recolour = true;
        plan->opacity_plane = input.opacity_plane;
        plan->colour = input.shadow_color;
        return true;
    case kGlowPass:
        plan->rx = radii.glow_x_px;
        plan->ry = radii.glow_y_px;
        plan->alpha_scale = 2; // half of (ry + 1)^2: the glow's opacity doubles before the cap
        plan->recolour = true;
        plan->opacity_plane = input.opacity_plane;
        plan->colour = input.glow_color;
        return true;
    case kShapePass:
        plan->rx = radii.blur_x_px;
        plan->ry = radii.blur_y_px;
        return true;
    default: return false;
    }
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

int32_t OpacityCurve8(int32_t a) { return Curve<Pixel8>(std::clamp(a, 0, static_cast<int32_t>(kMaxChannel8))); }

int32_t OpacityCurve16(int32_t a) {
    return Curve<Pixel16>(std::clamp(a, 0, static_cast<int32_t>(kMaxChannel16)));
}

BlurSpread HorizontalSpread(int32_t pass, const BlurInput& input) {
    BlurPlan plan;
    if (!PlanOf(pass, input, &plan)) return BlurSpread{};
    return BlurSpread{plan.rx - plan.hx, plan.rx + plan.hx};
}

BlurSpread VerticalSpread(int32_t pass, const BlurInput& input) {
    BlurPlan plan;
    if (!PlanOf(pass, input, &plan)) return BlurSpread{};
    return BlurSpread{plan.ry - plan.hy, plan.ry + plan.hy};
}

bool BlurLanesAvailable(BlurLanes lanes) {
    switch (lanes) {
    case BlurLanes::kBaseline: return true;
    case BlurLanes::kAvx2:
#if TESSEL_BLUR_AVX2
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

void BlurAndMerge(int32_t pass, const BlurInput& input, ImageView* scratch1, ImageView* scratch2,
                  ImageView* output, int32_t W, int32_t H, const ScratchBox* box, ScratchOrigin origin,
                  const BaseImage* base, BlurOpaqueRows* memo) {
    // Asked once: the answer does not change while the program runs.
    static const BlurLanes lanes = BlurLanesAvailable(BlurLanes::kAvx2) ? BlurLanes::kAvx2 : BlurLanes::kBaseline;
    BlurAndMergeIn(lanes, pass, input, scratch1, scratch2, output, W, H, box, origin, base, memo);
}

void BlurAndMergeIn(BlurLanes lanes, int32_t pass, const BlurInput& input, ImageView* scratch1, ImageView* scratch2,
                    ImageView* output, int32_t W, int32_t H, const ScratchBox* box, ScratchOrigin origin,
                    const BaseImage* base, BlurOpaqueRows* memo) {
    // Wherever the blur stops short, the base image is still laid whole.
    const BaseLayer layer = BaseLayerOf(base, output);
    const auto nothing_to_merge = [&layer] { layer.LayAll(); };
    if (!BlurLanesAvailable(lanes)) return nothing_to_merge();
    if (!ImageUsable(scratch1) || !ImageUsable(scratch2) || !ImageUsable(output)) return nothing_to_merge();
    BlurPlan plan;
    if (!PlanOf(pass, input, &plan)) return nothing_to_merge();
    if (origin.x < 0 || origin.y < 0 || origin.x >= W || origin.y >= H) return nothing_to_merge();
    // The blur reads and writes the scratch images over their part of the frame, in their own pixels.
    const int32_t Ws = std::min({W - origin.x, scratch1->width_px, scratch2->width_px});
    const int32_t Hs = std::min({H - origin.y, scratch1->height_px, scratch2->height_px});
    if (Ws <= 0 || Hs <= 0) return nothing_to_merge();
    ScratchBox read{0, 0, Ws, Hs};
    if (box != nullptr) {
        read.left = static_cast<int32_t>(std::clamp<int64_t>(int64_t{box->left} - origin.x, 0, Ws));
        read.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{box->right} - origin.x, 0, Ws));
        read.top = static_cast<int32_t>(std::clamp<int64_t>(int64_t{box->top} - origin.y, 0, Hs));
        read.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{box->bottom} - origin.y, 0, Hs));
        if (read.left >= read.right || read.top >= read.bottom) return nothing_to_merge();
    }
    if (input.deep) Run<Pixel16>(lanes, plan, scratch1, scratch2, output, Ws, H, read, origin, layer, memo);
    else Run<Pixel8>(lanes, plan, scratch1, scratch2, output, Ws, H, read, origin, layer, memo);
}

} // namespace tessel
