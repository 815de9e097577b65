#pragma once

#include <cstdint>

namespace tavrel {

// Framing of the serial sensor's byte stream (receive only, nothing is sent):
//
//   ... 0 | c1 c2 ... cn | 0 | c1 c2 ... cn | 0 ...
//
// A scan packet is a run of 1 to 65 non-zero bytes, one per sensing channel
// (X channels first), ended by one zero byte. There is no header, length,
// checksum or sequence number, and no gap: the zero of one packet is followed
// directly by the first channel byte of the next. A channel byte is never 0,
// so the zero is the one frame marker:
//  - until the first zero the decoder hunts and drops what it sees (not lost);
//  - a zero with nothing collected is an empty frame and is ignored;
//  - a 66th non-zero byte in a row loses the frame (a zero went missing,
//    noise, or a wrong speed) and the decoder hunts for the next zero.
// The position survives between reads, so a packet may span several reads.
// Pure: bytes in, whole packets out, on a fixed buffer, nothing allocated.
class SerialFraming {
public:
    static constexpr int kMaxPacket = 65;

    enum class Event { None, Packet, Lost };

    // Frames one byte. After Packet, Packet() and Length() hold the packet
    // until the next Step.
    Event Step(uint8_t b);

    const uint8_t* Packet() const { return packet_; }
    int Length() const { return length_; }
    // -1 while hunting, else the bytes collected of the current packet.
    int Position() const { return position_; }

private:
    int position_ = -1;
    int length_ = 0;
    uint8_t packet_[kMaxPacket] = {};
};

}  // namespace tavrel
