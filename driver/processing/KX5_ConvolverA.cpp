#include "driver/processing/KX5_ConvolverA.h"

#include <cmath>

namespace tavrel {

namespace {
constexpr float kMinTotal = 0.001f;  // a profile summing to less has no centroid
}

void TKX5_ConvolverA::Reset(TObject*)
{
    mag_ = 0.0f;
    angle_ = 0.0f;
}

void TKX5_ConvolverA::Input(TObject*, int theLength, const float* theRawData)
{
    // One channel is its own centre: its weight would divide by zero.
    if (theLength < 2 || theRawData == nullptr) {
        Reset(this);
        return;
    }
    const float c = static_cast<float>(theLength - 1) * 0.5f;
    float total = 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < theLength; ++i) {
        const float w = (static_cast<float>(i) - c) / c;
        total = total + theRawData[i];
        const float weighted = theRawData[i] * w;
        sum = sum + weighted;
    }
    mag_ = total / static_cast<float>(theLength);
    angle_ = std::fabs(total) > kMinTotal ? sum / total : 0.0f;
}

}  // namespace tavrel
