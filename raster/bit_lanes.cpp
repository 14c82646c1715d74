#include "raster/bit_lanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The wide forms where the compiler can target AVX2 and the program can ask the processor; elsewhere
// they are the baseline ones.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_BIT_LANES_AVX2 1
#include <immintrin.h>
#else
#define TESSEL_BIT_LANES_AVX2 0
#endif

namespace tessel {

bool WideLanes() {
#if TESSEL_BIT_LANES_AVX2
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

void OrWordsShiftedBase(uint64_t* __restrict d, const uint64_t* __restrict s, int64_t count, int r) {
    if (r == 0) {
        for (int64_t k = 0; k < count; ++k) d[k] |= s[k];
    } else {
        const int rr = 64 - r;
        for (int64_t k = 0; k < count; ++k) d[k] |= (s[k] << r) | (s[k + 1] >> rr);
    }
}

void OrRowsShiftedBase(uint64_t* d, int64_t dstep, const uint64_t* s, int64_t sstep, int64_t rows, int64_t count,
                       int r, uint64_t head, uint64_t tail) {
    for (int64_t i = 0; i < rows; ++i) {
        uint64_t* dr = d + i * dstep;
        const uint64_t* sr = s + i * sstep;
        if (r == 0) {
            dr[0] |= sr[0] & head;
            dr[count + 1] |= sr[count + 1] & tail;
        } else {
            dr[0] |= ((sr[0] << r) | (sr[1] >> (64 - r))) & head;
            dr[count + 1] |= ((sr[count + 1] << r) | (sr[count + 2] >> (64 - r))) & tail;
        }
        OrWordsShiftedBase(dr + 1, sr + 1, count, r);
    }
}

namespace {

// The bits of map word w that stand for words [j0, j1].
inline uint64_t SpanBits(int64_t j0, int64_t j1, int64_t w) {
    const int64_t lo = std::max(j0, 64 * w) - 64 * w, hi = std::min(j1 + 1, 64 * w + 64) - 64 * w;
    if (lo >= hi) return 0;
    const uint64_t below_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return below_hi & (~uint64_t{0} << lo);
}

// What OrRowsMarked's row loop works out once: map words [w0, w1] hold the bits of words [i0, i1], of
// which first_bits and last_bits are kept in the first and the last; source map bit 64 w + q + k is bit
// k + qb of source map word w + qw.
struct MarkedSpan {
    int64_t w0, w1, qw;
    int qb;
    uint64_t first_bits, last_bits;
};

inline MarkedSpan MarkedSpanOf(const MarkedRows& job) {
    MarkedSpan span;
    span.w0 = job.i0 >> 6, span.w1 = job.i1 >> 6;
    span.qw = job.q >> 6; // floor, q may be negative
    span.qb = static_cast<int>(job.q & 63);
    span.first_bits = SpanBits(job.i0, job.i1, span.w0), span.last_bits = SpanBits(job.i0, job.i1, span.w1);
    return span;
}

// Bits [64 w + q, 64 w + q + 64) of a source map row of n words, the lowest first; bits outside the map
// read zero.
[[gnu::always_inline]] inline uint64_t SourceMarks(const uint64_t* smap, int64_t n, const MarkedSpan& span,
                                                   int64_t w) {
    const int64_t k = w + span.qw;
    const uint64_t lo = k >= 0 && k < n ? smap[k] : 0;
    if (span.qb == 0) return lo;
    const uint64_t hi = k + 1 >= 0 && k + 1 < n ? smap[k + 1] : 0;
    return (lo >> span.qb) | (hi << (64 - span.qb));
}

// The marked destination words of map word w, from x = SourceMarks(w) and next = SourceMarks(w + 1):
// words whose source word j + q, or when kSpill j + q + 1, is marked, kept to [i0, i1].
template <bool kSpill>
[[gnu::always_inline]] inline uint64_t MarkedWords(const MarkedSpan& span, int64_t w, uint64_t x, uint64_t next) {
    uint64_t m = x;
    if constexpr (kSpill) m |= (x >> 1) | (next << 63);
    if (w == span.w0) m &= span.first_bits;
    if (w == span.w1) m &= span.last_bits;
    return m;
}

// The ends i0 and i1 among the marked words m of map word w, ORed in masked; the rest of m is returned
// (words strictly between the ends). d[j] reads s[j] and s[j + 1].
template <bool kSpill>
[[gnu::always_inline]] inline uint64_t MarkedEnds(const MarkedRows& job, uint64_t* d, const uint64_t* s, uint64_t m,
                                                  int64_t w) {
    auto fetch = [&](int64_t j) {
        if constexpr (kSpill) return (s[j] << job.r) | (s[j + 1] >> (64 - job.r));
        else return s[j];
    };
    const int64_t i0 = job.i0, i1 = job.i1;
    const uint64_t i0_bit = uint64_t{1} << (i0 & 63), i1_bit = uint64_t{1} << (i1 & 63);
    if (w == i0 >> 6 && (m & i0_bit) != 0) {
        d[i0] |= fetch(i0) & (i0 == i1 ? job.head & job.tail : job.head);
        m &= ~i0_bit;
    }
    if (w == i1 >> 6 && i1 != i0 && (m & i1_bit) != 0) {
        d[i1] |= fetch(i1) & job.tail;
        m &= ~i1_bit;
    }
    return m;
}

template <bool kSpill>
void OrRowsMarkedBaseT(const MarkedRows& in) {
    const MarkedRows job = in; // a copy the row stores cannot alias
    const MarkedSpan span = MarkedSpanOf(job);
    const int r = job.r;
    for (int64_t i = 0; i < job.rows; ++i) {
        uint64_t* d = job.d + i * job.dstep;
        const uint64_t* s = job.s + i * job.sstep + job.q;
        const uint64_t* smap = job.smap + i * job.smap_step;
        uint64_t next = SourceMarks(smap, job.smap_words, span, span.w0);
        for (int64_t w = span.w0; w <= span.w1; ++w) {
            const uint64_t x = next;
            if (kSpill || w < span.w1) next = SourceMarks(smap, job.smap_words, span, w + 1);
            uint64_t m = MarkedWords<kSpill>(span, w, x, next);
            if (m == 0) continue;
            if (job.dmap != nullptr) job.dmap[i * job.dmap_step + w] |= m;
            for (m = MarkedEnds<kSpill>(job, d, s, m, w); m != 0; m &= m - 1) {
                const int64_t j = 64 * w + std::countr_zero(m);
                if constexpr (kSpill) d[j] |= (s[j] << r) | (s[j + 1] >> (64 - r));
                else d[j] |= s[j];
            }
        }
    }
}

} // namespace

void OrRowsMarkedBase(const MarkedRows& job) {
    if (job.r != 0) OrRowsMarkedBaseT<true>(job);
    else OrRowsMarkedBaseT<false>(job);
}

void AndNotBytesBase(uint8_t* __restrict d, const uint8_t* __restrict s, int64_t count) {
    for (int64_t k = 0; k < count; ++k) d[k] = static_cast<uint8_t>(d[k] & ~s[k]);
}

void StoreWordsBigBase(uint8_t* m, const uint64_t* s, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const uint64_t v = __builtin_bswap64(s[k]);
        std::memcpy(m + 8 * k, &v, 8);
    }
}

void OrMaskMinusCutBase(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count) {
    for (int64_t k = 0; k < count; ++k, s += 8, d += 8) {
        uint64_t raw; // empty source words tell by two loads
        std::memcpy(&raw, s, 8);
        if ((raw | s[8]) == 0) continue;
        uint64_t v = __builtin_bswap64(raw);
        if (r != 0) v = (v << r) | static_cast<uint64_t>(s[8] >> (8 - r));
        if (v == 0) continue;
        if (cut != nullptr) v &= ~(rc == 0 ? cut[k] : (cut[k] << rc) | (cut[k + 1] >> (64 - rc)));
        uint64_t old;
        std::memcpy(&old, d, 8);
        old |= __builtin_bswap64(v);
        std::memcpy(d, &old, 8);
    }
}

int64_t NextMaskWordBase(const uint8_t* s, int64_t from, int64_t end) {
    for (int64_t k = from; k < end; ++k) {
        uint64_t raw;
        std::memcpy(&raw, s + 8 * k, 8);
        if ((raw | s[8 * k + 8]) != 0) return k;
    }
    return end;
}

#if TESSEL_BIT_LANES_AVX2

__attribute__((target("avx2"))) int64_t NextMaskWordWide(const uint8_t* s, int64_t from, int64_t end) {
    int64_t k = from;
    // Eight words at a time while all are empty (their 64 bytes and the ninth byte of the last), then
    // four at a time from the eight that hold bits: their 32 bytes and the ninth byte of the last.
    for (; k + 8 <= end; k += 8) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * k));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * k + 32));
        const __m256i v = _mm256_or_si256(v0, v1);
        if (!_mm256_testz_si256(v, v) || s[8 * k + 64] != 0) break;
    }
    for (; k + 4 <= end; k += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * k));
        if (!_mm256_testz_si256(v, v) || s[8 * k + 32] != 0) return NextMaskWordBase(s, k, end);
    }
    return NextMaskWordBase(s, k, end);
}

__attribute__((target("avx2"))) void OrMaskMinusCutWide(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc,
                                                        int64_t count) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // The top r bits of byte s + 8 k + 8 are those of the big-endian word from it: a shift by 64 - r,
    // which gives 0 at r = 0 as at rc = 0 for the cut.
    const __m128i sl = _mm_cvtsi32_si128(r), sr = _mm_cvtsi32_si128(64 - r);
    const __m128i cl = _mm_cvtsi32_si128(rc), cr = _mm_cvtsi32_si128(64 - rc);
    int64_t k = 0;
    // Four words at a time while the word after them lies in the range (its bytes are read); four empty
    // source words (their 32 bytes and the next one all zero) leave the destination as it is.
    for (; k + 4 < count; k += 4) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * k));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * k + 8));
        const __m256i any = _mm256_or_si256(a0, b0);
        if (_mm256_testz_si256(any, any)) continue;
        const __m256i a = _mm256_shuffle_epi8(a0, reverse);
        const __m256i b = _mm256_shuffle_epi8(b0, reverse);
        __m256i v = _mm256_or_si256(_mm256_sll_epi64(a, sl), _mm256_srl_epi64(b, sr));
        if (cut != nullptr) {
            const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cut + k));
            const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cut + k + 1));
            v = _mm256_andnot_si256(_mm256_or_si256(_mm256_sll_epi64(c0, cl), _mm256_srl_epi64(c1, cr)), v);
        }
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 8 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * k), _mm256_or_si256(old, _mm256_shuffle_epi8(v, reverse)));
    }
    OrMaskMinusCutBase(d + 8 * k, s + 8 * k, r, cut != nullptr ? cut + k : nullptr, rc, count - k);
}

__attribute__((target("avx2"))) void OrWordsShiftedWide(uint64_t* d, const uint64_t* s, int64_t count, int r) {
    int64_t k = 0;
    if (r == 0) {
        for (; k + 4 <= count; k += 4) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), _mm256_or_si256(x, a));
        }
    } else {
        const __m128i left = _mm_cvtsi32_si128(r), right = _mm_cvtsi32_si128(64 - r);
        for (; k + 4 <= count; k += 4) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k + 1));
            const __m256i v = _mm256_or_si256(_mm256_sll_epi64(a, left), _mm256_srl_epi64(b, right));
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), _mm256_or_si256(x, v));
        }
    }
    OrWordsShiftedBase(d + k, s + k, count - k, r);
}

__attribute__((target("avx2"))) void OrRowsShiftedWide(uint64_t* d, int64_t dstep, const uint64_t* s, int64_t sstep,
                                                       int64_t rows, int64_t count, int r, uint64_t head,
                                                       uint64_t tail) {
    const __m128i left = _mm_cvtsi32_si128(r), right = _mm_cvtsi32_si128(64 - r); // by 64: zero
    const int rr = 64 - r;
    if (count >= 6) {
        // Every row's count + 2 words in steps of four: the first step masked by head in its first lane,
        // the last by tail in the lane of word count + 1, and that last step, of the 1 to 4 words left,
        // loading and storing only its lanes (no step reads words another has just stored).
        const int64_t n = count + 2;
        const int64_t k_last = n - 1 - (n - 1) % 4; // the last step's first word
        const int rem = static_cast<int>(n - k_last);
        const __m256i ones = _mm256_set1_epi64x(-1);
        const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
        const __m256i first = _mm256_blend_epi32(ones, _mm256_set1_epi64x(static_cast<int64_t>(head)), 0x03);
        // The last step's lanes (those below rem) and what they keep (tail in lane rem - 1).
        const __m256i lanes = _mm256_cmpgt_epi64(_mm256_set1_epi64x(rem), lane);
        const __m256i last = _mm256_and_si256(
            lanes, _mm256_blendv_epi8(ones, _mm256_set1_epi64x(static_cast<int64_t>(tail)),
                                      _mm256_cmpeq_epi64(lane, _mm256_set1_epi64x(rem - 1))));
        for (int64_t i = 0; i < rows; ++i) {
            uint64_t* dr = d + i * dstep;
            const uint64_t* sr = s + i * sstep;
            // Words from k: from the source words k .. k + 3 and, when r > 0, k + 1 .. k + 4.
            auto step = [&](int64_t k, __m256i keep) __attribute__((target("avx2"), always_inline)) {
                __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sr + k));
                if (r != 0) {
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sr + k + 1));
                    v = _mm256_or_si256(_mm256_sll_epi64(v, left), _mm256_srl_epi64(b, right));
                }
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dr + k));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dr + k), _mm256_or_si256(x, _mm256_and_si256(v, keep)));
            };
            step(0, first);
            for (int64_t k = 4; k < k_last; k += 4) step(k, ones);
            __m256i v = _mm256_maskload_epi64(reinterpret_cast<const long long*>(sr + k_last), lanes);
            if (r != 0) {
                const __m256i b = _mm256_maskload_epi64(reinterpret_cast<const long long*>(sr + k_last + 1), lanes);
                v = _mm256_or_si256(_mm256_sll_epi64(v, left), _mm256_srl_epi64(b, right));
            }
            const __m256i x = _mm256_maskload_epi64(reinterpret_cast<const long long*>(dr + k_last), lanes);
            _mm256_maskstore_epi64(reinterpret_cast<long long*>(dr + k_last), lanes,
                                   _mm256_or_si256(x, _mm256_and_si256(v, last)));
        }
        return;
    }
    for (int64_t i = 0; i < rows; ++i) {
        uint64_t* dr = d + i * dstep;
        const uint64_t* sr = s + i * sstep;
        int64_t k = 1;
        if (r == 0) {
            dr[0] |= sr[0] & head;
            dr[count + 1] |= sr[count + 1] & tail;
            for (; k + 4 <= count + 1; k += 4) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sr + k));
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dr + k));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dr + k), _mm256_or_si256(x, a));
            }
            for (; k <= count; ++k) dr[k] |= sr[k];
        } else {
            dr[0] |= ((sr[0] << r) | (sr[1] >> rr)) & head;
            dr[count + 1] |= ((sr[count + 1] << r) | (sr[count + 2] >> rr)) & tail;
            for (; k + 4 <= count + 1; k += 4) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sr + k));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sr + k + 1));
                const __m256i v = _mm256_or_si256(_mm256_sll_epi64(a, left), _mm256_srl_epi64(b, right));
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dr + k));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dr + k), _mm256_or_si256(x, v));
            }
            for (; k <= count; ++k) dr[k] |= (sr[k] << r) | (sr[k + 1] >> rr);
        }
    }
}

__attribute__((target("avx2"))) void AndNotBytesWide(uint8_t* d, const uint8_t* s, int64_t count) {
    int64_t k = 0;
    // Mostly the bytes of s are zero (an outline's ring across a fill): those only read.
    for (; k + 32 <= count; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
        if (_mm256_testz_si256(v, v)) continue;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), _mm256_andnot_si256(v, x));
    }
    AndNotBytesBase(d + k, s + k, count - k);
}

namespace {

// OrRowsMarked with the words between the ends four at a time from each marked word, the last four of
// (i0, i1) at most: ORing in more words strictly between the ends changes nothing, as their sources are
// zero or they are done anyway. Spans of fewer than four such words go word by word.
template <bool kSpill>
__attribute__((target("avx2"))) void OrRowsMarkedWideT(const MarkedRows& in) {
    // Each source map row is copied between zero words, so that its words moved by the shift are read
    // without tests: source map word k (-1 <= k <= n, as the words read lie in the source row) is
    // copy[1 + k], and copy[2 + k] is read beside it.
    constexpr int64_t kCopyWords = 64;
    const int64_t last4 = in.i1 - 4; // the last start of four words inside (i0, i1)
    if (last4 <= in.i0 || in.smap_words + 3 > kCopyWords) {
        OrRowsMarkedBase(in);
        return;
    }
    const MarkedRows job = in; // a copy the row stores cannot alias
    const MarkedSpan span = MarkedSpanOf(job);
    const int qb = span.qb;
    const size_t map_bytes = static_cast<size_t>(job.smap_words) * sizeof(uint64_t);
    uint64_t copy[kCopyWords] = {};
    const int64_t at = 1 + span.qw; // copy[at + w] is source map word w + qw
    auto marks = [&](int64_t w) {
        return qb == 0 ? copy[at + w] : (copy[at + w] >> qb) | (copy[at + w + 1] << (64 - qb));
    };
    const __m128i left = _mm_cvtsi32_si128(job.r), right = _mm_cvtsi32_si128(64 - job.r); // by 64: zero
    for (int64_t i = 0; i < job.rows; ++i) {
        uint64_t* d = job.d + i * job.dstep;
        const uint64_t* s = job.s + i * job.sstep + job.q;
        std::memcpy(copy + 1, job.smap + i * job.smap_step, map_bytes);
        uint64_t next = marks(span.w0);
        for (int64_t w = span.w0; w <= span.w1; ++w) {
            const uint64_t x = next;
            if (kSpill || w < span.w1) next = marks(w + 1);
            uint64_t m = MarkedWords<kSpill>(span, w, x, next);
            if (m == 0) continue;
            if (job.dmap != nullptr) job.dmap[i * job.dmap_step + w] |= m;
            for (m = MarkedEnds<kSpill>(job, d, s, m, w); m != 0;) {
                const int b = std::countr_zero(m);
                const int64_t j = std::min(64 * w + b, last4);
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
                const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j + 1));
                const __m256i v = _mm256_or_si256(_mm256_sll_epi64(a, left), _mm256_srl_epi64(n, right));
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + j));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), _mm256_or_si256(x, v));
                m &= ~(uint64_t{15} << b);
            }
        }
    }
}

} // namespace

void OrRowsMarkedWide(const MarkedRows& job) {
    if (job.r != 0) OrRowsMarkedWideT<true>(job);
    else OrRowsMarkedWideT<false>(job);
}

__attribute__((target("avx2"))) void StoreWordsBigWide(uint8_t* m, const uint64_t* s, int64_t count) {
    // Each 64-bit lane's bytes reversed.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + 8 * k), _mm256_shuffle_epi8(a, reverse));
    }
    StoreWordsBigBase(m + 8 * k, s + k, count - k);
}

#else

void OrWordsShiftedWide(uint64_t* d, const uint64_t* s, int64_t count, int r) { OrWordsShiftedBase(d, s, count, r); }
void OrRowsMarkedWide(const MarkedRows& job) { OrRowsMarkedBase(job); }
void StoreWordsBigWide(uint8_t* m, const uint64_t* s, int64_t count) { StoreWordsBigBase(m, s, count); }
void AndNotBytesWide(uint8_t* d, const uint8_t* s, int64_t count) { AndNotBytesBase(d, s, count); }
void OrRowsShiftedWide(uint64_t* d, int64_t dstep, const uint64_t* s, int64_t sstep, int64_t rows, int64_t count,
                       int r, uint64_t head, uint64_t tail) {
    OrRowsShiftedBase(d, dstep, s, sstep, rows, count, r, head, tail);
}
void OrMaskMinusCutWide(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count) {
    OrMaskMinusCutBase(d, s, r, cut, rc, count);
}
int64_t NextMaskWordWide(const uint8_t* s, int64_t from, int64_t end) { return NextMaskWordBase(s, from, end); }

#endif

void OrWordsShifted(uint64_t* d, const uint64_t* s, int64_t count, int r) {
    if (count >= 8 && WideLanes()) OrWordsShiftedWide(d, s, count, r);
    else OrWordsShiftedBase(d, s, count, r);
}

void OrMaskMinusCut(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count) {
    if (count >= 8 && WideLanes()) OrMaskMinusCutWide(d, s, r, cut, rc, count);
    else OrMaskMinusCutBase(d, s, r, cut, rc, count);
}

int64_t NextMaskWord(const uint8_t* s, int64_t from, int64_t end) {
    return WideLanes() ? NextMaskWordWide(s, from, end) : NextMaskWordBase(s, from, end);
}

void StoreWordsBig(uint8_t* m, const uint64_t* s, int64_t count) {
    if (count >= 8 && WideLanes()) StoreWordsBigWide(m, s, count);
    else StoreWordsBigBase(m, s, count);
}

} // namespace tessel
