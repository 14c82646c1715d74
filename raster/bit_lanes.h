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

// The eight bytes at m + 8 k become s[k], most significant byte first, for k < count.
void StoreWordsBigBase(uint8_t* m, const uint64_t* s, int64_t count);
void StoreWordsBigWide(uint8_t* m, const uint64_t* s, int64_t count);
void StoreWordsBig(uint8_t* m, const uint64_t* s, int64_t count);

} // namespace tessel
