// WideInt, the 128-bit integer of targets without a built-in one, against the built-in type on seeded
// random operands: every operation the render uses, at magnitudes from small to the 64-bit limits.
#include "core/int128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace tessel {
namespace {

__extension__ typedef __int128 Builtin;

Builtin ToBuiltin(WideInt w) { return static_cast<Builtin>(static_cast<unsigned __int128>(w.High()) << 64 | w.lo); }
WideInt FromBuiltin(Builtin b) {
    const auto u = static_cast<unsigned __int128>(b);
    return WideInt(static_cast<uint64_t>(u), static_cast<uint64_t>(u >> 64));
}

int64_t RandomValue(std::mt19937_64& rng) {
    // Mixed magnitudes: a random width from 1 to 64 bits, either sign, and the limits themselves.
    const int kind = static_cast<int>(rng() % 8);
    if (kind == 0) return INT64_MIN;
    if (kind == 1) return INT64_MAX;
    const int bits = 1 + static_cast<int>(rng() % 63);
    const int64_t v = static_cast<int64_t>(rng() >> (64 - bits));
    return (rng() & 1) ? -v : v;
}

TEST(WideInt, MatchesTheBuiltInTypeOnRandomOperands) {
    std::mt19937_64 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        const int64_t a64 = RandomValue(rng), b64 = RandomValue(rng), c64 = RandomValue(rng);
        // Products of two 64-bit values, as the rasterizer forms them, then the operations on them.
        const WideInt a = WideInt(a64) * WideInt(b64) + WideInt(c64), b = WideInt(b64);
        const Builtin A = Builtin(a64) * b64 + c64, B = b64;
        ASSERT_EQ(ToBuiltin(a), A) << a64 << " * " << b64 << " + " << c64;
        EXPECT_EQ(ToBuiltin(a - b), A - B);
        EXPECT_EQ(ToBuiltin(-a), -A);
        EXPECT_EQ(ToBuiltin(a * WideInt(c64)), static_cast<Builtin>(static_cast<unsigned __int128>(A) * c64));
        if (b64 != 0) {
            EXPECT_EQ(ToBuiltin(a / b), A / B) << a64 << " * " << b64 << " + " << c64 << " / " << b64;
            EXPECT_EQ(ToBuiltin(a % b), A % B);
        }
        EXPECT_EQ(a < b, A < B);
        EXPECT_EQ(a <= b, A <= B);
        EXPECT_EQ(a == FromBuiltin(A), true);
        EXPECT_EQ(static_cast<int64_t>(a), static_cast<int64_t>(A));
    }
}

TEST(WideInt, EdgesOfDivision) {
    struct Case {
        Builtin a, b;
    };
    const Builtin big = static_cast<Builtin>(INT64_MAX) * INT64_MAX;
    for (const Case& c : {Case{7, 2}, Case{-7, 2}, Case{7, -2}, Case{-7, -2}, Case{0, 5}, Case{big, 1},
                          Case{big, big}, Case{-big, 3}, Case{big + 1, big}}) {
        EXPECT_EQ(ToBuiltin(FromBuiltin(c.a) / FromBuiltin(c.b)), c.a / c.b);
        EXPECT_EQ(ToBuiltin(FromBuiltin(c.a) % FromBuiltin(c.b)), c.a % c.b);
    }
}

} // namespace
} // namespace tessel
