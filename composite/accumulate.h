// AccumulatePixel written once for both depths and inlined into the compositor's loops: alphas add up
// to MAX, colours are the alpha-weighted mean of source and destination, all in integers.
#pragma once

#include <cstdint>

#include "composite/pixel_traits.h"

namespace tessel {

template <typename Pixel> inline void AccumulateInto(Pixel* dst, Pixel src) {
    constexpr uint32_t kMax = PixelTraits<Pixel>::kMax;
    // Channels above MAX (possible only in 16-bit pixels) count as MAX, so every product below stays
    // within 32 bits: P.c * P.alpha + D.c * w <= MAX * a <= 2^30.
    auto in = [](uint32_t c) { return c > kMax ? kMax : c; };
    const uint32_t pa = in(src.alpha);
    if (pa == 0) return;
    const uint32_t pr = in(src.red), pg = in(src.green), pb = in(src.blue);
    const uint32_t da = in(dst->alpha);
    using Channel = typename PixelTraits<Pixel>::Channel;
    if (da == 0) {
        // Nothing to weigh against: (P.c * P.alpha) / P.alpha is P.c.
        *dst = Pixel{static_cast<Channel>(pa), static_cast<Channel>(pr), static_cast<Channel>(pg),
                     static_cast<Channel>(pb)};
        return;
    }
    const uint32_t a = da + pa < kMax ? da + pa : kMax;
    // The destination's colour keeps the weight left under the cap: its alpha unless the sum was capped.
    const uint32_t w = a - pa;
    const uint32_t dr = in(dst->red), dg = in(dst->green), db = in(dst->blue);
    if (a == kMax) {
        // The common opaque case divides by a constant.
        dst->red = static_cast<Channel>((pr * pa + dr * w) / kMax);
        dst->green = static_cast<Channel>((pg * pa + dg * w) / kMax);
        dst->blue = static_cast<Channel>((pb * pa + db * w) / kMax);
    } else {
        dst->red = static_cast<Channel>((pr * pa + dr * w) / a);
        dst->green = static_cast<Channel>((pg * pa + dg * w) / a);
        dst->blue = static_cast<Channel>((pb * pa + db * w) / a);
    }
    dst->alpha = static_cast<Channel>(a);
}

} // namespace tessel
