#include "core/trig.h"

#include <cmath>

namespace tessel {
namespace {

// ---- double-double arithmetic -------------------------------------------------------------------------
// A value hi + lo with |lo| <= half an ulp of hi, from error-free transformations of IEEE operations
// (the build keeps every multiply and add separate, so none is fused).

struct DD {
    double hi, lo;
};

DD TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DD QuickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split into two halves of 26 bits, then Dekker's exact product.
constexpr double kSplitter = 134217729.0; // 2^27 + 1
DD TwoProd(double a, double b) {
    const double p = a * b;
    const double ta = kSplitter * a, tb = kSplitter * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD Add(DD a, DD b) {
    const DD s = TwoSum(a.hi, b.hi);
    const DD t = TwoSum(a.lo, b.lo);
    DD r = QuickTwoSum(s.hi, s.lo + t.hi);
    return QuickTwoSum(r.hi, r.lo + t.lo);
}

DD Mul(DD a, DD b) {
    const DD p = TwoProd(a.hi, b.hi);
    return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD DivByInt(DD a, double n) {
    const double q1 = a.hi / n;
    const DD p = TwoProd(q1, n);
    const DD r = Add(a, DD{-p.hi, -p.lo});
    const double q2 = r.hi / n;
    return QuickTwoSum(q1, q2);
}

// ---- constants ------------------------------------------------------------------------------------

// pi/2 in four pieces of 33 bits (the first three), so k times each of those is exact for |k| < 2^20.
constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
constexpr double kPiOver2Part3 = 2.02226624871116645580e-21;
constexpr double kPiOver2Part4 = 8.47842766036889956997e-32;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Taylor terms up to x^29: beyond them the series is below 2^-110 of the result for |x| <= pi/4.
constexpr int kTerms = 14;

struct Factorials {
    DD sin_terms[kTerms]; // (-1)^i / (2i + 1)!
    DD cos_terms[kTerms]; // (-1)^i / (2i)!
};

const Factorials& Terms() {
    static const Factorials f = [] {
        Factorials t{};
        DD inverse{1.0, 0.0}; // 1 / n!, built up by exact-enough divisions
        for (int n = 0; n < 2 * kTerms; ++n) {
            if (n > 0) inverse = DivByInt(inverse, double(n));
            const DD signed_term = ((n / 2) % 2 == 0) ? inverse : DD{-inverse.hi, -inverse.lo};
            if (n % 2 == 0) t.cos_terms[n / 2] = signed_term;
            else t.sin_terms[n / 2] = signed_term;
        }
        return t;
    }();
    return f;
}

// sin and cos of a reduced argument r (|r| <= about pi/4), in double-double.
DD SinReduced(DD r) {
    const Factorials& t = Terms();
    const DD r2 = Mul(r, r);
    DD s = t.sin_terms[kTerms - 1];
    for (int i = kTerms - 2; i >= 0; --i) s = Add(Mul(s, r2), t.sin_terms[i]);
    return Mul(s, r);
}

DD CosReduced(DD r) {
    const Factorials& t = Terms();
    const DD r2 = Mul(r, r);
    DD c = t.cos_terms[kTerms - 1];
    for (int i = kTerms - 2; i >= 0; --i) c = Add(Mul(c, r2), t.cos_terms[i]);
    return c;
}

// x = k * pi/2 + r: r in double-double and the quadrant k mod 4.
DD Reduce(double x, int* quadrant) {
    const double k = std::nearbyint(x * kTwoOverPi); // exact rounding: platform-independent
    const double k4 = k - 4.0 * std::floor(k * 0.25);
    *quadrant = static_cast<int>(k4);
    if (k == 0.0) return {x, 0.0};
    DD r = TwoSum(x, -(k * kPiOver2Part1));
    r = Add(r, DD{-(k * kPiOver2Part2), 0.0});
    r = Add(r, TwoProd(-k, kPiOver2Part3));
    r = Add(r, DD{-(k * kPiOver2Part4), 0.0});
    return r;
}

double Round(DD v) { return v.hi + v.lo; }

} // namespace

double Sin(double x) {
    if (!std::isfinite(x)) return x - x; // NaN for infinities and NaN
    if (x == 0.0) return x;              // keeps the sign of zero
    int quadrant = 0;
    const DD r = Reduce(x, &quadrant);
    switch (quadrant) {
    case 0: return Round(SinReduced(r));
    case 1: return Round(CosReduced(r));
    case 2: { const DD s = SinReduced(r); return -Round(s); }
    default: { const DD c = CosReduced(r); return -Round(c); }
    }
}

double Cos(double x) {
    if (!std::isfinite(x)) return x - x;
    int quadrant = 0;
    const DD r = Reduce(x, &quadrant);
    switch (quadrant) {
    case 0: return Round(CosReduced(r));
    case 1: { const DD s = SinReduced(r); return -Round(s); }
    case 2: { const DD c = CosReduced(r); return -Round(c); }
    default: return Round(SinReduced(r));
    }
}

} // namespace tessel
