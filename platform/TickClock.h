#pragma once

#include <cstdint>

namespace tavrel::platform {

// The millisecond tick count the system's timing logic runs on. It wraps at
// 2^32 like the count it stands in for, so every user compares ticks by
// unsigned difference, never by order.
class TickClock {
public:
    virtual ~TickClock() = default;
    virtual uint32_t TickCount() const = 0;
};

// CLOCK_MONOTONIC in milliseconds, truncated to 32 bits.
class SystemTickClock final : public TickClock {
public:
    uint32_t TickCount() const override;
};

// Milliseconds elapsed between two tick counts, correct across one wrap.
inline uint32_t TicksSince(uint32_t earlier, uint32_t now) { return now - earlier; }

}  // namespace tavrel::platform
