#include "driver/processing/FloatRules.h"

#include <gtest/gtest.h>

#include <cmath>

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
