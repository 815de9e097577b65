/*
 * Drives the framing from position_ alone: negative means hunting, otherwise it is the next write
 * index, which a closing zero latches into length_.
 */
#include "driver/link/SerialFraming.h"

namespace tavrel {

SerialFraming::Event SerialFraming::Step(uint8_t b)
{
    if (position_ < 0) {
        if (b == 0) position_ = 0;
        return Event::None;
    }
    if (b == 0) {
        if (position_ == 0) return Event::None;
        length_ = position_;
        position_ = 0;
        return Event::Packet;
    }
    if (position_ < kMaxPacket) {
        packet_[position_++] = b;
        return Event::None;
    }
    position_ = -1;
    return Event::Lost;
}

}  // namespace tavrel
