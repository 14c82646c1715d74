#include "composite/accumulate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "composite/composite_fixtures.h"

namespace tessel {
namespace {

using testing::operator==;

template <typename Pixel>
void ExpectSameRow(const char* path, const std::vector<Pixel>& dst, const std::vector<Pixel>& src,
                   const std::vector<Pixel>& row, const std::vector<Pixel>& one) {
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == one[i]) continue;
        ADD_FAILURE() << path << ", pixel " << i << " of " << row.size() << ": dst (" << +dst[i].alpha << ","
                      << +dst[i].red << "," << +dst[i].green << "," << +dst[i].blue << ") src (" << +src[i].alpha << "," << +src[i].red << ","
                      << +src[i].green << "," << +src[i].blue << "): row (" << +row[i].alpha << "," << +row[i].red
                      << "," << +row[i].green << "," << +row[i].blue << ") pixel (" << +one[i].alpha << ","
                      << +one[i].red << "," << +one[i].green << "," << +one[i].blue << ")";
        return;
    }
}

// AccumulateRow (and AccumulateRowAvx2 where the processor has AVX2) against AccumulateInto pixel by
// pixel, on rows of every length modulo the groups the vector paths take (and the row's tail merged one
// at a time).
template <typename Pixel> void ExpectRowMatchesPixels(const std::vector<Pixel>& dst, const std::vector<Pixel>& src) {
    ASSERT_EQ(dst.size(), src.size());
    std::vector<Pixel> one = dst;
    for (size_t i = 0; i < one.size(); ++i) AccumulateInto(&one[i], src[i]);
    std::vector<Pixel> row = dst;
    AccumulateRow(row.data(), src.data(), static_cast<int64_t>(row.size()));
    ExpectSameRow("AccumulateRow", dst, src, row, one);
#if TESSEL_ACCUMULATE_AVX2
    if (AccumulateAvx2Available()) {
        row = dst;
        AccumulateRowAvx2(row.data(), src.data(), static_cast<int64_t>(row.size()));
        ExpectSameRow("AccumulateRowAvx2", dst, src, row, one);
    }
#endif
}

TEST(CompositeAccumulateRow, EveryOpacityAndChannelPair8) {
    // For each source opacity and destination channel, a row over every source channel: every
    // product sum the merge divides by 255 occurs, next to transparent, opaque and partial
    // destinations (the last need the division by their own sum).
    std::vector<Pixel8> dst(256), src(256);
    for (int32_t pa = 0; pa <= 255; ++pa)
        for (int32_t dc = 0; dc <= 255; ++dc) {
            for (int32_t pc = 0; pc <= 255; ++pc) {
                const int32_t da = (pc % 5 == 0) ? 0 : (pc % 5 == 1 ? (pa * 7 + dc) % 256 : 255);
                src[pc] = Pixel8{static_cast<uint8_t>(pa), static_cast<uint8_t>(pc), static_cast<uint8_t>(255 - pc),
                                 static_cast<uint8_t>(dc)};
                dst[pc] = Pixel8{static_cast<uint8_t>(da), static_cast<uint8_t>(dc), static_cast<uint8_t>(pc),
                                 static_cast<uint8_t>(255 - dc)};
            }
            ExpectRowMatchesPixels(dst, src);
            if (::testing::Test::HasFailure()) return;
        }
}

TEST(CompositeAccumulateRow, EdgeValuesAndRandomRows16) {
    // Channels at and past the 16-bit ceiling (they count as 32768), in every pairing of opacities.
    const uint16_t edges[] = {0, 1, 2, 16384, 32767, 32768, 32769, 65535};
    std::vector<Pixel16> dst, src;
    for (uint16_t sa : edges)
        for (uint16_t da : edges)
            for (uint16_t sc : edges)
                for (uint16_t dc : edges) {
                    src.push_back(Pixel16{sa, sc, dc, 12345});
                    dst.push_back(Pixel16{da, dc, sc, 54321});
                }
    ExpectRowMatchesPixels(dst, src);

    std::mt19937 rng(7);
    auto channel = [&] {
        const uint32_t k = rng() % 8;
        return static_cast<uint16_t>(k == 0 ? 0 : (k == 1 ? 32768 : (k == 2 ? rng() % 65536 : rng() % 32769)));
    };
    for (int trial = 0; trial < 200; ++trial) {
        const size_t n = rng() % 40;
        std::vector<Pixel16> d(n), s(n);
        for (size_t i = 0; i < n; ++i) {
            d[i] = Pixel16{channel(), channel(), channel(), channel()};
            s[i] = Pixel16{channel(), channel(), channel(), channel()};
        }
        ExpectRowMatchesPixels(d, s);
    }
}

TEST(CompositeAccumulateRow, RowLengthsAndTails8) {
    std::mt19937 rng(3);
    auto channel = [&] {
        const uint32_t k = rng() % 4;
        return static_cast<uint8_t>(k == 0 ? 0 : (k == 1 ? 255 : rng() % 256));
    };
    for (size_t n = 0; n < 40; ++n) {
        std::vector<Pixel8> d(n), s(n);
        for (size_t i = 0; i < n; ++i) {
            d[i] = Pixel8{channel(), channel(), channel(), channel()};
            s[i] = Pixel8{channel(), channel(), channel(), channel()};
        }
        ExpectRowMatchesPixels(d, s);
    }
}

} // namespace
} // namespace tessel
