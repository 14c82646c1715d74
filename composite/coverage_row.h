// Coverage counting: how many of an output pixel's s x s mask pixels are set, 0..64, for a run of
// pixels of one row at a time. The compositor's only coverage code; the tests compare it with a plain
// per-pixel count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A 256-bit count beside the 128-bit one where the compiler can target AVX2 and the program can ask the
// processor (CoverageAvx2Available).
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_COVERAGE_AVX2 1
#include <immintrin.h>
#else
#define TESSEL_COVERAGE_AVX2 0
#endif

#include "core/coverage_maps.h"

namespace tessel {

// Coverage counts run 0..64: the set pixels of an 8 x 8 block, or 64 for a set bit at s = 1.
inline constexpr int32_t kFullCoverage = 64;

// Per-byte bit counts of a 64-bit word: each byte of the result holds the number of set bits (0..8)
// of the same byte of v. Eight of them summed stay below 256 per byte.
inline uint64_t BytePopcounts(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    return (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Eight full 8 x 8 blocks: 64 in every byte.
inline constexpr uint64_t kFullBlocks = 0x4040404040404040ull;

// The coverages of the eight pixels of one mask byte at s = 1: byte j is 64 where bit 7 - j is set.
inline constexpr auto kBitsAsCoverage = [] {
    struct Table {
        uint64_t v[256];
        constexpr uint64_t operator[](size_t b) const { return v[b]; }
    } t{};
    for (uint64_t b = 0; b < 256; ++b)
        for (int32_t j = 0; j < 8; ++j)
            if ((b >> (7 - j)) & 1) t.v[b] |= uint64_t{kFullCoverage} << (8 * j);
    return t;
}();

// Whether this processor runs the 256-bit count (asked once).
inline bool CoverageAvx2Available() {
#if TESSEL_COVERAGE_AVX2
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

// Coverage of one plane along one output row: the s mask rows behind it. For maps with s = 1 or
// s = 8 whose rows hold at least s * W bits (the compositor checks both before counting).
struct CoverageRow {
    const uint8_t* rows[8] = {};
    int32_t count = 0;  // 0: the plane is not in use (or has nothing on this row), every coverage is 0
    bool block = false; // 8 x 8 blocks (s = 8), else one bit per pixel
    // The plane's columns that may be covered on this row: [left, right) output pixels.
    int32_t left = INT32_MIN, right = INT32_MAX;
    // Blocks counted 32 pixels at a time in 256-bit lanes first (same counts; only where the processor
    // has AVX2).
    bool wide = CoverageAvx2Available();
    // Bytes from a mask row to the same row of the next output row's block, whose bytes the block count
    // asks for as it goes (a block's eight rows are short runs a whole row apart, which the processor does
    // not foresee), into the second-level cache: the three planes' next blocks of a wide frame overrun the
    // first. 0 on the plane's last output row.
    int64_t ahead = 0;
    // Where the plane counts only its bits the other of the fill and the outline does not hold
    // (CoverageMaps::minus_role): that plane's s rows behind this output row, taken away over output columns
    // [minus_left, minus_right) (its box: outside it that plane holds nothing), and its `ahead`.
    const uint8_t* minus_rows[8] = {};
    int32_t minus_left = 0, minus_right = 0; // empty: nothing taken away on this row
    int64_t minus_ahead = 0;

    // `role`: the plane's place among fill, outline and extrusion (0, 1, 2), for its box; -1 reads
    // the plane over the whole row.
    void Start(const CoverageMaps& maps, const uint8_t* plane, bool in_use, int32_t y, int32_t role = -1) {
        count = 0;
        if (!in_use || plane == nullptr) return;
        left = INT32_MIN;
        right = INT32_MAX;
        if (maps.plane_boxes_known && role >= 0 && role < 3) {
            const CoverageMaps::PlaneBox& box = maps.plane_box[role];
            if (y < box.top || y >= box.bottom || box.left >= box.right) return;
            left = box.left;
            right = box.right;
        }
        block = maps.ss_per_px == 8;
        count = block ? 8 : 1;
        const int32_t last = maps.plane_boxes_known && role >= 0 && role < 3 ? maps.plane_box[role].bottom : maps.height_px;
        ahead = block && y + 1 < last ? 8 * maps.row_bytes : 0;
        for (int32_t k = 0; k < count; ++k)
            rows[k] = plane + (static_cast<int64_t>(block ? 8 : 1) * y + k) * maps.row_bytes;
        minus_left = minus_right = 0;
        if (maps.minus_role == role && (role == 0 || role == 1) && maps.plane_boxes_known) {
            const uint8_t* other = role == 0 ? maps.outline : maps.fill;
            const CoverageMaps::PlaneBox& box = maps.plane_box[1 - role];
            if (other != nullptr && y >= box.top && y < box.bottom && box.left < box.right) {
                minus_left = box.left;
                minus_right = box.right;
                minus_ahead = block && y + 1 < box.bottom ? 8 * maps.row_bytes : 0;
                for (int32_t k = 0; k < count; ++k)
                    minus_rows[k] = other + (static_cast<int64_t>(block ? 8 : 1) * y + k) * maps.row_bytes;
            }
        }
    }

    // Coverages 0..64 of output pixels x .. x + n - 1 into cov; whether any is above 0. At s = 8 one
    // byte of each of the 8 mask rows holds one output pixel's block, so eight pixels are counted
    // with one 64-bit load per mask row.
    // Outside the plane's box the coverages are 0 without reading it.
    bool Chunk(int32_t x, int32_t n, uint8_t* cov) const {
        if (count == 0) return false;
        const int64_t lo = std::clamp<int64_t>(int64_t{left} - x, 0, n);
        const int64_t hi = std::clamp<int64_t>(int64_t{right} - x, 0, n);
        if (lo >= hi) {
            std::memset(cov, 0, static_cast<size_t>(n));
            return false;
        }
        if (lo > 0) std::memset(cov, 0, static_cast<size_t>(lo));
        if (hi < n) std::memset(cov + hi, 0, static_cast<size_t>(n - hi));
        // The columns where the other plane's bits are taken away, within [lo, hi).
        const int64_t mlo = std::clamp<int64_t>(int64_t{minus_left} - x, lo, hi);
        const int64_t mhi = std::clamp<int64_t>(int64_t{minus_right} - x, mlo, hi);
        if (mlo >= mhi) return Count(x + static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo), cov + lo);
        bool any = CountT<true>(x + static_cast<int32_t>(mlo), static_cast<int32_t>(mhi - mlo), cov + mlo);
        if (lo < mlo) any |= Count(x + static_cast<int32_t>(lo), static_cast<int32_t>(mlo - lo), cov + lo);
        if (mhi < hi) any |= Count(x + static_cast<int32_t>(mhi), static_cast<int32_t>(hi - mhi), cov + mhi);
        return any;
    }

    // Chunk over columns that may all be covered.
    bool Count(int32_t x, int32_t n, uint8_t* cov) const { return CountT<false>(x, n, cov); }

    // Count; with kMinus, of the plane's bits that minus_rows does not hold.
    template <bool kMinus>
    bool CountT(int32_t x, int32_t n, uint8_t* cov) const {
        uint64_t any = 0;
        int32_t i = 0;
        if (block) {
#if TESSEL_COVERAGE_AVX2
            if (wide && n >= 32) i = CountBlocksAvx2<kMinus>(rows, minus_rows, ahead, minus_ahead, x, n, cov, &any);
#endif
#if defined(__SSE2__)
            // Sixteen pixels at a time where all their blocks are full or all empty (a figure's inside
            // and the space around it); the others go eight at a time below.
            const __m128i ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
            for (; i + 16 <= n; i += 16) {
                __m128i v[8];
                __m128i all = ones, some = zero;
                if (ahead != 0)
                    for (int32_t k = 0; k < 8; ++k) __builtin_prefetch(rows[k] + ahead + x + i, 0, 2);
                if (kMinus && minus_ahead != 0)
                    for (int32_t k = 0; k < 8; ++k) __builtin_prefetch(minus_rows[k] + minus_ahead + x + i, 0, 2);
                for (int32_t k = 0; k < 8; ++k) {
                    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x + i));
                    if (kMinus)
                        v[k] = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(minus_rows[k] + x + i)), v[k]);
                    all = _mm_and_si128(all, v[k]);
                    some = _mm_or_si128(some, v[k]);
                }
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + i), _mm_set1_epi8(kFullCoverage));
                    any = 1;
                } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(some, zero)) == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + i), zero);
                } else {
                    const __m128i sum = CountSixteen(v);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + i), sum);
                    any |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sum, zero)) != 0xFFFF);
                }
            }
#endif
            for (; i + 8 <= n; i += 8) any |= CountEight<kMinus>(x + i, cov + i);
            for (; i < n; ++i) {
                int32_t c = 0;
                for (int32_t k = 0; k < 8; ++k)
                    c += static_cast<int32_t>(BytePopcounts(kMinus ? rows[k][x + i] & ~minus_rows[k][x + i] : rows[k][x + i]));
                cov[i] = static_cast<uint8_t>(c);
                any |= static_cast<uint64_t>(c);
            }
        } else {
            // Pixel by pixel up to a whole mask byte, then a byte (eight pixels) at a time, the rest
            // pixel by pixel.
            const auto byte_at = [&](int32_t px) {
                const uint8_t b = rows[0][px >> 3];
                return kMinus ? static_cast<uint8_t>(b & ~minus_rows[0][px >> 3]) : b;
            };
            const auto one = [&](int32_t at) {
                const int32_t px = x + at;
                const uint8_t c = ((byte_at(px) >> (7 - (px & 7))) & 1) ? kFullCoverage : 0;
                cov[at] = c;
                any |= c;
            };
            for (; i < n && ((x + i) & 7) != 0; ++i) one(i);
            for (; i + 8 <= n; i += 8) {
                const uint64_t eight = kBitsAsCoverage[byte_at(x + i)];
                std::memcpy(cov + i, &eight, 8); // byte j belongs to pixel x + i + j
                any |= eight;
            }
            for (; i < n; ++i) one(i);
        }
        return any != 0;
    }

#if defined(__SSE2__)
    // The coverages of sixteen pixels (8 x 8 blocks) from their eight mask rows' bytes: byte j of the
    // result is the number of set bits in byte j of all eight. Each row's bits are counted in pairs
    // and then in fours; two rows' four-bit counts (at most 4 each) add up without carrying, then their
    // halves add into bytes (at most 16), and four such bytes sum to at most 64.
    static __m128i CountSixteen(const __m128i v[8]) {
        const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
        const auto fours = [&](__m128i b) {
            b = _mm_sub_epi8(b, _mm_and_si128(_mm_srli_epi16(b, 1), m1));
            return _mm_add_epi8(_mm_and_si128(b, m2), _mm_and_si128(_mm_srli_epi16(b, 2), m2));
        };
        __m128i sum = _mm_setzero_si128();
        for (int32_t k = 0; k < 8; k += 2) {
            const __m128i pair = _mm_add_epi8(fours(v[k]), fours(v[k + 1]));
            sum = _mm_add_epi8(sum, _mm_add_epi8(_mm_and_si128(pair, m4), _mm_and_si128(_mm_srli_epi16(pair, 4), m4)));
        }
        return sum;
    }
#endif

#if TESSEL_COVERAGE_AVX2
    // Each four-bit half of each byte of b replaced by its number of set bits.
    __attribute__((target("avx2"))) static __m256i Fours256(__m256i b, __m256i m1, __m256i m2) {
        b = _mm256_sub_epi8(b, _mm256_and_si256(_mm256_srli_epi16(b, 1), m1));
        return _mm256_add_epi8(_mm256_and_si256(b, m2), _mm256_and_si256(_mm256_srli_epi16(b, 2), m2));
    }

    // The 16-pixel steps of Count over 32 pixels at a time, the same counts in each 128-bit half: blocks
    // of pixels x .. x + n - 1 in whole steps; returns the pixels done, `any` or-ed with whether one was
    // covered.
    // With kMinus, of the bits of mask_rows that minus_rows does not hold.
    template <bool kMinus>
    __attribute__((target("avx2"))) static int32_t CountBlocksAvx2(const uint8_t* const mask_rows[8],
                                                                   const uint8_t* const minus_rows[8], int64_t ahead,
                                                                   int64_t minus_ahead, int32_t x, int32_t n,
                                                                   uint8_t* cov, uint64_t* any) {
        const __m256i ones = _mm256_set1_epi8(-1), zero = _mm256_setzero_si256();
        const __m256i m1 = _mm256_set1_epi8(0x55), m2 = _mm256_set1_epi8(0x33), m4 = _mm256_set1_epi8(0x0F);
        int32_t i = 0;
        uint64_t covered = 0;
        for (; i + 32 <= n; i += 32) {
            __m256i v[8];
            __m256i all = ones, some = zero;
            if (ahead != 0)
                for (int32_t k = 0; k < 8; ++k) __builtin_prefetch(mask_rows[k] + ahead + x + i, 0, 2);
            if (kMinus && minus_ahead != 0)
                for (int32_t k = 0; k < 8; ++k) __builtin_prefetch(minus_rows[k] + minus_ahead + x + i, 0, 2);
            for (int32_t k = 0; k < 8; ++k) {
                v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask_rows[k] + x + i));
                if (kMinus)
                    v[k] = _mm256_andnot_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(minus_rows[k] + x + i)),
                                               v[k]);
                all = _mm256_and_si256(all, v[k]);
                some = _mm256_or_si256(some, v[k]);
            }
            __m256i sum;
            if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, ones))) == 0xFFFFFFFFu) {
                sum = _mm256_set1_epi8(kFullCoverage);
            } else if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(some, zero))) == 0xFFFFFFFFu) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(cov + i), zero);
                continue;
            } else {
                // As CountSixteen: bits in pairs, then fours, two rows' fours added, halves into bytes.
                sum = zero;
                for (int32_t k = 0; k < 8; k += 2) {
                    const __m256i pair = _mm256_add_epi8(Fours256(v[k], m1, m2), Fours256(v[k + 1], m1, m2));
                    sum = _mm256_add_epi8(sum, _mm256_add_epi8(_mm256_and_si256(pair, m4),
                                                               _mm256_and_si256(_mm256_srli_epi16(pair, 4), m4)));
                }
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cov + i), sum);
            covered |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(sum, zero))) != 0xFFFFFFFFu;
        }
        *any |= covered;
        return i;
    }
#endif

    // The coverages of the eight pixels from x (8 x 8 blocks) into cov; their sum's bytes (0: none
    // covered).
    template <bool kMinus>
    uint64_t CountEight(int32_t x, uint8_t* cov) const {
        uint64_t v[8], all = ~uint64_t{0}, some = 0;
        for (int32_t k = 0; k < 8; ++k) {
            std::memcpy(&v[k], rows[k] + x, 8);
            if (kMinus) {
                uint64_t m;
                std::memcpy(&m, minus_rows[k] + x, 8);
                v[k] &= ~m;
            }
            all &= v[k];
            some |= v[k];
        }
        // Inside a figure every block is full, outside it empty: neither needs counting.
        uint64_t sum = 0;
        if (all == ~uint64_t{0}) {
            sum = kFullBlocks;
        } else if (some != 0) {
            for (int32_t k = 0; k < 8; ++k)
                if (v[k] != 0) sum += BytePopcounts(v[k]);
        }
        std::memcpy(cov, &sum, 8); // byte j of the sum belongs to pixel x + j
        return sum;
    }
};

} // namespace tessel
