/*
 * Maps a setting linearly from one range to another in single precision and floors the result to a
 * slider position, clamping what an int cannot hold.
 */
#include "panel/frames/common/SliderConversions.h"

#include <climits>
#include <cmath>

namespace tavrel {

float Scale(float x, float inMin, float inMax, float outMin, float outMax)
{
    const float inSpan = inMax - inMin;
    if (std::fabs(inSpan) < 0.01f) return outMin;
    const float f = (outMax - outMin) / inSpan;
    const float offset = x - inMin;
    const float scaled = offset * f;
    return outMin + scaled;
}

int FloorToInt(float x)
{
    // 2^31 is exact in float; every float below it floors into the int range.
    constexpr float kTop = 2147483648.0f;
    // Negated because NaN fails every comparison; casting NaN or an out-of-range float to int
    // would be undefined.
    if (!(x >= -kTop)) return INT_MIN;  // NaN too
    if (x >= kTop) return INT_MAX;
    return static_cast<int>(std::floor(x));
}

float SliderValue(int position) { return static_cast<float>(position) + 0.5f; }

int ScaleToPosition(float x, float inMin, float inMax, float outMin, float outMax)
{
    const float scaled = Scale(x, inMin, inMax, outMin, outMax);
    return FloorToInt(scaled);
}

}  // namespace tavrel
