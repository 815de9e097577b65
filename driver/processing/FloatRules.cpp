#include "driver/processing/FloatRules.h"

namespace tavrel::processing {

float MultiplyAdd(float a, float b, float c)
{
    return a * b + c;
}

float LimitFloat(float value, float lo, float hi)
{
    if (hi < lo) {
        const float t = lo;
        lo = hi;
        hi = t;
    }
    if (!(value >= lo)) {
        return lo;
    }
    if (value > hi) {
        return hi;
    }
    return value;
}

int TruncToInt(float value, int lo, int hi)
{
    // Compare in double: every int is exact there, so the bounds are exact.
    const double v = value;
    if (!(v > static_cast<double>(lo))) {
        return lo;
    }
    if (v >= static_cast<double>(hi)) {
        return hi;
    }
    const int t = static_cast<int>(v);
    return t < lo ? lo : t;
}

}  // namespace tavrel::processing
