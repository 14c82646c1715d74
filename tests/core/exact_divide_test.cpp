// ExactDivisor against the division it replaces: every numerator of the ranges the blur divides (the
// tent totals of small and large radii, 8- and 16-bit opacities, the glow's doubling), then the
// numerators beside every multiple for divisors up to the 32-bit limits.
#include "core/exact_divide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace tessel {
namespace {

struct Range {
    uint32_t radius;  // the tent's radius: the divisor is (radius + 1)^2
    uint32_t channel; // the largest opacity a sample holds
    uint32_t scale;   // the glow doubles the sum before dividing
};

TEST(ExactDivisor, EqualsDivisionForEveryNumeratorOfTheBlursRanges) {
    const Range ranges[] = {
        {0, 255, 1},   {1, 255, 1},    {2, 255, 2},    {3, 255, 1},  {8, 255, 2},  {12, 255, 2},
        {24, 255, 1},  {60, 255, 2},   {88, 255, 2},   {0, 65535, 2}, {1, 65535, 1}, {3, 65535, 2},
        {8, 65535, 1}, {15, 65535, 2},
    };
    for (const Range& range : ranges) {
        const uint32_t d = (range.radius + 1) * (range.radius + 1);
        const uint32_t max_n = d * range.channel * range.scale;
        const ExactDivisor div(d, max_n);
        ASSERT_TRUE(div.exact) << "radius " << range.radius;
        for (uint32_t n = 0;; ++n) {
            ASSERT_EQ(div.Divide(n), n / d) << n << " / " << d;
            if (n == max_n) break;
        }
    }
}

TEST(ExactDivisor, EqualsDivisionBesideEveryMultipleUpToTheBound) {
    std::mt19937 rng(77);
    const uint32_t divisors[] = {1, 2, 3, 7, 255, 641, 65535, 65537, 1u << 20, 4000037, 0x7fffffffu, 0xffffffffu};
    for (uint32_t d : divisors) {
        for (int trial = 0; trial < 4; ++trial) {
            const uint32_t max_n = trial == 0 ? 0xffffffffu : static_cast<uint32_t>(rng());
            const ExactDivisor div(d, max_n);
            if (!div.exact) continue; // the caller divides
            // Only the numerators beside a multiple can round wrong; a sample of them for large ranges.
            const uint64_t multiples = max_n / d;
            const uint64_t step = multiples > 200000 ? multiples / 200000 : 1;
            for (uint64_t k = 0; k <= multiples; k += step) {
                for (uint64_t n : {k * d, k * d + d - 1, k * d == 0 ? 0 : k * d - 1}) {
                    if (n > max_n) continue;
                    ASSERT_EQ(div.Divide(static_cast<uint32_t>(n)), n / d) << n << " / " << d;
                }
            }
            ASSERT_EQ(div.Divide(max_n), max_n / d);
        }
    }
}

// The divisor made for any numerator below 2^31 (the colour sums of the blur, divided by an opacity sum
// that changes from pixel to pixel): every divisor up to 4096 beside sampled multiples up to the
// bound, then random divisors and numerators over the whole range.
TEST(ExactDivisor, Below2To31EqualsDivisionOverTheWholeRange) {
    constexpr uint64_t kBound = uint64_t{1} << 31;
    for (uint32_t d = 1; d <= 4096; ++d) {
        const ExactDivisor div = ExactDivisor::Below2To31(d);
        ASSERT_TRUE(div.exact);
        const uint64_t multiples = (kBound - 1) / d;
        const uint64_t step = multiples > 500 ? multiples / 500 : 1;
        for (uint64_t k = 0; k <= multiples; k += step) {
            for (uint64_t n : {k * d, k * d + d - 1, k * d == 0 ? 0 : k * d - 1}) {
                if (n >= kBound) continue;
                ASSERT_EQ(div.Divide(static_cast<uint32_t>(n)), n / d) << n << " / " << d;
            }
        }
        ASSERT_EQ(div.Divide(static_cast<uint32_t>(kBound - 1)), (kBound - 1) / d) << d;
    }
    std::mt19937 rng(31);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t d = 1 + static_cast<uint32_t>(rng() >> (1 + rng() % 31));
        const uint32_t n = static_cast<uint32_t>(rng() >> (1 + rng() % 31));
        ASSERT_EQ(ExactDivisor::Below2To31(d).Divide(n), n / d) << n << " / " << d;
    }
    EXPECT_FALSE(ExactDivisor::Below2To31(0).exact);
}

TEST(ExactDivisor, NoDivisorWithoutAnExactReciprocal) {
    EXPECT_FALSE(ExactDivisor(0, 100).exact);
    EXPECT_FALSE(ExactDivisor().exact);
    EXPECT_TRUE(ExactDivisor(1, 0xffffffffu).exact);
    EXPECT_EQ(ExactDivisor(1, 0xffffffffu).Divide(0xffffffffu), 0xffffffffu);
}

} // namespace
} // namespace tessel
