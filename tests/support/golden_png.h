// Test support: an image compared exactly with a golden PNG file. TESSEL_UPDATE_GOLDEN=1 rewrites the
// file instead (only on purpose); otherwise a missing file, another size or depth, or any differing
// channel fails the test, naming the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/png_io.h"

namespace tessel::testing {

inline void ExpectMatchesGoldenPng(const PngImage& actual, const std::filesystem::path& golden,
                                   const std::string& name) {
    const char* update = std::getenv("TESSEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        WritePng(golden.string(), actual, PngCompression::kSmall);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden image " << golden;
    const PngImage expected = ReadPng(golden.string());
    ASSERT_EQ(actual.width, expected.width) << name;
    ASSERT_EQ(actual.height, expected.height) << name;
    ASSERT_EQ(actual.bit_depth, expected.bit_depth) << name;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < actual.rgba.size(); ++i)
        if (actual.rgba[i] != expected.rgba[i] && differing++ == 0) first = i / 4;
    EXPECT_EQ(differing, 0u) << name << ": first differing pixel (" << first % size_t(actual.width) << ", "
                             << first / size_t(actual.width) << ")";
}

} // namespace tessel::testing
