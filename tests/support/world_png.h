// Test support: a host world as the PNG image the golden files hold (straight RGBA, 8 or 16 bits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/png_io.h"

namespace tessel::testing {

inline PngImage WorldToPng(const host::World& w) {
    PngImage img;
    img.width = w.width();
    img.height = w.height();
    img.bit_depth = w.deep() ? 16 : 8;
    img.rgba.reserve(static_cast<size_t>(img.width) * img.height * 4);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            if (w.deep()) {
                const PF_Pixel16 p = w.Get16(x, y);
                for (uint16_t c : {p.red, p.green, p.blue, p.alpha}) img.rgba.push_back(ToPngChannel16(c));
            } else {
                const PF_Pixel8 p = w.Get8(x, y);
                for (uint8_t c : {p.red, p.green, p.blue, p.alpha}) img.rgba.push_back(c);
            }
        }
    return img;
}

} // namespace tessel::testing
