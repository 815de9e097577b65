#include "panel/frames/common/SliderConversions.h"
#include "panel/frames/edge/KXG5_Edge.h"
#include "panel/frames/monitor/KXG5_Linearity.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace tavrel {
namespace {

TEST(SliderConversions, VariableToPositionInSinglePrecision)
{
    // Each row: a setting, its range mapped onto 0..100, the position. The
    // first rows differ in double precision (0.7 would give 69).
    struct Case {
        float value, inMin, inMax, outMin, outMax;
        int position;
    };
    const Case cases[] = {
        {0.7f, 0, 1, 0, 100, 70},    {0.29f, 0, 1, 0, 100, 29},   {0.57f, 0, 1, 0, 100, 57},
        {0.0f, 0, 1, 0, 100, 0},     {1.0f, 0, 1, 0, 100, 100},   {0.999f, 0, 1, 0, 100, 99},
        {1.0f, 0, 2, 100, 0, 50},    {0.3f, 0, 2, 100, 0, 85},    {2.0f, 0, 2, 100, 0, 0},
        {1.0f, 0, 2, 0, 100, 50},    {0.7f, 0, 2, 0, 100, 35},    {-0.004f, 0, 1, 0, 100, -1},
        // An input range narrower than 0.01 maps everything to outMin.
        {5.0f, 1, 1.009f, 3, 100, 3}, {5.0f, 1, 1, 7, 100, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleToPosition(c.value, c.inMin, c.inMax, c.outMin, c.outMax), c.position)
            << c.value << " over " << c.inMin << ".." << c.inMax << " onto " << c.outMin << ".." << c.outMax;
    }
}

TEST(SliderConversions, PositionToVariableAtTheCentreOfItsStep)
{
    EXPECT_EQ(SliderValue(0), 0.5f);
    EXPECT_EQ(SliderValue(-3), -2.5f);
    // 100 onto 0..1: f is 0.01f, so the result carries that rounding.
    EXPECT_EQ(Scale(SliderValue(70), 0, 100, 0, 1), 70.5f * 0.01f);
    // Round trips land back on the same position.
    for (int p = 0; p <= 100; ++p) {
        EXPECT_EQ(ScaleToPosition(Scale(SliderValue(p), 0, 100, 0, 1), 0, 1, 0, 100), p) << p;
        EXPECT_EQ(ScaleToPosition(Scale(SliderValue(p), 0, 100, 2, 0), 0, 2, 100, 0), p) << p;
    }
}

TEST(SliderConversions, FloorSaturatesWhatSharedMemoryMayHold)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int floor;
    };
    const Case cases[] = {
        {290.0f, 290},
        {290.4f, 290},
        {289.9f, 289},
        {-0.5f, -1},
        {-1.0f, -1},
        {std::nanf(""), INT_MIN},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT_MAX},
        {-2147483648.0f, INT_MIN},
        {-3e38f, INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(FloorToInt(c.value), c.floor) << c.value;
    EXPECT_EQ(ScaleToPosition(std::nanf(""), 0, 1, 0, 100), INT_MIN);
}

TEST(SliderConversions, TheEdgeAndSmoothLineSlidersInSinglePrecision)
{
    // A gain onto the top and left sliders (2 at position 0), onto the bottom
    // and right ones (2 at 100), and a de-wiggle strength onto its slider.
    // In double precision 0.7 would give 69 and 0.29 would give 28.
    struct Case {
        float value;
        int falling, rising, strength;
    };
    const Case cases[] = {
        {0.0f, 100, 0, 0},   {0.5f, 75, 25, 50},  {1.0f, 50, 50, 100}, {2.0f, 0, 100, 100},
        {0.7f, 65, 35, 70},  {0.29f, 85, 14, 29}, {0.57f, 71, 28, 57}, {1.99f, 0, 99, 100},
        {-0.01f, 100, 0, 0}, {2.01f, 0, 100, 100}, {0.014f, 99, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TKXGF5_Edge::FallingPosition(c.value), c.falling) << c.value;
        EXPECT_EQ(TKXGF5_Edge::RisingPosition(c.value), c.rising) << c.value;
        EXPECT_EQ(TKXGF5_Linearity::StrengthPosition(c.value), c.strength) << c.value;
    }
    // What a position writes back: the centre of its step, and each one
    // finds its own position again.
    // The bits of 2 + (p + 0.5) x (-0.02f), (p + 0.5) x 0.02f and
    // (p + 0.5) x 0.01f, each step rounded to a float: 2 - 100.5 x 0.02 is
    // not the float nearest -0.01.
    struct Back {
        int position;
        float falling, rising, strength;
    };
    const Back backs[] = {
        {0, 0x1.fd70a4p+0f, 0x1.47ae14p-7f, 0x1.47ae14p-8f},    // 1.99, 0.01, 0.005
        {1, 0x1.f851ecp+0f, 0x1.eb851ep-6f, 0x1.eb851ep-7f},    // 1.97, 0.03, 0.015
        // With the factor not rounded to a float first, or in double,
        // these would come out one bit higher: 0x1.51eb86p-2 for 0.33.
        {16, 0x1.ab852p+0f, 0x1.51eb84p-2f, 0x1.51eb84p-3f},    // 1.67, 0.33, 0.165
        {37, 0x1.4p+0f, 0x1.8p-1f, 0x1.8p-2f},                  // 1.25, 0.75, 0.375
        {42, 0x1.266668p+0f, 0x1.b33332p-1f, 0x1.b33332p-2f},   // 1.15, 0.85, 0.425
        {50, 0x1.fae148p-1f, 0x1.028f5cp+0f, 0x1.028f5cp-1f},   // 0.99, 1.01, 0.505
        {75, 0x1.f5c29p-2f, 0x1.828f5cp+0f, 0x1.828f5cp-1f},    // 0.49, 1.51, 0.755
        {100, -0x1.47aep-7f, 0x1.0147aep+1f, 0x1.0147aep+0f},  // -0.00999999, 2.01, 1.005
    };
    for (const Back& b : backs) {
        EXPECT_EQ(TKXGF5_Edge::FallingGain(b.position), b.falling) << b.position;
        EXPECT_EQ(TKXGF5_Edge::RisingGain(b.position), b.rising) << b.position;
        EXPECT_EQ(TKXGF5_Linearity::PositionStrength(b.position), b.strength) << b.position;
    }
    for (int p = 0; p <= 100; ++p) {
        EXPECT_EQ(TKXGF5_Edge::FallingPosition(TKXGF5_Edge::FallingGain(p)), p) << p;
        EXPECT_EQ(TKXGF5_Edge::RisingPosition(TKXGF5_Edge::RisingGain(p)), p) << p;
        EXPECT_EQ(TKXGF5_Linearity::StrengthPosition(TKXGF5_Linearity::PositionStrength(p)), p) << p;
    }
}

}  // namespace
}  // namespace tavrel
