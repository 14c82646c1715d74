#include "raster/bit_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tessel {
namespace {

// The literal operations, a word at a time.
uint64_t ShiftedWord(const std::vector<uint64_t>& s, size_t at, int r) {
    return r == 0 ? s[at] : (s[at] << r) | (s[at + 1] >> (64 - r));
}

using OrForm = void (*)(uint64_t*, const uint64_t*, int64_t, int);
using StoreForm = void (*)(uint8_t*, const uint64_t*, int64_t);

// Both forms (the wide one where the processor has it) and the dispatching one, against the literal
// operations: every shift, counts around the lane width, starts off the lanes' alignment, and nothing
// written before or past the words asked for.
TEST(RasterBitLanes, FormsMatchTheWordByWordOperation) {
    std::vector<std::pair<const char*, OrForm>> ors = {{"base", OrWordsShiftedBase}, {"dispatch", OrWordsShifted}};
    std::vector<std::pair<const char*, StoreForm>> stores = {{"base", StoreWordsBigBase}, {"dispatch", StoreWordsBig}};
    if (WideLanes()) {
        ors.push_back({"wide", OrWordsShiftedWide});
        stores.push_back({"wide", StoreWordsBigWide});
    }
    std::mt19937_64 rng(0x1a5e5u);
    const int64_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 67};
    for (const int64_t count : counts) {
        for (int r = 0; r < 64; r += (count == 67 ? 1 : 7)) {
            const size_t start = static_cast<size_t>(r % 3); // off the lanes' alignment
            std::vector<uint64_t> s(static_cast<size_t>(count) + 4), d0(static_cast<size_t>(count) + 4);
            for (uint64_t& w : s) w = rng();
            for (uint64_t& w : d0) w = rng() & rng(); // some bits already set
            for (const auto& [name, form] : ors) {
                std::vector<uint64_t> d = d0;
                form(d.data() + start, s.data() + 1, count, r);
                for (size_t k = 0; k < d.size(); ++k) {
                    const bool inside = k >= start && k < start + static_cast<size_t>(count);
                    const uint64_t want = inside ? d0[k] | ShiftedWord(s, k - start + 1, r) : d0[k];
                    ASSERT_EQ(d[k], want) << name << " count " << count << " r " << r << " word " << k;
                }
            }
            for (const auto& [name, form] : stores) {
                std::vector<uint8_t> m(8 * static_cast<size_t>(count) + 16, 0xA5);
                form(m.data() + start + 1, s.data(), count);
                for (size_t b = 0; b < m.size(); ++b) {
                    const bool inside = b >= start + 1 && b < start + 1 + 8 * static_cast<size_t>(count);
                    const size_t i = b - start - 1;
                    const uint8_t want = inside ? static_cast<uint8_t>(s[i / 8] >> (56 - 8 * (i % 8))) : 0xA5;
                    ASSERT_EQ(m[b], want) << name << " count " << count << " byte " << b;
                }
            }
        }
    }
}

// Both forms of the AND-NOT of bytes against the byte by byte operation: lengths around the lane
// width, starts off its alignment, sources with whole lanes of zero bytes (the wide form's skip) and
// without, and nothing written outside the bytes asked for.
TEST(RasterBitLanes, AndNotBytesFormsMatchTheByteOperation) {
    using Form = void (*)(uint8_t*, const uint8_t*, int64_t);
    std::vector<std::pair<const char*, Form>> forms = {{"base", AndNotBytesBase}};
    if (WideLanes()) forms.push_back({"wide", AndNotBytesWide});
    std::mt19937_64 rng(0xa2d07u);
    for (const int64_t count : {0, 1, 31, 32, 33, 64, 95, 200}) {
        for (const size_t start : {size_t{0}, size_t{5}}) {
            for (const bool sparse : {false, true}) {
                std::vector<uint8_t> s(static_cast<size_t>(count) + 40), d0(s.size());
                for (size_t k = 0; k < s.size(); ++k) {
                    // Sparse: bytes set only in every third run of 40 (lanes wholly zero between).
                    s[k] = sparse && (k / 40) % 3 != 1 ? 0 : static_cast<uint8_t>(rng());
                    d0[k] = static_cast<uint8_t>(rng());
                }
                for (const auto& [name, form] : forms) {
                    std::vector<uint8_t> d = d0;
                    form(d.data() + start, s.data() + start, count);
                    for (size_t k = 0; k < d.size(); ++k) {
                        const bool inside = k >= start && k < start + static_cast<size_t>(count);
                        const uint8_t want = inside ? static_cast<uint8_t>(d0[k] & ~s[k]) : d0[k];
                        ASSERT_EQ(d[k], want) << name << " count " << count << " start " << start << " byte " << k;
                    }
                }
            }
        }
    }
}

// The row loop, both forms, against OrWordsShiftedBase and the masked ends row by row: rows visited
// downward and upward, and within one buffer with each row reading the row a few rows back, as a plane
// ORed into itself moved across rows (a row read before it is written).
TEST(RasterBitLanes, RowFormsMatchTheRowByRowOperation) {
    using RowsForm = void (*)(uint64_t*, int64_t, const uint64_t*, int64_t, int64_t, int64_t, int, uint64_t, uint64_t);
    std::vector<std::pair<const char*, RowsForm>> forms = {{"base", OrRowsShiftedBase}};
    if (WideLanes()) forms.push_back({"wide", OrRowsShiftedWide});
    std::mt19937_64 rng(0x20115u);
    const int64_t stride = 80, rows = 9;
    for (const int64_t count : {0, 1, 6, 7, 8, 9, 11, 64, 75}) {
        for (const int r : {0, 1, 13, 63}) {
            for (const int64_t back : {0, 1, 3}) { // 0: separate buffers; else rows `back` apart in one
                // Rows 0 .. rows + 3 are read or written, and the last one's reads reach into one more.
                std::vector<uint64_t> src(static_cast<size_t>(stride * (rows + 5))), dst0(src.size());
                for (uint64_t& w : src) w = rng();
                for (uint64_t& w : dst0) w = rng() & rng();
                const uint64_t head = ~uint64_t{0} >> (r % 7), tail = ~uint64_t{0} << (r % 11);
                for (const bool upward : {false, true}) {
                    if (back != 0 && !upward) continue; // within one buffer only upward reads before writing
                    for (const auto& [name, form] : forms) {
                        std::vector<uint64_t> want = back != 0 ? src : dst0, got = want, s_sep = src;
                        const int64_t first = upward ? rows + 3 : 1, step = upward ? -stride : stride;
                        // The literal: row by row, the ends masked, the middle word by word.
                        for (int64_t i = 0; i < rows; ++i) {
                            uint64_t* d = want.data() + (first + (upward ? -i : i)) * stride + 2;
                            const uint64_t* s =
                                (back != 0 ? want.data() : s_sep.data()) + (first + (upward ? -i : i) - back) * stride + 3;
                            auto at = [&](int64_t k) { return r == 0 ? s[k] : (s[k] << r) | (s[k + 1] >> (64 - r)); };
                            const uint64_t w0 = at(0), wn = at(count + 1);
                            std::vector<uint64_t> mid(static_cast<size_t>(count));
                            for (int64_t k = 0; k < count; ++k) mid[static_cast<size_t>(k)] = at(k + 1);
                            d[0] |= w0 & head;
                            for (int64_t k = 0; k < count; ++k) d[k + 1] |= mid[static_cast<size_t>(k)];
                            d[count + 1] |= wn & tail;
                        }
                        uint64_t* d = got.data() + first * stride + 2;
                        const uint64_t* s = (back != 0 ? got.data() : s_sep.data()) + (first - back) * stride + 3;
                        form(d, step, s, step, rows, count, r, head, tail);
                        ASSERT_EQ(got, want) << name << " count " << count << " r " << r << " back " << back
                                             << (upward ? " upward" : " downward");
                    }
                }
            }
        }
    }
}

// The marked-rows OR, both forms, against the row-by-row operation over every word of the span with the
// maps moved word by word: spans around the lane width (the wide form's last four words clamped), word
// shifts either way with and without a bit shift, marked words that hold nothing, rows in two buffers and
// in one (each reading a row a few back, its map marked by the row before), with and without kept maps.
TEST(RasterBitLanes, MarkedRowFormsMatchTheRowByRowOperation) {
    std::vector<std::pair<const char*, void (*)(const MarkedRows&)>> forms = {{"base", OrRowsMarkedBase}};
    if (WideLanes()) forms.push_back({"wide", OrRowsMarkedWide});
    std::mt19937_64 rng(0x3a4c3du);
    const int64_t words = 200, map_words = 4, rows = 7, all_rows = rows + 4;
    auto marked = [](const std::vector<uint64_t>& map, int64_t row, int64_t j) {
        return ((map[static_cast<size_t>(row * map_words + (j >> 6))] >> (j & 63)) & 1) != 0;
    };
    struct Span {
        int64_t i0, i1, q;
    };
    const Span spans[] = {{5, 5, 0},    {5, 6, -3},  {3, 7, 2},    {60, 64, 0},  {63, 68, -63},
                          {1, 9, 64},   {70, 130, -65}, {2, 190, 1}, {100, 197, -100}};
    for (const Span& span : spans) {
        for (const int r : {0, 1, 37, 63}) {
            if (span.i1 + span.q + (r != 0 ? 1 : 0) >= words) continue;
            for (const int64_t back : {0, 2}) { // 0: separate buffers; else one, rows `back` apart, upward
                for (const bool keep_maps : {true, false}) {
                    // Rows with a third of their words marked, one in eight of those holding nothing.
                    std::vector<uint64_t> src(static_cast<size_t>(all_rows * words), 0), dst0(src.size(), 0);
                    std::vector<uint64_t> smap(static_cast<size_t>(all_rows * map_words), 0), dmap0(smap.size(), 0);
                    auto fill = [&](std::vector<uint64_t>* plane, std::vector<uint64_t>* map) {
                        for (int64_t y = 0; y < all_rows; ++y)
                            for (int64_t j = 1; j < words - 1; ++j)
                                if (rng() % 3 == 0) {
                                    (*plane)[static_cast<size_t>(y * words + j)] = rng() % 8 == 0 ? 0 : rng() & rng();
                                    (*map)[static_cast<size_t>(y * map_words + (j >> 6))] |= uint64_t{1} << (j & 63);
                                }
                    };
                    fill(&src, &smap);
                    fill(&dst0, &dmap0);
                    const uint64_t head = ~uint64_t{0} >> (r % 5), tail = ~uint64_t{0} << (r % 9);
                    const int64_t first = back != 0 ? all_rows - 1 : 1, step = back != 0 ? -1 : 1;
                    for (const auto& [name, form] : forms) {
                        std::vector<uint64_t> want = back != 0 ? src : dst0, got = want;
                        std::vector<uint64_t> want_map = back != 0 ? smap : dmap0, got_map = want_map;
                        for (int64_t i = 0; i < rows; ++i) {
                            const int64_t y = first + step * i, sy = y - back;
                            const std::vector<uint64_t>& sp = back != 0 ? want : src;
                            const std::vector<uint64_t>& sm = back != 0 ? want_map : smap;
                            for (int64_t j = span.i0; j <= span.i1; ++j) {
                                const uint64_t* s = sp.data() + sy * words + j + span.q;
                                uint64_t v = r == 0 ? s[0] : (s[0] << r) | (s[1] >> (64 - r));
                                if (j == span.i0) v &= head;
                                if (j == span.i1) v &= tail;
                                want[static_cast<size_t>(y * words + j)] |= v;
                                const bool m = marked(sm, sy, j + span.q) || (r != 0 && marked(sm, sy, j + span.q + 1));
                                if (keep_maps && m)
                                    want_map[static_cast<size_t>(y * map_words + (j >> 6))] |= uint64_t{1} << (j & 63);
                            }
                        }
                        MarkedRows job;
                        job.d = got.data() + first * words;
                        job.dstep = step * words;
                        job.dmap = keep_maps ? got_map.data() + first * map_words : nullptr;
                        job.dmap_step = step * map_words;
                        job.s = (back != 0 ? got.data() : src.data()) + (first - back) * words;
                        job.sstep = step * words;
                        job.smap = (back != 0 ? got_map.data() : smap.data()) + (first - back) * map_words;
                        job.smap_step = step * map_words;
                        job.smap_words = map_words;
                        job.rows = rows, job.i0 = span.i0, job.i1 = span.i1, job.q = span.q, job.r = r;
                        job.head = head, job.tail = tail;
                        form(job);
                        ASSERT_EQ(got, want) << name << " span " << span.i0 << ".." << span.i1 << " q " << span.q
                                             << " r " << r << " back " << back << " maps " << keep_maps;
                        ASSERT_EQ(got_map, want_map) << name << " span " << span.i0 << ".." << span.i1 << " q "
                                                     << span.q << " r " << r << " back " << back;
                    }
                }
            }
        }
    }
}

// The 64 pixels from bit r of byte s[at], pixel by pixel.
uint64_t MaskPixels(const std::vector<uint8_t>& s, size_t at, int r) {
    uint64_t v = 0;
    for (int i = 0; i < 64; ++i) {
        const size_t bit = 8 * at + static_cast<size_t>(r + i);
        v = (v << 1) | ((s[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
}

using MinusForm = void (*)(uint8_t*, const uint8_t*, int, const uint64_t*, int, int64_t);

// The mask-minus-cut words in both forms and the dispatching one against the pixels: every source and cut
// phase, with and without a cut, empty source words among full ones, counts around the lane width.
TEST(RasterBitLanes, MaskMinusCutMatchesThePixels) {
    std::vector<std::pair<const char*, MinusForm>> forms = {{"base", OrMaskMinusCutBase}, {"dispatch", OrMaskMinusCut}};
    if (WideLanes()) forms.push_back({"wide", OrMaskMinusCutWide});
    std::mt19937_64 rng(0x3c07u);
    const int64_t counts[] = {1, 4, 5, 8, 9, 13, 40};
    for (const int64_t count : counts) {
        for (int r = 0; r < 8; ++r) {
            for (int rc = 0; rc < 64; rc += 9) {
                const size_t n = static_cast<size_t>(count);
                std::vector<uint8_t> src(8 * n + 9), dst0(8 * n + 8);
                for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
                for (size_t w = 0; w < n; w += 3) std::fill(src.begin() + 8 * w, src.begin() + 8 * w + 9, 0); // empty words
                for (uint8_t& b : dst0) b = static_cast<uint8_t>(rng() & rng());
                std::vector<uint64_t> cut(n + 1);
                for (uint64_t& w : cut) w = rng() & rng();
                for (const bool with_cut : {false, true}) {
                    for (const auto& [name, form] : forms) {
                        std::vector<uint8_t> dst = dst0;
                        form(dst.data(), src.data(), r, with_cut ? cut.data() : nullptr, rc, count);
                        for (size_t k = 0; k < n; ++k) {
                            uint64_t v = MaskPixels(src, 8 * k, r);
                            if (with_cut) v &= ~ShiftedWord(cut, k, rc);
                            for (size_t i = 0; i < 8; ++i)
                                ASSERT_EQ(dst[8 * k + i], static_cast<uint8_t>(dst0[8 * k + i] | (v >> (56 - 8 * i))))
                                    << name << " count " << count << " r " << r << " rc " << rc << " word " << k;
                        }
                        ASSERT_TRUE(std::equal(dst.begin() + 8 * count, dst.end(), dst0.begin() + 8 * count)) << name;
                    }
                }
            }
        }
    }
}

// Sources empty but for one byte, at every place in the row (the byte after the last word too): runs of
// empty words are passed over, and the one byte that spills bits into the word before still lands.
TEST(RasterBitLanes, MaskMinusCutWithOneByteSet) {
    std::vector<std::pair<const char*, MinusForm>> forms = {{"base", OrMaskMinusCutBase}, {"dispatch", OrMaskMinusCut}};
    if (WideLanes()) forms.push_back({"wide", OrMaskMinusCutWide});
    std::mt19937_64 rng(0x1b7eu);
    for (const int64_t count : {9, 21}) {
        const size_t n = static_cast<size_t>(count);
        std::vector<uint8_t> dst0(8 * n + 8);
        for (uint8_t& b : dst0) b = static_cast<uint8_t>(rng() & rng());
        std::vector<uint64_t> cut(n + 1);
        for (uint64_t& w : cut) w = rng() & rng();
        for (size_t at = 0; at < 8 * n + 9; ++at) {
            std::vector<uint8_t> src(8 * n + 9, 0);
            src[at] = static_cast<uint8_t>(1 | rng());
            for (const int r : {0, 3, 7}) {
                for (const bool with_cut : {false, true}) {
                    for (const auto& [name, form] : forms) {
                        std::vector<uint8_t> dst = dst0;
                        form(dst.data(), src.data(), r, with_cut ? cut.data() : nullptr, 17, count);
                        for (size_t k = 0; k < n; ++k) {
                            uint64_t v = MaskPixels(src, 8 * k, r);
                            if (with_cut) v &= ~ShiftedWord(cut, k, 17);
                            for (size_t i = 0; i < 8; ++i)
                                ASSERT_EQ(dst[8 * k + i], static_cast<uint8_t>(dst0[8 * k + i] | (v >> (56 - 8 * i))))
                                    << name << " count " << count << " byte " << at << " r " << r << " word " << k;
                        }
                        ASSERT_TRUE(std::equal(dst.begin() + 8 * count, dst.end(), dst0.begin() + 8 * count)) << name;
                    }
                }
            }
        }
    }
}

using NextForm = int64_t (*)(const uint8_t*, int64_t, int64_t);

// The next word that may give set bits, in both forms and the dispatching one: lone set bytes at every
// place of a word and at its ninth byte, runs of empty words longer and shorter than the lanes.
TEST(RasterBitLanes, NextMaskWordFindsTheFirstWordWithBits) {
    std::vector<std::pair<const char*, NextForm>> forms = {{"base", NextMaskWordBase}, {"dispatch", NextMaskWord}};
    if (WideLanes()) forms.push_back({"wide", NextMaskWordWide});
    const int64_t words = 23;
    for (int64_t at = 0; at <= 8 * words; ++at) { // the one set byte (8 * words: none inside the words)
        std::vector<uint8_t> s(8 * static_cast<size_t>(words) + 9, 0);
        s[static_cast<size_t>(at)] = static_cast<uint8_t>(1 + at % 255);
        for (int64_t from = 0; from <= words; from += 3) {
            for (const int64_t end : {words, words - 5}) {
                int64_t want = end;
                for (int64_t k = from; k < end; ++k)
                    if (at >= 8 * k && at <= 8 * k + 8) {
                        want = k;
                        break;
                    }
                for (const auto& [name, form] : forms)
                    ASSERT_EQ(form(s.data(), from, end), want)
                        << name << " byte " << at << " from " << from << " end " << end;
            }
        }
    }
}

} // namespace
} // namespace tessel
