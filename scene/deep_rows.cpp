// Deep rows to and from 16-bit RGBA, two pixels (eight channels) a step.
#include "scene/deep_rows.h"

#include <cstring>

#include "host/png_io.h"

namespace tessel::scene {

void DeepRowToRgba16Reference(const uint8_t* row, uint8_t* out, size_t width, std::endian order) {
    const bool big = order == std::endian::big;
    for (size_t x = 0; x < width; ++x) {
        uint16_t argb[4];
        std::memcpy(argb, row + x * 8, 8);
        for (const uint16_t c : {argb[1], argb[2], argb[3], argb[0]}) {
            const uint16_t v = ToPngChannel16(c);
            *out++ = uint8_t(big ? v >> 8 : v & 0xFF);
            *out++ = uint8_t(big ? v & 0xFF : v >> 8);
        }
    }
}

void Rgba16RowToDeepReference(const uint8_t* in, uint8_t* row, size_t width, std::endian order) {
    const bool big = order == std::endian::big;
    for (size_t x = 0; x < width; ++x) {
        uint16_t rgba[4];
        for (uint16_t& c : rgba) {
            const uint16_t p = big ? uint16_t((in[0] << 8) | in[1]) : uint16_t(in[0] | (in[1] << 8));
            c = ToHostChannel16(p);
            in += 2;
        }
        const uint16_t argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
        std::memcpy(row + x * 8, argb, 8);
    }
}

namespace {

// Eight 16-bit channels, and the same bytes as two 64-bit pixels.
using Channels8 = uint16_t __attribute__((vector_size(16)));
using Pixels2 = uint64_t __attribute__((vector_size(16)));

// The helpers change their vector in place: one passed or returned by value would be a warning of the
// 32-bit compiler, whose calling convention for vectors differs without SSE.

// ToPngChannel16 of eight channels without a division. (v * 65535 + 16384) / 32768 is
// 2v + floor((16384 - v) / 32768): 2v, less one above 16384 and less one more above 49152 (the floor
// is 0, -1 or -2 for every v up to 65535). Taken modulo 65536 it is what the formula's cast to 16 bits
// keeps, channels above 32768 included.
inline void ToPngChannels(Channels8& v) {
    v = v + v + Channels8(v > 16384) + Channels8(v > 49152);
}

// ToHostChannel16 of eight channels without a division. (p * 32768 + 32767) / 65535: for p = 2k,
// 65535k + (k + 32767) over 65535 is k (k + 32767 < 65535); for p = 2k + 1, 65535(k + 1) + k over
// 65535 is k + 1. So (p + 1) / 2, written so that 65535 does not overflow.
inline void ToHostChannels(Channels8& p) {
    p = (p >> 1) + (p & 1);
}

inline void SwapBytes(Channels8& v) {
    v = (v << 8) | (v >> 8);
}

template <bool kBig> void DeepToRgba16(const uint8_t* row, uint8_t* out, size_t width) {
    size_t x = 0;
    for (; x + 2 <= width; x += 2) {
        Pixels2 q;
        std::memcpy(&q, row + x * 8, 16);
        q = (q >> 16) | (q << 48); // A, R, G, B in the word's ascending halves becomes R, G, B, A
        Channels8 v = Channels8(q);
        ToPngChannels(v);
        if constexpr (kBig) SwapBytes(v);
        std::memcpy(out + x * 8, &v, 16);
    }
    DeepRowToRgba16Reference(row + x * 8, out + x * 8, width - x, kBig ? std::endian::big : std::endian::little);
}

template <bool kBig> void Rgba16ToDeep(const uint8_t* in, uint8_t* row, size_t width) {
    size_t x = 0;
    for (; x + 2 <= width; x += 2) {
        Channels8 v;
        std::memcpy(&v, in + x * 8, 16);
        if constexpr (kBig) SwapBytes(v);
        ToHostChannels(v);
        Pixels2 q = Pixels2(v);
        q = (q << 16) | (q >> 48); // R, G, B, A becomes A, R, G, B
        std::memcpy(row + x * 8, &q, 16);
    }
    Rgba16RowToDeepReference(in + x * 8, row + x * 8, width - x, kBig ? std::endian::big : std::endian::little);
}

} // namespace

// The steps read a pixel's four channels as one little-endian word; elsewhere the reference does it all.
void DeepRowToRgba16(const uint8_t* row, uint8_t* out, size_t width, std::endian order) {
    if constexpr (std::endian::native != std::endian::little) {
        DeepRowToRgba16Reference(row, out, width, order);
    } else if (order == std::endian::big) {
        DeepToRgba16<true>(row, out, width);
    } else {
        DeepToRgba16<false>(row, out, width);
    }
}

void Rgba16RowToDeep(const uint8_t* in, uint8_t* row, size_t width, std::endian order) {
    if constexpr (std::endian::native != std::endian::little) {
        Rgba16RowToDeepReference(in, row, width, order);
    } else if (order == std::endian::big) {
        Rgba16ToDeep<true>(in, row, width);
    } else {
        Rgba16ToDeep<false>(in, row, width);
    }
}

} // namespace tessel::scene
