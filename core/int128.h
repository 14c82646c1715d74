// Int128: a signed 128-bit integer for exact intermediate products of 64-bit values. The compiler's
// built-in type where it has one; elsewhere (32-bit x86) WideInt, two 64-bit halves with the same
// results: addition, subtraction and multiplication wrap modulo 2^128, division truncates toward zero
// and the remainder takes the dividend's sign.
#pragma once

#include <cstdint>

namespace tessel {

struct WideInt {
    uint64_t lo = 0;
    int64_t hi = 0;

    constexpr WideInt() = default;
    constexpr WideInt(int64_t v) : lo(static_cast<uint64_t>(v)), hi(v < 0 ? -1 : 0) {} // widening, implicit
    constexpr WideInt(uint64_t low, uint64_t high) : lo(low), hi(static_cast<int64_t>(high)) {}

    constexpr uint64_t High() const { return static_cast<uint64_t>(hi); }
    constexpr bool Negative() const { return hi < 0; }

    friend constexpr WideInt operator+(WideInt a, WideInt b) {
        const uint64_t lo = a.lo + b.lo;
        return WideInt(lo, a.High() + b.High() + (lo < a.lo ? 1u : 0u));
    }
    friend constexpr WideInt operator-(WideInt a) { return WideInt(~a.lo, ~a.High()) + WideInt(1); }
    friend constexpr WideInt operator-(WideInt a, WideInt b) { return a + -b; }
    friend constexpr WideInt operator*(WideInt a, WideInt b) {
        // The low 128 bits of the product: the full product of the low halves in 32-bit pieces, plus
        // the cross terms, which only reach the high half.
        const uint64_t a0 = a.lo & 0xFFFFFFFFu, a1 = a.lo >> 32, b0 = b.lo & 0xFFFFFFFFu, b1 = b.lo >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const uint64_t lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
        const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.lo * b.High() + a.High() * b.lo;
        return WideInt(lo, hi);
    }

    // Quotient and remainder of magnitudes, by shifting and subtracting.
    static constexpr void DivideMagnitudes(WideInt a, WideInt b, WideInt& quotient, WideInt& remainder) {
        quotient = WideInt();
        remainder = WideInt();
        for (int bit = 127; bit >= 0; --bit) {
            remainder = WideInt(remainder.lo << 1, remainder.High() << 1 | remainder.lo >> 63);
            remainder.lo |= bit >= 64 ? (a.High() >> (bit - 64)) & 1u : (a.lo >> bit) & 1u;
            if (!UnsignedLess(remainder, b)) {
                remainder = remainder - b;
                if (bit >= 64) quotient.hi = static_cast<int64_t>(quotient.High() | uint64_t{1} << (bit - 64));
                else quotient.lo |= uint64_t{1} << bit;
            }
        }
    }
    static constexpr bool UnsignedLess(WideInt a, WideInt b) {
        return a.High() < b.High() || (a.High() == b.High() && a.lo < b.lo);
    }
    static constexpr WideInt Magnitude(WideInt a) { return a.Negative() ? -a : a; }

    friend constexpr WideInt operator/(WideInt a, WideInt b) {
        WideInt q, r;
        DivideMagnitudes(Magnitude(a), Magnitude(b), q, r);
        return a.Negative() != b.Negative() ? -q : q;
    }
    friend constexpr WideInt operator%(WideInt a, WideInt b) {
        WideInt q, r;
        DivideMagnitudes(Magnitude(a), Magnitude(b), q, r);
        return a.Negative() ? -r : r;
    }
    constexpr WideInt& operator+=(WideInt b) { return *this = *this + b; }
    constexpr WideInt& operator-=(WideInt b) { return *this = *this - b; }
    constexpr WideInt& operator--() { return *this = *this - WideInt(1); }

    friend constexpr bool operator==(WideInt a, WideInt b) { return a.lo == b.lo && a.hi == b.hi; }
    friend constexpr bool operator!=(WideInt a, WideInt b) { return !(a == b); }
    friend constexpr bool operator<(WideInt a, WideInt b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
    friend constexpr bool operator>(WideInt a, WideInt b) { return b < a; }
    friend constexpr bool operator<=(WideInt a, WideInt b) { return !(b < a); }
    friend constexpr bool operator>=(WideInt a, WideInt b) { return !(a < b); }

    // The low bits, as a conversion to a narrower integer keeps them.
    template <typename T> explicit constexpr operator T() const { return static_cast<T>(lo); }
};

#ifdef __SIZEOF_INT128__
__extension__ using Int128 = __int128;
#else
using Int128 = WideInt;
#endif

} // namespace tessel
