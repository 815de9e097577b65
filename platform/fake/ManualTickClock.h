#pragma once

#include "platform/TickClock.h"

#include <atomic>

namespace tavrel::platform {

// A tick count that moves only when the test says so; start it near 2^32 to
// run a scenario across the wrap.
class ManualTickClock final : public TickClock {
public:
    explicit ManualTickClock(uint32_t start = 0) : now_(start) {}
    uint32_t TickCount() const override { return now_.load(); }
    void Set(uint32_t now) { now_.store(now); }
    void Advance(uint32_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<uint32_t> now_;
};

}  // namespace tavrel::platform
