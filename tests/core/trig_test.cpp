// Sin and Cos: the same bits on every platform, correctly rounded where C libraries differ.
#include "core/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tessel {
namespace {

// Arguments whose sine or cosine lies close to a rounding tie, where C libraries return the farther
// neighbour; expected values are the correctly rounded ones (checked with 50-digit arithmetic).
TEST(Trig, CorrectlyRoundedNearTies) {
    struct Case {
        double x, sin_or_cos;
        bool is_sin;
    };
    const Case cases[] = {
        {-0x1.915b79628d79cp+4, 0x1.88515551ae93bp-5, true}, // glibc 2.36 gives ...93c
        {-0x1.912f047125eb2p+4, 0x1.ff1dc4a50fdfdp-1, false},
        {-0x1.90e7555a2312bp+4, 0x1.38126b93362f1p-4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.is_sin ? Sin(c.x) : Cos(c.x), c.sin_or_cos) << std::hexfloat << c.x;
    }
}

TEST(Trig, ExactPointsAndSpecialValues) {
    EXPECT_EQ(Sin(0.0), 0.0);
    EXPECT_TRUE(std::signbit(Sin(-0.0)));
    EXPECT_EQ(Cos(0.0), 1.0);
    EXPECT_TRUE(std::isnan(Sin(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Cos(-std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Sin(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(Sin(M_PI / 2), 1.0);
    EXPECT_EQ(Cos(M_PI), -1.0);
    EXPECT_EQ(Sin(M_PI / 6), 0.49999999999999994); // the double nearest pi/6 lies below it
}

// Against the C library on seeded random angles within the range the render forms: never more than
// one unit in the last place apart, and odd and even as sine and cosine are.
TEST(Trig, WithinOneUlpOfTheCLibrary) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> angle(-600.0, 600.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = angle(rng);
        const double s = Sin(x), c = Cos(x);
        ASSERT_LE(std::fabs(s - std::sin(x)), std::nextafter(std::fabs(s), 2.0) - std::fabs(s)) << x;
        ASSERT_LE(std::fabs(c - std::cos(x)), std::nextafter(std::fabs(c), 2.0) - std::fabs(c)) << x;
        ASSERT_EQ(Sin(-x), -s);
        ASSERT_EQ(Cos(-x), c);
    }
}

} // namespace
} // namespace tessel
