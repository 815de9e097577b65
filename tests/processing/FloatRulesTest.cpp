#include "driver/processing/FloatRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(TAVREL_FMA_PROBE)
float FmaProbeProject(float a, float b, float c);
float FmaProbeContracted(float a, float b, float c);
#endif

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

#if defined(TAVREL_FMA_PROBE)
// The baseline processor has no fused multiply-add, so the tests above would
// pass even without the flag. The probe is compiled for one that has it.
TEST(FloatRules, ProjectFlagsKeepAMultiplyAddUnfusedWhereTheProcessorCouldFuse)
{
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no fused multiply-add";
    volatile float a = 0x1.001p+0f;
    volatile float c = -0x1.002p+0f;
    EXPECT_EQ(FmaProbeContracted(a, a, c), 0x1p-24f) << "the control does not fuse: the probe shows nothing";
    EXPECT_EQ(FmaProbeProject(a, a, c), 0.0f) << "the project's flags let the compiler fuse a * b + c";
}
#endif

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

// The same over the whole int range, where the bounds themselves are not
// floats.
TEST(FloatRules, TruncToIntLimitsEveryFloat)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    struct Case {
        float v;
        int32_t lo, hi, expected;
    };
    const Case cases[] = {
        {2.9f, 0, 10, 2},     {-2.9f, -10, 10, -2}, {11.0f, 0, 10, 10},   {-1.0f, 0, 10, 0},
        {nan, 3, 10, 3},      {inf, lo, hi, hi},    {-inf, lo, hi, lo},   {3e9f, lo, hi, hi},
        {-3e9f, lo, hi, lo},  {2147483520.0f, lo, hi, 2147483520},
    };
    for (const Case& c : cases) EXPECT_EQ(TruncToInt(c.v, c.lo, c.hi), c.expected) << c.v;
}

// The one clamp: infinities stop at their side, NaN at the lower bound, the
// bounds in either order.
TEST(FloatRules, LimitFloatHasOnePolicyForEveryValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v, a, b, out;
    };
    const Case cases[] = {
        {nan, 0.1f, 10.0f, 0.1f},   {nan, 10.0f, 0.1f, 0.1f},  {-nan, -1.0f, 1.0f, -1.0f},
        {inf, 0.1f, 10.0f, 10.0f},  {inf, 10.0f, 0.1f, 10.0f}, {-inf, -1.0f, 1.0f, -1.0f},
        {20.0f, 0.1f, 10.0f, 10.0f}, {0.0f, 0.1f, 10.0f, 0.1f}, {0.5f, 0.0f, 1.0f, 0.5f},
        {0.7f, 0.5f, 0.3f, 0.5f},   {0.1f, 0.5f, 0.3f, 0.3f},  {0.4f, 0.3f, 0.5f, 0.4f},
        {-0.0f, 0.0f, 1.0f, -0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LimitFloat(c.v, c.a, c.b), c.out) << c.v << " in " << c.a << ".." << c.b;
    }
}

}  // namespace
}  // namespace tavrel::processing
