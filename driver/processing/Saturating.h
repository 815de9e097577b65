#pragma once

#include <cstdint>
#include <limits>

namespace tavrel::processing {

// a + b, held at the ends of the 32-bit range instead of overflowing: run
// counters and timers that keep growing while nothing happens must stop at
// their largest value, not wrap to a negative one.
inline int32_t AddSaturated(int32_t a, int32_t b)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

}  // namespace tavrel::processing
