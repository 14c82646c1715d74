// ScratchBox: the part of a scratch world a pass writes, in output pixels. The composite writes only
// inside its coverage reach, so only that part is cleared before it and read by the blur after it.
// ScratchOrigin: where a scratch world lies in the frame. A scratch world covers only the part of the
// frame the passes can write (the coverage reach and what the blurs spread it to along the rows), so
// its pixel (0, 0) is the frame's pixel (x, y).
#pragma once

#include <cstdint>

namespace tessel {

// Rows [top, bottom), columns [left, right); empty when left >= right or top >= bottom.
struct ScratchBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ScratchOrigin {
    int32_t x = 0, y = 0; // output pixels, >= 0
};

} // namespace tessel
