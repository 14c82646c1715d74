// ScratchBox: the part of a scratch world a pass writes, in output pixels. The composite writes only
// inside its coverage reach, so only that part is cleared before it and read by the blur after it.
#pragma once

#include <cstdint>

namespace tessel {

// Rows [top, bottom), columns [left, right); empty when left >= right or top >= bottom.
struct ScratchBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

} // namespace tessel
