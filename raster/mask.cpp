/*
 * Keeps a one-bit mask's two bookkeeping regions. The dirty box bounds the set bits, and ClearMask
 * uses it to zero only what was drawn. The owed clear is a band of rows and of byte columns
 * widened to 64-pixel words; OweClear records it, and it is zeroed only later. The Settle
 * functions pay that debt whole, by rows, as a prefix down to a row, or over a box. Only
 * SettleMask and SettleMaskThrough shrink the record, so the others can zero the same bytes again
 * later.
 */
#include "raster/mask.h"

#include <algorithm>
#include <cstring>

#include "raster/bits.h"

namespace tessel {

// Starting from a value-initialised MaskSurface leaves the dirty and owed regions empty; negative
// sizes become 0.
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
        // The right edge is rounded up to whole bytes, then capped at the row so that no write
        // goes past the row's last byte.
        int64_t b1 = (static_cast<int64_t>(mask->dirty_right) + 7) >> 3;
        if (b1 > mask->row_bytes) b1 = mask->row_bytes;
        for (int32_t y = mask->dirty_top; y < mask->dirty_bottom; ++y)
            std::memset(MaskRow(*mask, y) + b0, 0, static_cast<size_t>(b1 - b0));
    }
    // Empties the dirty box; the owed clear is left as it was.
    mask->dirty_top = mask->dirty_bottom = mask->dirty_left = mask->dirty_right = 0;
}

namespace {

// The bytes of the 64-pixel words over columns [left, right), within the row.
void WordBytes(const MaskSurface& m, int64_t left, int64_t right, int64_t* b0, int64_t* b1) {
    *b0 = std::max<int64_t>(0, left & ~int64_t{63}) >> 3;
    *b1 = std::min<int64_t>(m.row_bytes, ((right + 63) & ~int64_t{63}) >> 3);
}

} // namespace

// Records, without writing, that rows [top, bottom) and the widened columns must read as zero. The
// record replaces any earlier one, and a request covering no row or byte leaves no debt.
void OweClear(MaskSurface* mask, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    top = std::max<int64_t>(top, 0), bottom = std::min<int64_t>(bottom, mask->height);
    int64_t b0 = 0, b1 = 0;
    // Columns widen to whole 64-pixel words: left 70 and right 130 give bytes 8 to 24, which are
    // columns 64 to 192, clamped to the row.
    WordBytes(*mask, left, right, &b0, &b1);
    if (mask->bits == nullptr || top >= bottom || b0 >= b1) {
        mask->owed_top = mask->owed_bottom = 0;
        mask->owed_b0 = mask->owed_b1 = 0;
        return;
    }
    mask->owed_top = static_cast<int32_t>(top), mask->owed_bottom = static_cast<int32_t>(bottom);
    mask->owed_b0 = b0, mask->owed_b1 = b1;
}

void SettleMask(MaskSurface* mask) {
    if (Owes(*mask)) {
        for (int32_t y = mask->owed_top; y < mask->owed_bottom; ++y)
            std::memset(MaskRow(*mask, y) + mask->owed_b0, 0, static_cast<size_t>(mask->owed_b1 - mask->owed_b0));
    }
    mask->owed_top = mask->owed_bottom = 0;
    mask->owed_b0 = mask->owed_b1 = 0;
}

void SettleMaskRows(MaskSurface* mask, int64_t top, int64_t bottom) {
    if (!Owes(*mask)) return;
    // Zeroes the owed bytes of the rows shared with [top, bottom) but keeps the record, so those
    // rows stay owed.
    top = std::max<int64_t>(top, mask->owed_top), bottom = std::min<int64_t>(bottom, mask->owed_bottom);
    for (int64_t y = top; y < bottom; ++y)
        std::memset(MaskRow(*mask, static_cast<int32_t>(y)) + mask->owed_b0, 0,
                    static_cast<size_t>(mask->owed_b1 - mask->owed_b0));
}

// Pays the owed band from its top through row y, leaving the rest as one contiguous band below y.
// A y above the band does nothing, and reaching the band's bottom forgets the debt.
void SettleMaskThrough(MaskSurface* mask, int64_t y) {
    if (!Owes(*mask) || y < mask->owed_top) return;
    const int64_t end = std::min<int64_t>(y + 1, mask->owed_bottom);
    for (int64_t r = mask->owed_top; r < end; ++r)
        std::memset(MaskRow(*mask, static_cast<int32_t>(r)) + mask->owed_b0, 0,
                    static_cast<size_t>(mask->owed_b1 - mask->owed_b0));
    if (end >= mask->owed_bottom) {
        mask->owed_top = mask->owed_bottom = 0;
        mask->owed_b0 = mask->owed_b1 = 0;
    } else {
        mask->owed_top = static_cast<int32_t>(end);
    }
}

// Finds the owed bytes inside a box: its columns are widened to words, then intersected with the
// owed columns and rows; no overlap gives the empty default.
OwedBytes OwedPart(const MaskSurface& mask, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    OwedBytes part;
    if (!Owes(mask)) return part;
    WordBytes(mask, left, right, &part.b0, &part.b1);
    part.b0 = std::max(part.b0, mask.owed_b0), part.b1 = std::min(part.b1, mask.owed_b1);
    part.top = std::max<int64_t>(top, mask.owed_top), part.bottom = std::min<int64_t>(bottom, mask.owed_bottom);
    if (part.b0 >= part.b1 || part.top >= part.bottom) part = OwedBytes{};
    return part;
}

// Zeroes only that part and leaves the owed record unchanged.
void SettleMaskPart(MaskSurface* mask, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const OwedBytes part = OwedPart(*mask, left, top, right, bottom);
    for (int64_t y = part.top; y < part.bottom; ++y)
        std::memset(MaskRow(*mask, static_cast<int32_t>(y)) + part.b0, 0, static_cast<size_t>(part.b1 - part.b0));
}

} // namespace tessel
