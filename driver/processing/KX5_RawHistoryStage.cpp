/*
 * Keeps the length, warm-up and byte scaling that raw-byte stages build on; a false from
 * BeginInput means there is nothing to compute.
 */
#include "driver/processing/KX5_RawHistoryStage.h"

#include <algorithm>

namespace tavrel {

void TKX5_RawHistoryStage::SetLength(int value)
{
    const int n = std::clamp(value, kMinLength, kChannels);
    if (n == length_) return;
    length_ = n;
    Reset(this);
}

void TKX5_RawHistoryStage::Reset(TObject*)
{
    // A pending warm-up is left alone, so a reset cannot cut the longer starting one down to 2.
    if (warmUp_ == 0) warmUp_ = kWarmUpAfterReset;
    if (OnOutput) OnOutput(this, 0, nullptr);
}

bool TKX5_RawHistoryStage::BeginInput(int theLength, const uint8_t* theRawData)
{
    if (theLength <= 0) {
        Reset(this);
        return false;
    }
    SetLength(theLength);
    return theRawData != nullptr;
}

int TKX5_RawHistoryStage::ByteValue(const uint8_t* bytes, int given, int j) const
{
    const int b = j < given ? bytes[j] : 0;
    return (adjustOne_ && b == 1) ? 1 : 2 * b;
}

}  // namespace tavrel
