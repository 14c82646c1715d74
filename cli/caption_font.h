// A 5 x 7 pixel capital-letter font for the captions of the gallery's contact sheets: the host has no
// text drawing, and the sheets should say what each cell shows.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace tessel::cli {

inline constexpr int32_t kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Draws `text` (letters in any case, digits, space, '!', '-', '/', ',') with its top-left corner at
// (x, y) into an 8-bit world, clipped to it. Characters without a glyph are drawn as a space.
void DrawCaption(host::World& world, int32_t x, int32_t y, const std::string& text, PF_Pixel8 color);

} // namespace tessel::cli
