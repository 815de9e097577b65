#include "panel/frames/SliderConversions.h"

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

}  // namespace
}  // namespace tavrel
