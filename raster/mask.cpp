#include "raster/mask.h"

#include <cstring>

#include "raster/bits.h"

namespace tessel {

void InitMaskSurface(MaskSurface* mask, uint8_t* bits, int64_t row_bytes, int32_t width, int32_t height,
                     bool has_surface) {
    *mask = MaskSurface{};
    mask->bits = bits;
    mask->row_bytes = row_bytes;
    mask->width = width < 0 ? 0 : width;
    mask->height = height < 0 ? 0 : height;
    mask->has_surface = has_surface;
}

void ClearMask(MaskSurface* mask) {
    if (mask->bits != nullptr && !DirtyEmpty(*mask)) {
        // Every set bit lies in the dirty box, so clearing its bytes clears the whole plane.
        int64_t b0 = mask->dirty_left >> 3;
        int64_t b1 = (static_cast<int64_t>(mask->dirty_right) + 7) >> 3;
        if (b1 > mask->row_bytes) b1 = mask->row_bytes;
        for (int32_t y = mask->dirty_top; y < mask->dirty_bottom; ++y)
            std::memset(MaskRow(*mask, y) + b0, 0, static_cast<size_t>(b1 - b0));
    }
    mask->dirty_top = mask->dirty_bottom = mask->dirty_left = mask->dirty_right = 0;
}

} // namespace tessel
