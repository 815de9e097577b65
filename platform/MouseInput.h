#pragma once

#include <cstdint>

namespace tavrel::platform {

// The system's mouse input: one event as the system's mouse-event call takes
// it, with flags and, for an absolute move, a position on the 0..65535 scale
// of the screen.
class MouseInput {
public:
    static constexpr uint32_t kMove = 0x0001;
    static constexpr uint32_t kLeftDown = 0x0002;
    static constexpr uint32_t kLeftUp = 0x0004;
    static constexpr uint32_t kRightDown = 0x0008;
    static constexpr uint32_t kRightUp = 0x0010;
    static constexpr uint32_t kAbsolute = 0x8000;

    virtual ~MouseInput() = default;
    virtual void Send(uint32_t flags, int32_t dx, int32_t dy) = 0;
};

}  // namespace tavrel::platform
