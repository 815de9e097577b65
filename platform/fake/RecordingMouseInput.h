/*
 * Keeps the arguments of each Send in call order, so that a test can compare the whole sequence
 * with the one it expects.
 */
#pragma once

#include "platform/MouseInput.h"

#include <vector>

namespace tavrel::platform {

// Records every mouse event instead of sending it.
class RecordingMouseInput final : public MouseInput {
public:
    struct Event {
        uint32_t flags;
        int32_t dx;
        int32_t dy;
        bool operator==(const Event&) const = default;
    };

    void Send(uint32_t flags, int32_t dx, int32_t dy) override { events_.push_back({flags, dx, dy}); }

    // The reference stays live: later sends and Clear show through it.
    const std::vector<Event>& Events() const { return events_; }
    void Clear() { events_.clear(); }

private:
    std::vector<Event> events_;
};

}  // namespace tavrel::platform
