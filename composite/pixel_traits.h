// What differs between the 8-bit and the 16-bit variant of a pixel routine: the ceiling MAX, the
// channel type and the depth flag. The compositor's routines are written once over these.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/settings.h"

namespace tessel {

template <typename Pixel> struct PixelTraits;

template <> struct PixelTraits<Pixel8> {
    using Channel = uint8_t;
    static constexpr int32_t kMax = kMaxChannel8;
    static constexpr bool kDeep = false;
};

template <> struct PixelTraits<Pixel16> {
    using Channel = uint16_t;
    static constexpr int32_t kMax = kMaxChannel16;
    static constexpr bool kDeep = true;
};

// A channel value saturated into 0..MAX.
template <typename Pixel> inline typename PixelTraits<Pixel>::Channel ClampChannel(int64_t v) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    return static_cast<typename PixelTraits<Pixel>::Channel>(v < 0 ? 0 : (v > kMax ? kMax : v));
}

// Pixel x of row y of an image, with 64-bit offsets.
template <typename Pixel> inline Pixel* PixelAt(const ImageView* image, int64_t x, int64_t y) {
    return reinterpret_cast<Pixel*>(static_cast<char*>(image->pixels) + y * image->row_bytes) + x;
}

} // namespace tessel
