#pragma once

#include "shared/TObject.h"

#include <cstdint>
#include <functional>

namespace tavrel {

// The sensor's port and the serial line's speed. Their values travel as Int
// shared variables, so the order is fixed.
enum TCommType : int {
    ctNone, ctComm1, ctComm2, ctComm3, ctComm4, ctComm5, ctComm6, ctComm7, ctComm8, ctUsb
};
enum TBaudType : int { bt1200, bt2400, bt4800, bt9600, bt19200, bt38400, btAuto };
enum TParityType : int { ptNone, ptEven, ptOdd };
enum TStopBitType : int { sb1_0, sb1_5, sb2_0 };

// One scan packet: theLength channel bytes, X channels first, valid only during
// the call; length 0 with no data is the no-data notice.
using TScanPacketEvent = std::function<void(TObject* theSender, int theLength, const uint8_t* theRawData)>;

}  // namespace tavrel
