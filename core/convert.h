// Fixed point and double-to-integer conversions. Every conversion in the render goes through these so that values
// outside the target range saturate and NaN becomes 0, instead of undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessel {

// 16.16 fixed point: the value of 1.0.
inline constexpr double kFixedOne = 65536.0;

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0.
inline int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncation toward zero, saturated to the 64-bit range; NaN gives 0.
inline int64_t TruncToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Rounding as floor(v + 0.5), saturated; NaN gives 0.
inline int32_t RoundToInt32(double v) { return TruncToInt32(std::floor(v + 0.5)); }

// Rounding half away from zero, saturated; NaN gives 0.
inline int32_t RoundHalfAwayToInt32(double v) {
    return v >= 0 ? TruncToInt32(v + 0.5) : TruncToInt32(v - 0.5);
}

// Ceiling, saturated; NaN gives 0.
inline int32_t CeilToInt32(double v) { return TruncToInt32(std::ceil(v)); }

} // namespace tessel
