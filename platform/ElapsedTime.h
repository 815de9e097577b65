#pragma once

#include "platform/TickClock.h"

#include <cstdint>

namespace tavrel::platform {

// Milliseconds since construction on a wrapping 32-bit tick clock, kept in 64
// bits so that the count never wraps. Each Update adds the unsigned tick
// difference since the previous one, so it must be called at least once per
// 2^32 ms (about 49 days); a timer does it many times a second.
class ElapsedTime {
public:
    explicit ElapsedTime(const TickClock& clock) : clock_(clock), last_(clock.TickCount()) {}

    uint64_t Update()
    {
        const uint32_t now = clock_.TickCount();
        total_ += TicksSince(last_, now);
        last_ = now;
        return total_;
    }
    uint64_t Value() const { return total_; }

private:
    const TickClock& clock_;
    uint32_t last_;
    uint64_t total_ = 0;
};

}  // namespace tavrel::platform
