// Pixels and images as the stages see them: plain records of the same layout as the host's pixels
// and a view of a frame's memory. render/ hands the host's worlds to the stages through these (and
// checks there that the layouts agree), so no stage sees the host's declarations.
#pragma once

#include <cstdint>

namespace tessel {

// An 8-bit pixel: channels 0..255, straight (not premultiplied) colour, in the host's channel order.
struct Pixel8 {
    uint8_t alpha, red, green, blue;
};

// A 16-bit pixel: channels 0..32768, straight colour, in the host's channel order.
struct Pixel16 {
    uint16_t alpha, red, green, blue;
};

inline bool operator==(const Pixel8& a, const Pixel8& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const Pixel16& a, const Pixel16& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A frame of pixels owned by someone else (the host). Row y starts at pixels + y * row_bytes;
// row_bytes may exceed width_px times the pixel size.
struct ImageView {
    void* pixels = nullptr; // null when the frame has no pixels
    int32_t width_px = 0, height_px = 0;
    int64_t row_bytes = 0;
    int32_t depth_bits = 8; // 8 (Pixel8) or 16 (Pixel16)
};

} // namespace tessel
