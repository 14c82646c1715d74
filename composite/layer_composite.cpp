#include "composite/layer_composite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "composite/accumulate.h"
#include "composite/coverage_row.h"
#include "composite/pixel_traits.h"
#include "core/coverage_maps.h"

namespace tessel {

// ---- helpers --------------------------------------------------------------------------------------

namespace {

// Output pixels whose coverages are read together: eight at a time from each mask row.
constexpr int32_t kChunk = 256;
static_assert(kChunk <= FillColumns::kMaxColumns, "a chunk's columns fit one FillColumns");

template <typename Pixel> const Pixel& Color1(const FillDescription& f);
template <> const Pixel8& Color1<Pixel8>(const FillDescription& f) { return f.color8[0]; }
template <> const Pixel16& Color1<Pixel16>(const FillDescription& f) { return f.color16[0]; }

// The fill of one run of a row where need[i] > 0, into out.
void EvaluateRow(const FillDescription* f, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel8* out,
                 bool opacity_only, const FillColumns* columns) {
    EvaluateFillRow8(f, x0, y, n, need, out, opacity_only, columns);
}
void EvaluateRow(const FillDescription* f, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel16* out,
                 bool opacity_only, const FillColumns* columns) {
    EvaluateFillRow16(f, x0, y, n, need, out, opacity_only, columns);
}

// AccumulateInto for the opacity alone: the sum capped at MAX (channels above MAX count as MAX).
template <typename Pixel> inline void AccumulateOpacity(Pixel* dst, int64_t src_alpha) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    const int64_t pa = std::min(src_alpha, kMax);
    if (pa == 0) return;
    const int64_t da = std::min<int64_t>(dst->alpha, kMax);
    dst->alpha = static_cast<typename PixelTraits<Pixel>::Channel>(std::min(da + pa, kMax));
}

// One output pixel with its three coverages, not all 0, and the three fills there (colour 1 where a
// fill is not evaluated).
// kColour false: the destination's opacity alone.
template <typename Pixel, bool kColour>
inline void CompositePixel(int32_t cf, int32_t co, int32_t ce, const Pixel& s, const Pixel& o, Pixel e, Pixel* d) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    // The extrusion goes first; fill and outline mix into one source laid over it.
    if (ce > 0) {
        e.alpha = static_cast<typename PixelTraits<Pixel>::Channel>(
            std::min<int64_t>(kMax, static_cast<int64_t>(e.alpha) * ce / kFullCoverage));
        if constexpr (kColour) AccumulateInto(d, e);
        else AccumulateOpacity(d, e.alpha);
    }
    if (!kColour) {
        if (cf + co > 0)
            AccumulateOpacity(d, std::min<int64_t>(kMax, (int64_t{s.alpha} * cf + int64_t{o.alpha} * co) / kFullCoverage));
        return;
    }
    if (cf + co > 0) {
        // A fill with coverage 0 contributes nothing, so it is not evaluated there.
        Pixel src;
        src.alpha = ClampChannel<Pixel>(
            std::min<int64_t>(kMax, (int64_t{s.alpha} * cf + int64_t{o.alpha} * co) / kFullCoverage));
        if (co == 0) {
            // (S.c * cf) / cf is S.c: only pixels shared by fill and outline need the division.
            src.red = s.red;
            src.green = s.green;
            src.blue = s.blue;
        } else if (cf == 0) {
            src.red = o.red;
            src.green = o.green;
            src.blue = o.blue;
        } else {
            const int64_t total = cf + co;
            src.red = ClampChannel<Pixel>((int64_t{s.red} * cf + int64_t{o.red} * co) / total);
            src.green = ClampChannel<Pixel>((int64_t{s.green} * cf + int64_t{o.green} * co) / total);
            src.blue = ClampChannel<Pixel>((int64_t{s.blue} * cf + int64_t{o.blue} * co) / total);
        }
        AccumulateInto(d, src);
    }
}

// ---- eight pixels fully covered by the fill alone ----------------------------------------------------

// The scalar way, and the reference of the vector ways below: each pixel takes the fill's pixel whole.
template <typename Pixel, bool kColour> inline void CompositeFullScalar(const Pixel* s, int32_t n, Pixel* d) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    for (int32_t i = 0; i < n; ++i) {
        if constexpr (kColour) AccumulateInto(d + i, s[i]);
        else AccumulateOpacity(d + i, std::min<int64_t>(kMax, s[i].alpha));
    }
}

#if defined(__SSE2__)
// Four 8-bit pixels in one register (alpha in the low byte of each 32-bit lane), two 16-bit pixels
// (alpha in the low 16 bits of each 64-bit lane). Only the integer operations of AccumulateInto and
// AccumulateOpacity, in lanes wide enough that nothing wraps; where a group of pixels needs the
// division by a varying sum of opacities, it goes the scalar way.

// The merges over opaque destinations and the lane helpers are AccumulateRow's (accumulate.h):
// over an opaque destination a = MAX and w = MAX - pa, so no division by a varying sum is needed, and
// a source of opacity 0 gives the destination's channels back (8-bit) or is kept out (16-bit, below).
using accumulate_detail::CapAtMax16;
using accumulate_detail::FirstLaneOfEach;
using accumulate_detail::MergeOpaque16;
using accumulate_detail::MergeOpaque8;
using accumulate_detail::Select;

inline void CompositeFull8(const Pixel8* s, Pixel8* d, bool colour) {
    const __m128i amask = _mm_set1_epi32(0xFF);
    for (int32_t g = 0; g < 8; g += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + g));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g));
        const __m128i sa = _mm_and_si128(sv, amask);
        if (!colour) {
            // min(da + pa, MAX) on the opacity bytes; the others add 0.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g), _mm_adds_epu8(dv, sa));
            continue;
        }
        const __m128i da = _mm_and_si128(dv, amask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(da, amask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g), MergeOpaque8(sv, dv));
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(da, _mm_setzero_si128())) == 0xFFFF) {
            // Over transparent the source is copied, unless its opacity is 0.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g),
                             Select(_mm_cmpeq_epi32(sa, _mm_setzero_si128()), dv, sv));
        } else {
            CompositeFullScalar<Pixel8, true>(s + g, 4, d + g);
        }
    }
}

inline void CompositeFull16(const Pixel16* s, Pixel16* d, bool colour) {
    const __m128i amask = _mm_set1_epi64x(0xFFFF), max = _mm_set1_epi16(-32768);
    for (int32_t g = 0; g < 8; g += 2) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + g));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g));
        const __m128i pa = _mm_and_si128(CapAtMax16(sv), amask);
        const __m128i pa_all = FirstLaneOfEach(pa);
        const __m128i none = _mm_cmpeq_epi16(pa_all, _mm_setzero_si128()); // whole pixel: opacity 0
        if (!colour) {
            // min(min(da, MAX) + pa, MAX) where pa > 0 (a saturated sum is above MAX as well).
            const __m128i sum = CapAtMax16(_mm_adds_epu16(CapAtMax16(dv), pa));
            const __m128i taken = _mm_or_si128(_mm_andnot_si128(amask, dv), _mm_and_si128(amask, sum));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g), Select(none, dv, taken));
            continue;
        }
        const __m128i da = _mm_and_si128(CapAtMax16(dv), amask);
        const __m128i max_alpha = _mm_and_si128(max, amask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(da, max_alpha)) == 0xFFFF) {
            // A source of opacity 0 leaves the destination as it is (channels above MAX included).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g),
                             Select(none, dv, MergeOpaque16(CapAtMax16(sv), CapAtMax16(dv))));
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(da, _mm_setzero_si128())) == 0xFFFF) {
            // Over transparent the source is copied with its channels counted at most MAX.
            const __m128i taken = CapAtMax16(sv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + g), Select(none, dv, taken));
        } else {
            CompositeFullScalar<Pixel16, true>(s + g, 2, d + g);
        }
    }
}
#endif

#if defined(__SSE2__)
// CompositeFull8 over a destination known to be transparent (cleared just before): what its
// transparent case stores, with no need to look at the destination. The opacity alone is the source's
// opacity (0 + pa) with the other channels left 0; the colour is the source's pixel, or the zeros
// where its opacity is 0.
inline void CompositeFullOverClear8(const Pixel8* s, Pixel8* d, bool colour) {
    const __m128i amask = _mm_set1_epi32(0xFF);
    for (int32_t g = 0; g < 8; g += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g));
        const __m128i sa = _mm_and_si128(sv, amask);
        __m128i* out = reinterpret_cast<__m128i*>(d + g);
        if (!colour) {
            _mm_storeu_si128(out, sa);
            continue;
        }
        _mm_storeu_si128(out, _mm_andnot_si128(_mm_cmpeq_epi32(sa, _mm_setzero_si128()), sv));
    }
}

// CompositeFull16 over a destination known to be transparent (cleared just before): what its
// transparent case stores, with no need to look at the destination. The opacity alone is the
// source's opacity counted at most MAX (0 + pa), the colour the source's channels counted at most MAX;
// a source of opacity 0 leaves the zeros.
inline void CompositeFullOverClear16(const Pixel16* s, Pixel16* d, bool colour) {
    const __m128i amask = _mm_set1_epi64x(0xFFFF);
    for (int32_t g = 0; g < 8; g += 2) {
        const __m128i sv = CapAtMax16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g)));
        const __m128i pa = _mm_and_si128(sv, amask);
        __m128i* out = reinterpret_cast<__m128i*>(d + g);
        if (!colour) {
            _mm_storeu_si128(out, pa);
            continue;
        }
        const __m128i none = _mm_cmpeq_epi16(FirstLaneOfEach(pa), _mm_setzero_si128());
        _mm_storeu_si128(out, _mm_andnot_si128(none, sv));
    }
}
#endif

// Eight pixels fully covered by the fill alone.
template <typename Pixel, bool kColour> inline void CompositeFull(const Pixel* s, Pixel* d) {
#if defined(__SSE2__)
    if constexpr (PixelTraits<Pixel>::kDeep) CompositeFull16(s, d, kColour);
    else CompositeFull8(s, d, kColour);
#else
    CompositeFullScalar<Pixel, kColour>(s, 8, d);
#endif
}

// CompositeFull, over a destination taken as transparent black when `cleared` (it is not read).
template <typename Pixel, bool kColour> inline void CompositeFullOn(const Pixel* s, Pixel* d, bool cleared) {
#if defined(__SSE2__)
    if (cleared) {
        if constexpr (PixelTraits<Pixel>::kDeep) CompositeFullOverClear16(s, d, kColour);
        else CompositeFullOverClear8(s, d, kColour);
        return;
    }
#endif
    (void)cleared;
    CompositeFull<Pixel, kColour>(s, d);
}

#if TESSEL_ACCUMULATE_AVX2
// CompositeFullOn over n pixels (a multiple of the lanes' pixels: eight at 8 bits, four at 16) in
// 256-bit lanes: the same integer operations on each pixel as the 128-bit ways (a merge in colour is
// AccumulateRowAvx2, which gives AccumulateInto's pixels). Only for processors with AVX2.
__attribute__((target("avx2"))) void CompositeFullRunAvx2(const Pixel8* s, Pixel8* d, int32_t n, bool colour,
                                                          bool cleared) {
    const __m256i amask = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    if (colour && !cleared) {
        // Eight transparent destination pixels take the source's pixels (those of opacity 0 leave
        // them as they are), as CompositeFull8 does; any other eight are merged.
        for (int32_t i = 0; i < n; i += 8) {
            __m256i* out = reinterpret_cast<__m256i*>(d + i);
            const __m256i dv = _mm256_loadu_si256(out);
            if (_mm256_testz_si256(dv, amask) == 0) {
                AccumulateRowAvx2(d + i, s + i, 8);
                continue;
            }
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i none = _mm256_cmpeq_epi32(_mm256_and_si256(sv, amask), zero);
            _mm256_storeu_si256(out, _mm256_blendv_epi8(sv, dv, none));
        }
        return;
    }
    for (int32_t i = 0; i < n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i sa = _mm256_and_si256(sv, amask);
        __m256i* out = reinterpret_cast<__m256i*>(d + i);
        if (!colour && !cleared) {
            _mm256_storeu_si256(out, _mm256_adds_epu8(_mm256_loadu_si256(out), sa));
        } else if (!colour) {
            _mm256_storeu_si256(out, sa);
        } else {
            _mm256_storeu_si256(out, _mm256_andnot_si256(_mm256_cmpeq_epi32(sa, zero), sv));
        }
    }
}

__attribute__((target("avx2"))) void CompositeFullRunAvx2(const Pixel16* s, Pixel16* d, int32_t n, bool colour,
                                                          bool cleared) {
    using accumulate_detail::CapAtMax16x256;
    using accumulate_detail::FirstLaneOfEach256;
    if (colour && !cleared) {
        AccumulateRowAvx2(d, s, n);
        return;
    }
    const __m256i amask = _mm256_set1_epi64x(0xFFFF), zero = _mm256_setzero_si256();
    for (int32_t i = 0; i < n; i += 4) {
        const __m256i sv = CapAtMax16x256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
        const __m256i pa = _mm256_and_si256(sv, amask);
        __m256i* out = reinterpret_cast<__m256i*>(d + i);
        if (cleared) {
            if (!colour) {
                _mm256_storeu_si256(out, pa);
                continue;
            }
            const __m256i none = _mm256_cmpeq_epi16(FirstLaneOfEach256(pa), zero);
            _mm256_storeu_si256(out, _mm256_andnot_si256(none, sv));
            continue;
        }
        // The opacity alone over any destination: min(min(da, MAX) + pa, MAX) where pa > 0.
        const __m256i dv = _mm256_loadu_si256(out);
        const __m256i none = _mm256_cmpeq_epi16(FirstLaneOfEach256(pa), zero);
        const __m256i sum = CapAtMax16x256(_mm256_adds_epu16(CapAtMax16x256(dv), pa));
        const __m256i taken = _mm256_or_si256(_mm256_andnot_si256(amask, dv), _mm256_and_si256(amask, sum));
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(none, dv), _mm256_andnot_si256(none, taken)));
    }
}
#endif

// Pixels fully covered by one fill alone along n pixels (a multiple of eight): CompositeFullOn eight at
// a time, or in 256-bit lanes with `wide` (the caller has checked that the processor has AVX2). With
// `cleared` the destination is to be taken as transparent black whatever it holds: every pixel of the
// run is written without being read.
template <typename Pixel, bool kColour>
inline void CompositeFullRun(const Pixel* s, Pixel* d, int32_t n, bool cleared, bool wide) {
#if TESSEL_ACCUMULATE_AVX2
    if (wide) {
        CompositeFullRunAvx2(s, d, n, kColour, cleared);
        return;
    }
#endif
    (void)wide;
#if !defined(__SSE2__)
    // The scalar way reads the destination: a destination cleared here is cleared first.
    if (cleared) std::memset(d, 0, static_cast<size_t>(n) * sizeof(Pixel));
#endif
    for (int32_t i = 0; i < n; i += 8) CompositeFullOn<Pixel, kColour>(s + i, d + i, cleared);
}

// Pixels covered by one fill alone (the other coverages 0 there: the figure's inside, or the
// extrusion's face beside it): what CompositePixel does with the other two coverages 0, without its
// choices. Where the coverage is full, the source is the fill's pixel itself (its opacity times 64 / 64).
template <typename Pixel, bool kColour>
inline void CompositeFillOnly(const uint8_t* cov, const Pixel* s, int32_t n, Pixel* d) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cf = cov[i];
        if (cf == 0) continue;
        if constexpr (kColour) {
            Pixel src = s[i];
            if (cf != kFullCoverage)
                src.alpha = ClampChannel<Pixel>(std::min<int64_t>(kMax, int64_t{src.alpha} * cf / kFullCoverage));
            AccumulateInto(d + i, src);
        } else {
            AccumulateOpacity(d + i, std::min<int64_t>(kMax, int64_t{s[i].alpha} * cf / kFullCoverage));
        }
    }
}

// The end of a run of whole groups of eight from i on (a multiple of eight past i, at most n) whose
// fill, outline and extrusion coverages are f8, o8 and e8 (eight coverages each, as bytes).
inline int32_t SameGroupsEnd(const uint8_t* fc, const uint8_t* oc, const uint8_t* ec, uint64_t f8, uint64_t o8,
                             uint64_t e8, int32_t i, int32_t n) {
    for (; i + 8 <= n; i += 8) {
        uint64_t f, o, e;
        std::memcpy(&f, fc + i, 8);
        std::memcpy(&o, oc + i, 8);
        std::memcpy(&e, ec + i, 8);
        if (f != f8 || o != o8 || e != e8) break;
    }
    return i;
}

// Whether any of n coverages is above 0.
inline bool AnyCovered(const uint8_t* cov, int32_t n) {
    uint64_t any = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    // 64 coverages a step, in four independent ORs.
    if (n >= 64) {
        __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
        for (; i + 64 <= n; i += 64) {
            a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i)));
            b = _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i + 16)));
            c = _mm_or_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i + 32)));
            d = _mm_or_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i + 48)));
        }
        const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())) != 0xFFFF) return true;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, cov + i, 8);
        any |= v;
    }
    for (; i < n; ++i) any |= cov[i];
    return any != 0;
}

// Where pixel (x, y) of the reach lies in counted or kept arrays.
inline int64_t KeptOffset(const CoverageCounts& counts, int32_t x, int32_t y) {
    return int64_t{y - counts.top} * counts.width + (x - counts.left);
}

// The reach of the maps within their frame: [x0, x1) x [y0, y1), empty when x0 >= x1 or y0 >= y1.
struct ReachBox {
    int32_t x0, y0, x1, y1;
};
ReachBox ReachInFrame(const CoverageMaps& maps) {
    return ReachBox{std::max(0, maps.reach_left), std::max(0, maps.reach_top), std::min(maps.reach_right, maps.width_px),
                    std::min(maps.reach_bottom, maps.height_px)};
}

// The reach within the frame and a destination lying at `origin`.
ReachBox ReachInDest(const CoverageMaps& maps, const ImageView& dest, ScratchOrigin origin) {
    const int64_t dest_right = int64_t{origin.x} + dest.width_px, dest_bottom = int64_t{origin.y} + dest.height_px;
    return ReachBox{std::max({0, maps.reach_left, origin.x}), std::max({0, maps.reach_top, origin.y}),
                    static_cast<int32_t>(std::min<int64_t>({maps.reach_right, maps.width_px, dest_right})),
                    static_cast<int32_t>(std::min<int64_t>({maps.reach_bottom, maps.height_px, dest_bottom}))};
}

// The opacities of n pixels, one channel each (the opacity is each pixel's first channel).
template <typename Pixel> inline void StoreOpacities(const Pixel* px, int32_t n, typename PixelTraits<Pixel>::Channel* out) {
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (PixelTraits<Pixel>::kDeep) {
        // Two pixels a register: their opacities are the low words of its two 64-bit lanes.
        const auto two = [](const Pixel* p) {
            const __m128i v = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _MM_SHUFFLE(3, 1, 2, 0));
            return _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
        };
        for (; i + 4 <= n; i += 4)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(two(px + i), two(px + i + 2)));
    } else {
        // Four pixels a register: their opacities are the low bytes of its 32-bit lanes (at most 255,
        // so the packs keep them).
        const __m128i low = _mm_set1_epi32(0xFF);
        const auto four = [&low](const Pixel* p) {
            return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
        };
        for (; i + 16 <= n; i += 16) {
            const __m128i words0 = _mm_packs_epi32(four(px + i), four(px + i + 4));
            const __m128i words1 = _mm_packs_epi32(four(px + i + 8), four(px + i + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words0, words1));
        }
    }
#endif
    for (; i < n; ++i) out[i] = px[i].alpha;
}

template <typename Pixel, bool kColour>
void Composite(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3], ImageView* dest,
               ScratchOrigin origin, const CoverageCounts* counts) {
    // Only pixels inside the figure's reach can have a coverage above 0; the rest stay as they are.
    const ReachBox box = ReachInDest(maps, *dest, origin);
    const int32_t x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    if (x0 >= x1 || y0 >= y1) return;

    const bool outline_used = maps.outline_in_use;
    const bool extrusion_used = maps.extrusion_in_use;
    const bool evaluate_outline = plan.evaluate_outline;
    // An opacity plane: each chunk of a row is composited over transparent black into `plane_px`, whose
    // opacities are then stored in the plane.
    using Channel = typename PixelTraits<Pixel>::Channel;
    const bool to_plane = !kColour && plan.opacity_plane;
    const bool cleared = to_plane || (plan.clear_first && plan.base == nullptr);
    const bool lay_base = !to_plane && plan.clear_first && plan.base != nullptr;
    Pixel plane_px[kColour ? 1 : kChunk];
#if TESSEL_ACCUMULATE_AVX2
    static const bool has_avx2 = AccumulateAvx2Available();
    const bool wide = has_avx2 && !plan.baseline_lanes;
#else
    const bool wide = false;
#endif

    CoverageRow fill_row, outline_row, extrusion_row;
    // A plane with no coverage in a chunk reads as these zeros.
    alignas(8) static constexpr uint8_t kNoCoverage[kChunk] = {};
    alignas(8) uint8_t fill_cov[kChunk], outline_cov[kChunk], extrusion_cov[kChunk];
    // The fills of a chunk, evaluated where their coverage is above 0 (a fill whose coverage is 0
    // contributes nothing, so it is not evaluated there); the outline keeps colour 1 unless its own
    // fill is evaluated.
    Pixel solid_px[kChunk], outline_px[kChunk], extrusion_px[kChunk];
    const Pixel solid_colour = Color1<Pixel>(fills[0]);
    const Pixel outline_colour = Color1<Pixel>(fills[1]);
    const Pixel extrusion_colour = Color1<Pixel>(fills[2]);
    // A fill of one colour everywhere is read from a chunk of that colour instead of being evaluated.
    Pixel constant_px[3][kChunk];
    bool constant[3];
    for (int32_t k = 0; k < 3; ++k) {
        // An outline whose own fill is not evaluated takes its colour 1 everywhere.
        constant[k] = FillIsConstant(fills[k], PixelTraits<Pixel>::kDeep) || (k == 1 && !evaluate_outline);
        if (constant[k]) std::fill(constant_px[k], constant_px[k] + kChunk, Color1<Pixel>(fills[k]));
    }
    const Pixel* kept[3] = {};
    if (counts != nullptr && counts->deep == PixelTraits<Pixel>::kDeep)
        for (int32_t k = 0; k < 3; ++k) kept[k] = static_cast<const Pixel*>(counts->fill_pixels[k]);
    // A chunk of columns at a time, down all the rows, so that what the fills take from the column
    // alone is worked out once per chunk.
    FillColumns columns[3];
    for (int32_t xc = x0; xc < x1; xc += kChunk) {
        const int32_t n = std::min(kChunk, x1 - xc);
        for (int32_t k = 0; k < 3; ++k)
            if (!constant[k] && kept[k] == nullptr) MakeFillColumns(fills[k], xc, n, &columns[k]);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* counted = nullptr; // this row's counts: fill, outline, extrusion
            if (counts != nullptr) {
                counted = counts->bytes + int64_t{y - counts->top} * 3 * counts->width - counts->left;
            } else {
                fill_row.Start(maps, maps.fill, true, y, 0);
                outline_row.Start(maps, maps.outline, outline_used, y, 1);
                extrusion_row.Start(maps, maps.extrusion, extrusion_used, y, 2);
            }
            Channel* plane_out = nullptr;
            Pixel* out = plane_px;
            if (to_plane) {
                plane_out = reinterpret_cast<Channel*>(static_cast<char*>(dest->pixels) +
                                                       int64_t{y - origin.y} * dest->row_bytes) + (xc - origin.x);
            } else {
                Pixel* row = PixelAt<Pixel>(dest, 0, y - origin.y);
                // A destination cleared first is cleared below as the composite reaches its pixels, so
                // that each is written once (the full runs store without reading it).
                if (lay_base)
                    std::memmove(row + (xc - origin.x), PixelAt<Pixel>(plan.base, xc, y), static_cast<size_t>(n) * sizeof(Pixel));
                out = row + (xc - origin.x);
            }
            const auto clear = [cleared, out](int32_t at, int32_t count) {
                if (cleared) std::memset(out + at, 0, static_cast<size_t>(count) * sizeof(Pixel));
            };
            const uint8_t *fc = fill_cov, *oc = outline_cov, *ec = extrusion_cov;
            bool any_fill, any_outline, any_extrusion;
            if (counted != nullptr) {
                fc = counted + xc;
                oc = fc + counts->width;
                ec = oc + counts->width;
                any_fill = AnyCovered(fc, n);
                any_outline = AnyCovered(oc, n);
                any_extrusion = AnyCovered(ec, n);
            } else {
                any_fill = fill_row.Chunk(xc, n, fill_cov);
                any_outline = outline_row.Chunk(xc, n, outline_cov);
                any_extrusion = extrusion_row.Chunk(xc, n, extrusion_cov);
            }
            if (!any_fill && !any_outline && !any_extrusion) {
                if (to_plane) std::memset(plane_out, 0, static_cast<size_t>(n) * sizeof(Channel));
                else clear(0, n);
                continue; // the next row
            }
            // Kept fills are read where they were evaluated; the others are evaluated here (the
            // opacity-only composite reads nothing but the opacity of either).
            const Pixel* sp = solid_px;
            const Pixel* op = outline_px;
            const Pixel* ep = extrusion_px;
            if (constant[0]) sp = constant_px[0];
            if (constant[1]) op = constant_px[1];
            if (constant[2]) ep = constant_px[2];
            if (any_fill && !constant[0]) {
                if (kept[0] != nullptr) sp = kept[0] + KeptOffset(*counts, xc, y);
                else EvaluateRow(&fills[0], xc, y, n, fc, solid_px, !kColour, &columns[0]);
            }
            if (any_outline && evaluate_outline && !constant[1]) {
                if (kept[1] != nullptr) op = kept[1] + KeptOffset(*counts, xc, y);
                else EvaluateRow(&fills[1], xc, y, n, oc, outline_px, !kColour, &columns[1]);
            }
            if (any_extrusion && !constant[2]) {
                if (kept[2] != nullptr) ep = kept[2] + KeptOffset(*counts, xc, y);
                else EvaluateRow(&fills[2], xc, y, n, ec, extrusion_px, !kColour, &columns[2]);
            }
            if (!any_fill) fc = kNoCoverage;
            if (!any_outline) oc = kNoCoverage;
            if (!any_extrusion) ec = kNoCoverage;
            for (int32_t i = 0; i < n;) {
                // Eight pixels at a time where no pixel has both fill and outline: the extrusion's part
                // first and then the fill's or the outline's, each as a fill alone (CompositePixel does
                // the same pixel by pixel in the same order when the other coverages are 0: the
                // extrusion's opacity and then the source's scaled by their coverages, and the source
                // of one of fill and outline its own pixel). Groups whose coverages are all full or
                // empty go as whole runs of such groups. The rest goes pixel by pixel.
                const int32_t m = std::min(8, n - i);
                if (m == 8) {
                    uint64_t f8, o8, e8;
                    std::memcpy(&f8, fc + i, 8);
                    std::memcpy(&o8, oc + i, 8);
                    std::memcpy(&e8, ec + i, 8);
                    if (f8 == 0 || o8 == 0) {
                        const uint64_t top8 = f8 | o8;
                        const uint8_t* tc = f8 != 0 ? fc : oc;
                        const Pixel* tp = f8 != 0 ? sp : op;
                        int32_t end = i + 8;
                        if ((e8 == 0 || e8 == kFullBlocks) && (top8 == 0 || top8 == kFullBlocks))
                            end = SameGroupsEnd(fc, oc, ec, f8, o8, e8, end, n);
                        bool on_clear = cleared; // the destination is still to be cleared here
                        if (e8 == kFullBlocks) {
                            CompositeFullRun<Pixel, kColour>(ep + i, out + i, end - i, on_clear, wide);
                            on_clear = false;
                        } else if (e8 != 0) {
                            clear(i, 8);
                            CompositeFillOnly<Pixel, kColour>(ec + i, ep + i, 8, out + i);
                            on_clear = false;
                        }
                        if (top8 == kFullBlocks) {
                            CompositeFullRun<Pixel, kColour>(tp + i, out + i, end - i, on_clear, wide);
                        } else {
                            if (on_clear) clear(i, end - i);
                            if (top8 != 0) CompositeFillOnly<Pixel, kColour>(tc + i, tp + i, 8, out + i);
                        }
                        i = end;
                        continue;
                    }
                }
                clear(i, m);
                for (const int32_t end = i + m; i < end; ++i) {
                    const int32_t cf = fc[i], co = oc[i], ce = ec[i];
                    if (cf + co + ce == 0) continue;
                    CompositePixel<Pixel, kColour>(cf, co, ce, cf > 0 ? sp[i] : solid_colour, co > 0 ? op[i] : outline_colour,
                                                   ce > 0 ? ep[i] : extrusion_colour, out + i);
                }
            }
            if (to_plane) StoreOpacities(plane_px, n, plane_out);
        }
    }
}

// The plane must hold H*s rows of at least s*W bits each for the coverage reads to stay inside it.
bool MapsUsable(const CoverageMaps& maps) {
    if (maps.ss_per_px != 1 && maps.ss_per_px != 8) return false;
    if (maps.width_px <= 0 || maps.height_px <= 0 || maps.fill == nullptr) return false;
    return maps.row_bytes >= (static_cast<int64_t>(maps.ss_per_px) * maps.width_px + 7) / 8;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

void AccumulatePixel8(Pixel8* dst, Pixel8 src) { AccumulateInto(dst, src); }

void AccumulatePixel16(Pixel16* dst, Pixel16 src) { AccumulateInto(dst, src); }

size_t CoverageCountsBytes(const CoverageMaps& maps) {
    if (!MapsUsable(maps)) return 0;
    const ReachBox r = ReachInFrame(maps);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return 0;
    return size_t{3} * static_cast<size_t>(r.x1 - r.x0) * static_cast<size_t>(r.y1 - r.y0);
}

void CountCoverage(const CoverageMaps& maps, uint8_t* memory, CoverageCounts* counts) {
    *counts = CoverageCounts{};
    if (memory == nullptr || CoverageCountsBytes(maps) == 0) return;
    const ReachBox r = ReachInFrame(maps);
    const int32_t width = r.x1 - r.x0;
    CoverageRow planes[3];
    for (int32_t y = r.y0; y < r.y1; ++y) {
        planes[0].Start(maps, maps.fill, true, y, 0);
        planes[1].Start(maps, maps.outline, maps.outline_in_use, y, 1);
        planes[2].Start(maps, maps.extrusion, maps.extrusion_in_use, y, 2);
        uint8_t* row = memory + int64_t{y - r.y0} * 3 * width;
        for (int32_t k = 0; k < 3; ++k, row += width) {
            // A plane not in use counts nothing (and writes nothing).
            if (planes[k].count == 0) std::memset(row, 0, static_cast<size_t>(width));
            else planes[k].Chunk(r.x0, width, row);
        }
    }
    *counts = CoverageCounts{memory, r.x0, r.y0, width, r.y1 - r.y0};
}

bool FillWorthKeeping(const FillDescription& fill) {
    switch (fill.type) {
    case kFillTwoColorLinear:
    case kFillThreeColorLinear:
    case kFillFourColorLinear:
    case kFillThreeColorCircle:
    case kFillFourColorCircle: return true;
    default: return false;
    }
}

size_t KeptFillBytes(const CoverageCounts& counts, bool deep) {
    if (counts.bytes == nullptr) return 0;
    return static_cast<size_t>(counts.width) * static_cast<size_t>(counts.height) *
           (deep ? sizeof(Pixel16) : sizeof(Pixel8));
}

// How many rows ahead KeepFill asks for the coverages it will read.
constexpr int64_t kKeepAheadRows = 4;

void KeepFill(const FillDescription& fill, int32_t role, bool deep, void* memory, CoverageCounts* counts) {
    if (memory == nullptr || counts->bytes == nullptr || role < 0 || role > 2) return;
    if (counts->fill_pixels[0] == nullptr && counts->fill_pixels[1] == nullptr && counts->fill_pixels[2] == nullptr)
        counts->deep = deep;
    if (counts->deep != deep) return;
    // A chunk of columns at a time, down all the rows (see Composite).
    FillColumns columns;
    for (int32_t x = 0; x < counts->width; x += kChunk) {
        const int32_t n = std::min(kChunk, counts->width - x);
        MakeFillColumns(fill, counts->left + x, n, &columns);
        for (int32_t y = 0; y < counts->height; ++y) {
            const uint8_t* need = counts->bytes + (int64_t{y} * 3 + role) * counts->width;
            const int64_t offset = int64_t{y} * counts->width;
            // The chunk's coverages a few rows down: short runs a whole row of counts apart, which the
            // processor does not foresee.
            if (y + kKeepAheadRows < counts->height)
                for (int32_t i = 0; i < n; i += 64) __builtin_prefetch(need + kKeepAheadRows * 3 * counts->width + x + i);
            if (!AnyCovered(need + x, n)) continue;
            if (deep)
                EvaluateRow(&fill, counts->left + x, counts->top + y, n, need + x,
                            static_cast<Pixel16*>(memory) + offset + x, false, &columns);
            else
                EvaluateRow(&fill, counts->left + x, counts->top + y, n, need + x,
                            static_cast<Pixel8*>(memory) + offset + x, false, &columns);
        }
    }
    counts->fill_pixels[role] = memory;
}

ScratchBox CompositeBox(const CoverageMaps& maps, const ImageView& dest, ScratchOrigin origin) {
    if (dest.pixels == nullptr || !MapsUsable(maps) || origin.x < 0 || origin.y < 0) return ScratchBox{};
    const ReachBox r = ReachInDest(maps, dest, origin);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return ScratchBox{};
    return ScratchBox{r.x0, r.y0, r.x1, r.y1};
}

void CompositePass(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3],
                   ImageView* dest, ScratchOrigin origin, const CoverageCounts* counts) {
    if (fills == nullptr) return;
    if (dest == nullptr || dest->pixels == nullptr || !MapsUsable(maps) || origin.x < 0 || origin.y < 0) return;
    // A base image must cover the frame at the destination's depth.
    if (plan.base != nullptr &&
        (plan.base->pixels == nullptr || plan.base->depth_bits != dest->depth_bits ||
         plan.base->width_px < maps.width_px || plan.base->height_px < maps.height_px))
        return;
    // Counts that do not cover the reach are not used.
    if (counts != nullptr) {
        const ReachBox r = ReachInFrame(maps);
        if (counts->bytes == nullptr || counts->left != r.x0 || counts->top != r.y0 || counts->width != r.x1 - r.x0 ||
            counts->height != r.y1 - r.y0)
            counts = nullptr;
    }
    if (plan.deep) {
        if (plan.opacity_only) Composite<Pixel16, false>(maps, plan, fills, dest, origin, counts);
        else Composite<Pixel16, true>(maps, plan, fills, dest, origin, counts);
    } else {
        if (plan.opacity_only) Composite<Pixel8, false>(maps, plan, fills, dest, origin, counts);
        else Composite<Pixel8, true>(maps, plan, fills, dest, origin, counts);
    }
}

} // namespace tessel
