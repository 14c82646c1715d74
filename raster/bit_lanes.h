// Word loops of the bit planes and masks in two forms with the same results: the baseline one, and one in
// 256-bit lanes for processors that have them (asked once at run time). Callers use the dispatching
// forms; tests call both.
#pragma once

#include <cstdint>

namespace tessel {

// Whether the processor has the 256-bit lanes (the Wide forms may be called).
bool WideLanes();

// d[k] |= the 64 bits of s from bit r of word k, for k < count: s[k] when r is 0, else
// (s[k] << r) | (s[k + 1] >> (64 - r)). d and s do not overlap.
void OrWordsShiftedBase(uint64_t* d, const uint64_t* s, int64_t count, int r);
void OrWordsShiftedWide(uint64_t* d, const uint64_t* s, int64_t count, int r);
void OrWordsShifted(uint64_t* d, const uint64_t* s, int64_t count, int r);

// Rows i = 0, 1, ..., rows - 1 in turn, row i of d at d + i * dstep and of s at s + i * sstep (a source
// row may be a destination row of a later i, never of the same one): d[0] |= the 64 bits of s from bit
// r of word 0, masked by head; words 1 .. count as OrWordsShifted; d[count + 1] |= those from word
// count + 1, masked by tail.
void OrRowsShiftedBase(uint64_t* d, int64_t dstep, const uint64_t* s, int64_t sstep, int64_t rows, int64_t count,
                       int r, uint64_t head, uint64_t tail);
void OrRowsShiftedWide(uint64_t* d, int64_t dstep, const uint64_t* s, int64_t sstep, int64_t rows, int64_t count,
                       int r, uint64_t head, uint64_t tail);

// The rows of a plane's shifted OR, over only the words its source's word maps mark. Row i (i < rows) of
// the destination is at d + i * dstep, its word map at dmap + i * dmap_step (null: no maps kept); of the
// source at s + i * sstep, its map of smap_words words at smap + i * smap_step (map bit j, from the low
// bit of map word j / 64, set when word j may hold set bits; unmarked words are zero). A source row may
// be a destination row of a later i, never of the same one. For each row and each word j of [i0, i1]:
// d[j] |= the 64 bits from bit r of s[j + q] (s[j + q + 1] read when r > 0), masked by head at i0 and by
// tail at i1, and dmap's bit j set, wherever source word j + q or, when r > 0, j + q + 1 is marked.
struct MarkedRows {
    uint64_t* d = nullptr;
    int64_t dstep = 0;
    uint64_t* dmap = nullptr;
    int64_t dmap_step = 0;
    const uint64_t* s = nullptr;
    int64_t sstep = 0;
    const uint64_t* smap = nullptr;
    int64_t smap_step = 0, smap_words = 0;
    int64_t rows = 0, i0 = 0, i1 = 0, q = 0;
    int r = 0;
    uint64_t head = ~uint64_t{0}, tail = ~uint64_t{0};
};
void OrRowsMarkedBase(const MarkedRows& job);
void OrRowsMarkedWide(const MarkedRows& job);

// d[k] &= ~s[k] for k < count. d and s do not overlap. The wide form leaves the bytes of d under 32 zero
// bytes of s unwritten.
void AndNotBytesBase(uint8_t* d, const uint8_t* s, int64_t count);
void AndNotBytesWide(uint8_t* d, const uint8_t* s, int64_t count);

// The eight bytes at m + 8 k become s[k], most significant byte first, for k < count.
void StoreWordsBigBase(uint8_t* m, const uint64_t* s, int64_t count);
void StoreWordsBigWide(uint8_t* m, const uint64_t* s, int64_t count);
void StoreWordsBig(uint8_t* m, const uint64_t* s, int64_t count);

// For k < count, the eight big-endian bytes at d + 8 k |= S_k AND NOT C_k, where S_k is the 64 bits from
// bit r (0..7) of the byte at s + 8 k (nine bytes read) and C_k the 64 bits from bit rc (0..63) of
// cut[k] (cut[k + 1] read when rc > 0), 0 when cut is null. d does not overlap s or cut.
void OrMaskMinusCutBase(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count);
void OrMaskMinusCutWide(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count);
void OrMaskMinusCut(uint8_t* d, const uint8_t* s, int r, const uint64_t* cut, int rc, int64_t count);

// The first k in [from, end) whose nine bytes from s + 8 k are not all zero (a mask word that may give
// set bits at any bit phase), else end. The bytes of the words [from, end) are read.
int64_t NextMaskWordBase(const uint8_t* s, int64_t from, int64_t end);
int64_t NextMaskWordWide(const uint8_t* s, int64_t from, int64_t end);
int64_t NextMaskWord(const uint8_t* s, int64_t from, int64_t end);

} // namespace tessel
