// MaskSurface: one one-bit mask of s*W x s*H pixels with the drawing state around it.
//
// Storage layout (also what the coverage reads): rows top first, each row `row_bytes` bytes (padded to
// whole 16-bit words), most significant bit = leftmost pixel, bit 1 = covered. The bits live in the
// render call's mask bit buffer, so drawing writes straight into the buffer the coverage reads.
#pragma once

#include <cstdint>

namespace tessel {

struct Pen {
    int32_t width = 0;   // supersampled pixels; 0 draws a one-pixel line
    bool round = true;   // round joins and caps; otherwise mitred joins (limit 10) and square caps
    bool clears = false; // the pen clears bits instead of setting them
};

struct MaskSurface {
    uint8_t* bits = nullptr;  // null: the bitmap does not exist
    int64_t row_bytes = 0;    // R
    int32_t width = 0;        // s*W pixels
    int32_t height = 0;       // s*H pixels
    bool has_surface = false; // a drawing surface exists (drawing on a missing one does nothing)
    Pen pen;                  // current pen
    bool interior_sets = true; // interior paint of stroke-and-fill: sets (true) or clears bits
    // Rows [dirty_top, dirty_bottom) and columns [dirty_left, dirty_right) in mask pixels hold every
    // set bit; outside them the mask is known to be zero. Empty when top >= bottom.
    int32_t dirty_top = 0, dirty_bottom = 0, dirty_left = 0, dirty_right = 0;
    // Rows [owed_top, owed_bottom), bytes [owed_b0, owed_b1) of each: a part of the buffer that must read
    // zero once the mask is read but still holds whatever the memory held, left for the mask's writer to
    // write whole instead of clearing it first and then writing it again. Empty when top >= bottom.
    int32_t owed_top = 0, owed_bottom = 0;
    int64_t owed_b0 = 0, owed_b1 = 0;
};

// The four masks of a render call.
struct MaskSet {
    MaskSurface fill;      // FillMask, surface 1
    MaskSurface outline;   // OutlineMask, surface 2 (no surface under Style "Outline")
    MaskSurface extrusion; // ExtrusionMask, surface 3
    MaskSurface cover;     // CoverMask, surface 4 (exists when the cover press is active)
};

// Points a surface at its zero-filled bit buffer.
void InitMaskSurface(MaskSurface* mask, uint8_t* bits, int64_t row_bytes, int32_t width, int32_t height,
                     bool has_surface);

// Clears the whole mask (only the dirty part needs writing). An owed part stays owed.
void ClearMask(MaskSurface* mask);

// Rows [top, bottom) of the mask, over the 64-pixel words that hold columns [left, right), become owed:
// the buffer there is not cleared yet (the mask holds nothing there).
void OweClear(MaskSurface* mask, int64_t left, int64_t top, int64_t right, int64_t bottom);

inline bool Owes(const MaskSurface& m) { return m.owed_top < m.owed_bottom && m.owed_b0 < m.owed_b1; }

// Clears the owed part; the mask then owes nothing.
void SettleMask(MaskSurface* mask);

// Clears the owed bytes of rows [top, bottom) (whole owed width). The owed box is kept: a writer that
// settles the rows it is about to write one at a time, while they are in cache, ends with SettleMask.
void SettleMaskRows(MaskSurface* mask, int64_t top, int64_t bottom);

// Clears the owed rows from the top of the owed box through row y and takes them out of the box: what a
// writer that goes down the rows calls before it first touches row y, so that each row is cleared while
// it is about to be written (rows it passes over untouched are cleared with the next one it touches).
void SettleMaskThrough(MaskSurface* mask, int64_t y);

// Before a write to row y of the mask: settles the owed rows through y if y is owed. Rows already
// settled (above the owed box) are left as they are, so writers may come back to them in any order.
inline void SettleBeforeWriting(MaskSurface* mask, int64_t y) {
    if (y >= mask->owed_top && y < mask->owed_bottom) SettleMaskThrough(mask, y);
}

// Rows [top, bottom), bytes [b0, b1) of each: a part of a mask's owed box (empty: top >= bottom).
struct OwedBytes {
    int64_t top = 0, bottom = 0, b0 = 0, b1 = 0;
};

// The owed bytes within rows [top, bottom) and the 64-pixel words over columns [left, right), as
// SettleMaskPart clears them.
OwedBytes OwedPart(const MaskSurface& mask, int64_t left, int64_t top, int64_t right, int64_t bottom);

// Clears the owed bytes within rows [top, bottom) and the 64-pixel words over columns [left, right): a
// writer that reads and writes only there may then treat the mask as cleared. The owed box is kept
// (clearing those bytes again is harmless).
void SettleMaskPart(MaskSurface* mask, int64_t left, int64_t top, int64_t right, int64_t bottom);

} // namespace tessel
