// BitPlane: a window of one-bit pixels over mask coordinates, for the sweep's shifted block operations.
// Rows are arrays of 64-bit words, bit 63 of a word = leftmost pixel; pixel (x, y) of the window
// [x0, x0 + width) x [y0, y0 + height) is bit kPlanePadBits + (x - x0) of row y - y0, counted from the
// top bit of word 0. One zero word left and right of every row lets a shifted read of 64 bits start
// before a row's first pixel or end past its last one.
//
// A plane also keeps a live box: the part of its window that may hold set bits. Operations read and
// write only live rows and columns, so a plane sized for a whole sweep costs little while it still
// holds a few copies.
//
// Within the live box every row keeps a word map: bit j (from the low bit of map word j / 64) is set
// when word j of the row may hold set bits, and every word whose bit is clear is zero. The shifted
// combines visit only the words the source's map names, so a plane holding a thin shape (an outline
// swept along a line) costs its set words, not its window. Whatever writes a plane's words directly
// marks them (MarkPlaneWords). A combine that finds its source dense passes over whole rows and stops
// keeping the destination's maps (`mapped` false): the plane then counts as dense.
//
// Planes take their storage from a PlanePool and give it back when destroyed, so the many planes of
// one sweep reuse a few buffers instead of faulting in fresh pages each time. The pool's buffers come
// from the render's arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/arena.h"
#include "core/errors.h"
#include "raster/mask.h"

namespace tessel {

inline constexpr int64_t kPlanePadWords = 1;
inline constexpr int64_t kPlanePadBits = kPlanePadWords * 64;

// A plane's storage: `capacity` 64-bit words from the arena.
struct PlaneBuffer {
    uint64_t* words = nullptr;
    size_t capacity = 0;
};

struct PlanePool {
    Arena* arena;
    ArenaArray<PlaneBuffer> spare; // buffers no plane uses
    explicit PlanePool(Arena* a) : arena(a), spare(a) {}
};

struct BitPlane {
    int64_t x0 = 0, y0 = 0;
    int64_t width = 0, height = 0;
    int64_t words = 0; // 64-bit words per row, padding included
    // Live box [live_x0, live_x1) x [live_y0, live_y1), in the coordinates of x0 and y0: every set bit
    // lies in it. Empty when live_x0 >= live_x1.
    int64_t live_x0 = 0, live_y0 = 0, live_x1 = 0, live_y1 = 0;
    int64_t map_words = 0; // 64-bit words of one row's word map, stored after the rows
    bool mapped = true;    // the word maps are kept; once false, every word counts as marked
    PlaneBuffer data;
    PlanePool* pool = nullptr;

    BitPlane() = default;
    BitPlane(BitPlane&& other) noexcept;
    BitPlane& operator=(BitPlane&& other) noexcept;
    BitPlane(const BitPlane&) = delete;
    BitPlane& operator=(const BitPlane&) = delete;
    ~BitPlane();

    uint64_t* Row(int64_t y) { return data.words + (y - y0) * words; }
    const uint64_t* Row(int64_t y) const { return data.words + (y - y0) * words; }
    uint64_t* Map(int64_t y) { return data.words + height * words + (y - y0) * map_words; }
    const uint64_t* Map(int64_t y) const { return data.words + height * words + (y - y0) * map_words; }
};

// Marks words [first, end) of row y as possibly holding set bits (0 <= first <= end <= p->words).
void MarkPlaneWords(BitPlane* p, int64_t y, int64_t first, int64_t end);

enum class BitOp : uint8_t { kOr, kAndNot };

// *out becomes a zeroed plane over the window (an empty window gives an empty plane), storage from the
// pool; kErrOutOfMemory when the arena refuses it (*out is then empty).
Err MakeBitPlane(PlanePool* pool, int64_t x0, int64_t y0, int64_t width, int64_t height, BitPlane* out);

inline bool PlaneEmpty(const BitPlane& p) { return p.width <= 0 || p.height <= 0; }
inline bool LiveEmpty(const BitPlane& p) { return p.live_x0 >= p.live_x1 || p.live_y0 >= p.live_y1; }

// dst = dst OP (src moved by (du, dv)), over the part of dst's window the moved live box of src covers.
// dst and src may be the same plane.
void CombineShifted(BitPlane* dst, const BitPlane& src, int64_t du, int64_t dv, BitOp op);

// In place: the plane becomes the union of its content moved by k * (du, dv), k = 0 .. count - 1
// (count >= 1), in about log2(count) shifted ORs. Parts moved out of the window are dropped.
void DilateInPlace(BitPlane* plane, int64_t du, int64_t dv, int64_t count);

// *out becomes the union of src moved by k * (du, dv), k = 0 .. count - 1, in a plane just large enough.
Err DilateAlong(PlanePool* pool, const BitPlane& src, int64_t du, int64_t dv, int64_t count, BitPlane* out);

// *out becomes the mask's dirty box as a plane (an empty plane when the mask is empty).
Err PlaneFromMask(PlanePool* pool, const MaskSurface& mask, BitPlane* out);

// plane |= (the mask moved by (du, dv)), over the part of the plane's window the moved dirty box covers.
void CombineMaskIntoPlane(BitPlane* plane, const MaskSurface& mask, int64_t du, int64_t dv);

// A displacement of mask pixels.
struct PlaneShift {
    int64_t du = 0, dv = 0;
};

inline constexpr int kMaxPlaneShifts = 3;

// In place: plane |= (plane moved by steps[k]), for k = 0 .. count - 1 in turn, as that many
// CombineShifted(plane, *plane, du, dv, kOr) calls. When no two moves go opposite ways vertically the
// steps work through the rows together, each a few rows behind the one before it, so that every row is
// combined by all of them while it is in cache.
void OrShiftedStepsInPlace(BitPlane* plane, const PlaneShift* steps, int count);

// plane |= the mask moved by each of shifts[0 .. count) (count <= kMaxPlaneShifts), as CombineMaskIntoPlane once per shift (the same
// plane, live box and word maps), reading the mask once: each of its words that holds set bits is
// ORed in at every shift.
void CombineMaskCopiesIntoPlane(BitPlane* plane, const MaskSurface& mask, const PlaneShift* shifts, int count);

// The same, each mask row's words with bits found a few rows before they are ORed in and the plane words
// they land on asked for meanwhile: what CombineMaskCopiesIntoPlane does for planes too large to stay in
// cache (tests call both forms).
void CombineMaskCopiesIntoPlaneAhead(BitPlane* plane, const MaskSurface& mask, const PlaneShift* shifts, int count);

// dst |= (src moved by (du, dv)) AND NOT cut, clipped to dst; the cut is empty outside its window.
// dst and src must be different masks.
void CombineMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut);

// As SettleMask(dst) and then CombineMaskMinusPlane, in one pass: each owed row of dst is cleared just
// before it is written, while it is in cache. dst owes nothing afterwards.
void SettleMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut);

// As SettleMaskPart(dst, left, top, right, bottom) and then CombineMaskMinusPlane, in one pass: each row
// of the part is cleared just before it is written. The owed box is kept.
void SettlePartMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut,
                              int64_t left, int64_t top, int64_t right, int64_t bottom);

// dst = src for two masks of the same size (only the dirty boxes are written).
void CopyMask(MaskSurface* dst, const MaskSurface& src);

// mask = mask OP (plane moved by (du, dv)), clipped to the mask; an OR grows the dirty box.
void CombineIntoMask(MaskSurface* mask, const BitPlane& plane, int64_t du, int64_t dv, BitOp op);

// mask |= plane, as CombineIntoMask(mask, plane, 0, 0, kOr), for a mask that holds nothing and owes its
// clear (OweClear) over the plane's live box: every owed byte is written, with the plane's bits or zero,
// and none is read first, so the mask is settled afterwards. Otherwise (and for a plane that keeps its
// word maps) the mask is settled and ORed into.
void SettleMaskWithPlane(MaskSurface* mask, const BitPlane& plane);

} // namespace tessel
