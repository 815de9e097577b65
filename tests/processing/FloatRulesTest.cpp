#include "driver/processing/FloatRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// With a = b = 1 + 2^-12 the exact product 1 + 2^-11 + 2^-24 lies halfway
// between two floats and rounds to 1 + 2^-11; adding -(1 + 2^-11) then gives 0.
// A fused multiply-add keeps the 2^-24.
TEST(FloatRules, MultiplyAddIsNotFused)
{
    volatile float a = 0x1.001p+0f;
    volatile float c = -0x1.002p+0f;
    EXPECT_EQ(tavrel::processing::MultiplyAdd(a, a, c), 0.0f);
    EXPECT_EQ(std::fma(static_cast<float>(a), static_cast<float>(a), static_cast<float>(c)), 0x1p-24f)
        << "the reference fused result itself is wrong";
}

TEST(FloatRules, InlineExpressionIsNotFused)
{
    volatile float a = 0x1.001p+0f;
    volatile float c = -0x1.002p+0f;
    const float x = a;
    const float y = c;
    EXPECT_EQ(x * x + y, 0.0f);
}

}  // namespace

namespace tavrel::processing {
namespace {

// The one conversion of a float that may be NaN or out of range into an int.
TEST(FloatRules, TruncToIntClampsBeforeConverting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float in; int lo; int hi; int out; };
    for (const Case& c : {Case{nan, 0, 256, 0}, Case{inf, 0, 256, 256}, Case{-inf, 0, 256, 0}, Case{3e9f, 0, 256, 256},
                          Case{-3e9f, -5, 5, -5}, Case{255.99f, 0, 256, 255}, Case{-0.5f, 0, 256, 0},
                          Case{-2.5f, -5, 5, -2}, Case{256.0f, 0, 256, 256}, Case{0x1p31f, 0, 2147483647, 2147483647}}) {
        EXPECT_EQ(TruncToInt(c.in, c.lo, c.hi), c.out) << c.in;
    }
}

TEST(FloatRules, LimitFloatTurnsNaNIntoTheLowBound)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(LimitFloat(nan, 0.1f, 10.0f), 0.1f);
    EXPECT_EQ(LimitFloat(20.0f, 0.1f, 10.0f), 10.0f);
    EXPECT_EQ(LimitFloat(-std::numeric_limits<float>::infinity(), -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(LimitFloat(0.5f, 0.0f, 1.0f), 0.5f);
}

}  // namespace
}  // namespace tavrel::processing
