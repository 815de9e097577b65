#pragma once

#include "driver/processing/KX5_ProfileStage.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>

namespace tavrel {

// The fork of the chain: each packet's X channel bytes go to OnRawX, its Y
// channel bytes to OnRawY, then the whole packet to OnRaw. The halves are
// pointers into the packet received, valid only during the calls. A packet of
// length 0 resets the whole chain.
class TKX5_PacketSplitter final : public TObject {
public:
    TKX5_PacketSplitter();

    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);
    void Reset(TObject* Sender);

    int GetFixedA() const { return fixedA_; }
    void SetFixedA(int value);  // clamped to 0..64
    void DoFixedAChange(TObject* Sender);

    TRawEvent OnRawX;
    TRawEvent OnRawY;
    TRawEvent OnRaw;

private:
    static void Fire(const TRawEvent& event, TObject* self, int n, const uint8_t* data);

    int fixedA_ = 0;
    TShareVarPoly poly_;
    TShareVarBase* varFixedA_ = nullptr;
};

}  // namespace tavrel
