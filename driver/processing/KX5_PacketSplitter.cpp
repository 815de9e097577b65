/*
 * Cuts each raw packet into two runs of bytes and fires them synchronously. The cut follows
 * fixedA_, which is kept in step with a shared variable: the setter writes it there and the change
 * handler reads it back, both clamping.
 */
#include "driver/processing/KX5_PacketSplitter.h"

#include <algorithm>

namespace tavrel {

TKX5_PacketSplitter::TKX5_PacketSplitter()
{
    varFixedA_ = poly_.AddItem("Split", "FixedA", "Int", 1,
                               [this](TObject* s) { DoFixedAChange(s); }, nullptr, true);
    varFixedA_->SetValueIntX(fixedA_);
}

void TKX5_PacketSplitter::SetFixedA(int value)
{
    fixedA_ = std::clamp(value, 0, 64);
    varFixedA_->SetValueInt(fixedA_);
}

void TKX5_PacketSplitter::DoFixedAChange(TObject* /*Sender*/)
{
    fixedA_ = std::clamp(static_cast<int>(varFixedA_->ValueInt()), 0, 64);
}

void TKX5_PacketSplitter::Fire(const TRawEvent& event, TObject* self, int n, const uint8_t* data)
{
    // Calling an empty std::function would throw, so unassigned events are skipped.
    if (event) {
        event(self, n, data);
    }
}

void TKX5_PacketSplitter::Reset(TObject* /*Sender*/)
{
    Fire(OnRawX, this, 0, nullptr);
    Fire(OnRawY, this, 0, nullptr);
    Fire(OnRaw, this, 0, nullptr);
}

void TKX5_PacketSplitter::Input(TObject* /*theSender*/, int theLength, const uint8_t* theRawData)
{
    // Tested before the null check, since a reset carries no data and would otherwise be dropped.
    if (theLength == 0) {
        Reset(this);
        return;
    }
    if (theRawData == nullptr || theLength < 2) {
        return;
    }
    // FixedA applies only when it leaves both axes at least 4 channels; else
    // the packet is halved, the odd channel going to Y.
    const int lengthX = (fixedA_ >= 4 && theLength - fixedA_ >= 4) ? fixedA_ : theLength / 2;
    // With 11 bytes and FixedA 8 only 3 would remain for Y, so X gets 5 and Y the 6 from offset 5.
    Fire(OnRawX, this, lengthX, theRawData);
    Fire(OnRawY, this, theLength - lengthX, theRawData + lengthX);
    Fire(OnRaw, this, theLength, theRawData);
}

}  // namespace tavrel
