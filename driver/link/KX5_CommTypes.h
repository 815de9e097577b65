#pragma once

namespace tavrel {

// The sensor port; travels as an Int shared variable, so the values are fixed.
enum TCommType {
    ctNone,
    ctComm1,
    ctComm2,
    ctComm3,
    ctComm4,
    ctComm5,
    ctComm6,
    ctComm7,
    ctComm8,
    ctUsb
};

}  // namespace tavrel
