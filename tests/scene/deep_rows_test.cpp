// Deep rows to and from 16-bit RGBA: the rows that move several pixels a step give the reference's
// bytes in both directions and both byte orders, for every one of the 65536 channel values (the
// division-free channel formulas against the divisions) and for seeded random rows of every width
// up to a few steps and past them (the pixels left over after the last step). The bytes after a row
// are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/png_io.h"
#include "scene/deep_rows.h"

namespace tessel::scene {
namespace {

using RowFn = void (*)(const uint8_t*, uint8_t*, size_t, std::endian);

struct Direction {
    const char* name;
    RowFn fast, reference;
};

// A row through one direction, fast and reference, into outputs filled alike with garbage past the
// row: the two outputs, whole, must be equal, and the bytes past the row untouched.
void ExpectRowsAgree(const Direction& d, std::endian order, const std::vector<uint8_t>& in, size_t width,
                     const std::string& what) {
    constexpr size_t kPast = 24;
    std::vector<uint8_t> fast(width * 8 + kPast), reference(width * 8 + kPast);
    for (size_t k = 0; k < fast.size(); ++k) fast[k] = reference[k] = uint8_t(k * 37 + 11);
    const std::vector<uint8_t> before = fast;
    d.fast(in.data(), fast.data(), width, order);
    d.reference(in.data(), reference.data(), width, order);
    const char* order_name = order == std::endian::big ? "big-endian" : "little-endian";
    for (size_t k = 0; k < fast.size(); ++k) {
        if (fast[k] != reference[k]) {
            ADD_FAILURE() << d.name << " " << order_name << " " << what << ": byte " << k << " (pixel " << k / 8
                          << ") is " << int(fast[k]) << ", reference " << int(reference[k]);
            return;
        }
    }
    EXPECT_TRUE(std::equal(fast.begin() + std::ptrdiff_t(width * 8), fast.end(),
                           before.begin() + std::ptrdiff_t(width * 8)))
        << d.name << " " << order_name << " " << what << ": bytes past the row written";
}

TEST(SceneDeepRows, FastRowsGiveTheReferenceBytes) {
    const Direction directions[] = {{"world to rgba16", DeepRowToRgba16, DeepRowToRgba16Reference},
                                    {"rgba16 to world", Rgba16RowToDeep, Rgba16RowToDeepReference}};
    for (const Direction& d : directions) {
        for (const std::endian order : {std::endian::little, std::endian::big}) {
            // Every channel value once, in rows that start it in each of the channels a step takes;
            // the reference is ToPngChannel16 / ToHostChannel16 themselves (values above 32768 in a
            // world included, as an uninitialised one may hold).
            for (const size_t shift : {0, 1, 6}) {
                const size_t width = 65536 / 4 + 2;
                std::vector<uint8_t> in(width * 8);
                for (size_t c = 0; c < width * 4; ++c) {
                    const uint16_t v = uint16_t(c + 65536 - shift);
                    std::memcpy(&in[c * 2], &v, 2);
                }
                ExpectRowsAgree(d, order, in, width, "every value, shifted " + std::to_string(shift));
            }
            // Seeded random rows (exactly their size, so reading past one is a sanitizer's error).
            std::mt19937 random(20261215);
            std::vector<size_t> widths;
            for (size_t w = 0; w <= 19; ++w) widths.push_back(w);
            for (const size_t w : {31, 32, 33, 255, 1920}) widths.push_back(w);
            for (const size_t width : widths) {
                for (int round = 0; round < 4; ++round) {
                    std::vector<uint8_t> in(width * 8);
                    for (uint8_t& b : in) b = uint8_t(random());
                    ExpectRowsAgree(d, order, in, width, "random width " + std::to_string(width));
                }
            }
        }
    }
}

} // namespace
} // namespace tessel::scene
