// Division by a divisor fixed for a whole loop, as a multiplication and a shift, exact for every
// numerator up to a bound known in advance.
#pragma once

#include <bit>
#include <cstdint>

namespace tessel {

// floor(n / d) for 0 <= n <= max_n, computed as (n * m) >> s with m = ceil(2^s / d).
//
// Why it is exact: write m * d = 2^s + e with 0 <= e < d, and n = q * d + r with 0 <= r < d. Then
//     n * m / 2^s = n / d + n * e / (d * 2^s) = q + r / d + n * e / (d * 2^s).
// With n * e < 2^s the last term is below 1 / d, so the sum stays below q + (d - 1) / d + 1 / d = q + 1,
// and its floor is q. The smallest shift with max_n * e < 2^s is chosen, and only if max_n * m (the
// largest product) fits in 64 bits; otherwise `exact` is false and the caller divides.
struct ExactDivisor {
    uint64_t multiplier = 1;
    int32_t shift = 0;
    bool exact = false;

    ExactDivisor() = default;
    ExactDivisor(uint32_t d, uint32_t max_n) {
        if (d == 0) return;
        for (int32_t s = 0; s < 64; ++s) {
            const uint64_t p = uint64_t{1} << s;
            const uint64_t m = p / d + (p % d != 0 ? 1 : 0);
            const uint64_t e = m * d - p; // below d, so no overflow: m * d <= 2^s + d
            // max_n * e < 2^s and max_n * m < 2^64, both without overflow (max_n, e and d below 2^32).
            if (uint64_t{max_n} * e >= p) continue;
            if (m != 0 && uint64_t{max_n} > UINT64_MAX / m) return;
            multiplier = m;
            shift = s;
            exact = true;
            return;
        }
    }

    // A divisor exact for every numerator below 2^31, made in a few operations (for divisors that
    // change often): with l = ceil(log2 d) and s = 31 + l, e < d <= 2^l gives n * e < 2^31 * 2^l = 2^s,
    // and m <= 2^s / d + 1 <= 2^32 + 1 keeps n * m below 2^64.
    static ExactDivisor Below2To31(uint32_t d) {
        ExactDivisor r;
        if (d == 0) return r;
        r.shift = 31 + static_cast<int32_t>(std::bit_width(d - 1)); // ceil(log2 d)
        const uint64_t p = uint64_t{1} << r.shift;
        r.multiplier = (p + d - 1) / d;
        r.exact = true;
        return r;
    }

    // n within 0..max_n, and `exact`.
    uint32_t Divide(uint32_t n) const { return static_cast<uint32_t>((uint64_t{n} * multiplier) >> shift); }
};

} // namespace tessel
