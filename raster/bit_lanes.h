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
