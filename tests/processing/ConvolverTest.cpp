// The spare convolvers: the cosine kernel and the full convolution of
// TKX5_Convolver, the mean and centroid of TKX5_ConvolverA.
#include "driver/processing/KX5_Convolver.h"
#include "driver/processing/KX5_ConvolverA.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tavrel {
namespace {

using Doubles = std::vector<double>;

// What the convolver passes on.
struct DoubleProbe {
    int calls = 0;
    int length = -1;
    const double* data = nullptr;
    Doubles values;
    TDoubleProfileEvent Handler(TObject* expectedSender)
    {
        return [this, expectedSender](TObject* s, int n, const double* d) {
            EXPECT_EQ(s, expectedSender);
            ++calls;
            length = n;
            data = d;
            values.assign(d, d + n);
        };
    }
};

Doubles KernelOf(int f)
{
    TKX5_Convolver c;
    c.SetFLength(f);
    return Doubles(c.Kernel(), c.Kernel() + f);
}

TEST(Convolver, KernelsOfSmallLengths)
{
    struct Case { int f; Doubles taps; };
    const Case cases[] = {
        {1, {1}},
        {2, {0, 0}},
        {3, {-0.5, 1, -0.5}},
        {4, {-0.7071, 0.7071, 0.7071, -0.7071}},
        {5, {-0.8090, 0.3090, 1, 0.3090, -0.8090}},
    };
    for (const Case& c : cases) {
        const Doubles k = KernelOf(c.f);
        ASSERT_EQ(k.size(), c.taps.size());
        for (size_t m = 0; m < k.size(); ++m) EXPECT_NEAR(k[m], c.taps[m], 5e-5) << "f " << c.f << " tap " << m;
    }
    for (int f = 1; f <= 64; ++f) {
        const Doubles k = KernelOf(f);
        for (int m = 0; m < f; ++m) {
            EXPECT_NEAR(k[static_cast<size_t>(m)], std::cos(std::numbers::pi * (2 * m - f + 1) / f), 1e-13);
        }
    }
}

// The angle is stepped from its start, so the taps are not quite symmetric;
// the stepping is part of the result.
TEST(Convolver, KernelTapsBitForBit)
{
    const Doubles nine = {-0x1.e11f642522d1bp-1, -0x1.ffffffffffffcp-2, 0x1.63a1a7e0b7394p-3,
                          0x1.8836fa2cf503bp-1,  0x1p+0,                0x1.8836fa2cf5038p-1,
                          0x1.63a1a7e0b7385p-3,  -0x1.0000000000002p-1, -0x1.e11f642522d1cp-1};
    EXPECT_EQ(KernelOf(9), nine);
}

TEST(Convolver, FullConvolution)
{
    struct Case { int f; Doubles in; Doubles out; };
    const Case cases[] = {
        {3, {0, 0, 1, 0, 0}, {0, 0, -0.5, 1, -0.5, 0, 0}},
        {1, {3, -2, 7}, {3, -2, 7}},
        {0, {3, -2, 7}, {0, 0}},
        {3, {2, 2, 2, 2, 2}, {-1, 1, 0, 0, 0, 1, -1}},  // a level drops out inside
        {4, {1}, {-0.70710678, 0.70710678, 0.70710678, -0.70710678}},
        {5, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TKX5_Convolver conv;
        conv.SetFLength(c.f);
        DoubleProbe probe;
        conv.OnOutput = probe.Handler(&conv);
        conv.Input(nullptr, static_cast<int>(c.in.size()), c.in.empty() ? nullptr : c.in.data());
        EXPECT_EQ(conv.GetILength(), static_cast<int>(c.in.size()));
        EXPECT_EQ(conv.GetOLength(), static_cast<int>(c.out.size()));
        ASSERT_EQ(probe.calls, 1) << "f " << c.f;
        ASSERT_EQ(probe.values.size(), c.out.size()) << "f " << c.f;
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(probe.values[i], c.out[i], 1e-8) << "f " << c.f << " " << i;
    }
}

// Each output is the sum of its taps in tap order, in double precision.
TEST(Convolver, SumsInTapOrder)
{
    TKX5_Convolver conv;
    conv.SetFLength(9);
    DoubleProbe probe;
    conv.OnOutput = probe.Handler(&conv);
    const Doubles v = {0.1, 1e16, -3.3, 1e-3, -1e16, 2.5, 7.0};
    conv.Input(nullptr, 7, v.data());
    ASSERT_EQ(probe.values.size(), 15u);
    const double* k = conv.Kernel();
    for (int i = 0; i < 15; ++i) {
        double sum = 0.0;
        for (int m = 0; m < 9; ++m) {
            if (i - m >= 0 && i - m < 7) sum = sum + k[m] * v[static_cast<size_t>(i - m)];
        }
        EXPECT_EQ(probe.values[static_cast<size_t>(i)], sum) << i;
    }
}

TEST(Convolver, SameLengthsKeepTheArrays)
{
    TKX5_Convolver conv;
    conv.SetIFLength(6, 3);
    const double* kernel = conv.Kernel();
    DoubleProbe probe;
    conv.OnOutput = probe.Handler(&conv);
    const Doubles v(6, 1.0);
    conv.Input(nullptr, 6, v.data());
    const double* out = probe.data;
    conv.SetIFLength(6, 3);
    conv.Input(nullptr, 6, v.data());
    EXPECT_EQ(conv.Kernel(), kernel);
    EXPECT_EQ(probe.data, out);
    EXPECT_EQ(conv.GetOLength(), 8);
}

// A negative length, a length without data, or an input and kernel both
// empty (an output length of -1) are refused: nothing is passed on.
TEST(Convolver, LengthsThatCannotBeAreRefused)
{
    TKX5_Convolver conv;
    conv.SetIFLength(-4, -2);
    EXPECT_EQ(conv.GetILength(), 0);
    EXPECT_EQ(conv.GetFLength(), 0);
    EXPECT_EQ(conv.GetOLength(), 0);
    EXPECT_EQ(conv.Kernel(), nullptr);

    DoubleProbe probe;
    conv.OnOutput = probe.Handler(&conv);
    const Doubles v = {1, 2, 3};
    conv.Input(nullptr, 0, nullptr);
    conv.Input(nullptr, -3, v.data());
    conv.Input(nullptr, 3, nullptr);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(conv.GetILength(), 0);

    conv.SetIFLength(0x7FFFFFFF, 2);  // an output length past the int
    EXPECT_EQ(conv.GetILength(), 0);
    EXPECT_EQ(conv.GetOLength(), 0);
}

TEST(ConvolverA, MeanAndCentroid)
{
    struct Case { std::vector<float> v; float mag; float angle; };
    const Case cases[] = {
        {{0, 0, 10, 0, 0}, 2, 0},
        {{0, 0, 0, 0, 10}, 2, 1},
        {{10, 0, 0, 0, 0}, 2, -1},
        {{-1, 1, -1, 1}, 0, 0},                 // sums to 0: no centroid
        {{0.0004f, 0.0005f}, (0.0004f + 0.0005f) / 2.0f, 0},  // sums to under 0.001
        {{1, 3}, 2, 0.5f},
        {{1, 2, 3, 4, 5}, 3, 0x1.555556p-2f},   // 5 / 15 in single precision
    };
    for (const Case& c : cases) {
        TKX5_ConvolverA a;
        a.Input(nullptr, static_cast<int>(c.v.size()), c.v.data());
        EXPECT_EQ(a.GetMag(), c.mag) << c.v.size() << " channels, " << c.v[0];
        EXPECT_EQ(a.GetAngle(), c.angle) << c.v.size() << " channels, " << c.v[0];
    }
}

// No profile, and a profile of one channel, whose weight would divide by
// zero, clear both results.
TEST(ConvolverA, NoProfileOrOneChannelClearsTheResults)
{
    const float one[1] = {5.0f};
    const float two[2] = {1.0f, 3.0f};
    struct Case { const char* what; int n; const float* v; };
    const Case cases[] = {{"length 0", 0, two}, {"negative", -2, two}, {"no data", 2, nullptr}, {"one channel", 1, one}};
    for (const Case& c : cases) {
        TKX5_ConvolverA a;
        a.Input(nullptr, 2, two);
        ASSERT_EQ(a.GetMag(), 2.0f);
        a.Input(nullptr, c.n, c.v);
        EXPECT_EQ(a.GetMag(), 0.0f) << c.what;
        EXPECT_EQ(a.GetAngle(), 0.0f) << c.what;
    }
}

}  // namespace
}  // namespace tavrel
