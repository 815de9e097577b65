#pragma once

#include "driver/processing/FloatRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrel::processing {

// v clamped into the interval between a and b, whichever of the two is
// smaller. A NaN passes through unchanged: callers that take values from
// outside the process test for it first.
inline float RangeBetween(float v, float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The one place where a float becomes an integer. Converting a NaN, an
// infinity or a value outside the target range is undefined behaviour, and
// floats reach the driver from the settings file, shared memory and devices.
// Truncates toward zero like a cast; values beyond the bounds give the bound,
// NaN gives lo.
inline int32_t FloatToIntClamped(float v, int32_t lo, int32_t hi)
{
    if (lo > hi) std::swap(lo, hi);
    if (std::isnan(v)) return lo;
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    // Strictly inside (float(lo), float(hi)), both within the int32 range.
    return std::clamp(static_cast<int32_t>(v), lo, hi);
}

}  // namespace tavrel::processing
