/*
 * Checks two clamping helpers: truncation of a float into an integer range, and a float held
 * between two bounds.
 */
#include "driver/processing/KX5_Numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using tavrel::processing::FloatToIntClamped;
using tavrel::processing::RangeBetween;

TEST(Numeric, FloatToIntClamped)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    struct Case {
        float v;
        int32_t lo, hi, expected;
    };
    // 2147483520 is the largest float below 2^31, so it passes unchanged, while 3e9 must be
    // clamped before any cast. NaN yields the lower bound, here 3.
    const Case cases[] = {
        {2.9f, 0, 10, 2},     {-2.9f, -10, 10, -2}, {11.0f, 0, 10, 10},   {-1.0f, 0, 10, 0},
        {nan, 3, 10, 3},      {inf, lo, hi, hi},    {-inf, lo, hi, lo},   {3e9f, lo, hi, hi},
        {-3e9f, lo, hi, lo},  {2147483520.0f, lo, hi, 2147483520}, {5.0f, 10, 0, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToIntClamped(c.v, c.lo, c.hi), c.expected) << c.v;
}

TEST(Numeric, RangeTakesTheBoundsInEitherOrder)
{
    // The value comes first: 0.7 between 0.5 and 0.3 gives 0.5.
    EXPECT_EQ(RangeBetween(0.7f, 0.5f, 0.3f), 0.5f);
    EXPECT_EQ(RangeBetween(0.1f, 0.5f, 0.3f), 0.3f);
    EXPECT_EQ(RangeBetween(0.4f, 0.3f, 0.5f), 0.4f);
}

}  // namespace
