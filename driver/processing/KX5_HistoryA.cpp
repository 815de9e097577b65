/*
 * Measures packets against a floating reference on a circle of 512 and rebuilds a continuous
 * profile from the steps between neighbours. Input runs a fixed chain in which each step reads
 * what the previous one wrote: new_, the warm-up copy into old_, diff_, ext_, extext_. The host
 * operations shift old_ between packets and so show up in the next packet's differences.
 */
#include "driver/processing/KX5_HistoryA.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

constexpr float kWrap = 512.0f;
constexpr float kAsymSplit = 300.0f;
constexpr float kSymSplit = 256.0f;
constexpr float kUnrealisticStep = 300.0f;
constexpr float kRoughMeanStep = 150.0f;
constexpr float kFeedbackRate = 0.001f;
constexpr float kFloorRate = 0.01f;
constexpr float kRiseRate = 0.0001f;
constexpr float kFallRate = 0.1f;
constexpr float kNegativeRate = 0.01f;

// x brought into 0..512 by one step of 512, as the reference values need.
float WrapOnce(float x)
{
    if (x < 0.0f) return x + kWrap;
    if (x >= kWrap) return x - kWrap;
    return x;
}

}  // namespace

void TKX5_HistoryA::OldUpdate(int j, float x)
{
    float v = old_[j] + x;
    // A sum of exactly 512 stays 512, which does no harm: a new value of 100 less 512 wraps to
    // 100, the same as less 0.
    if (v > kWrap) v = v - kWrap;
    if (v < 0.0f) v = v + kWrap;
    old_[j] = v;
}

void TKX5_HistoryA::DoFeedback(TObject*, int theLength, const float* theRawData)
{
    if (theLength < 2 || theRawData == nullptr || theLength != length_) return;
    for (int j = 0; j < length_; ++j) OldUpdate(j, theRawData[j] * kFeedbackRate);
}

void TKX5_HistoryA::HistoryUpdate(const float* v)
{
    if (length_ < kMinLength) return;  // no length yet: nothing to take the smallest of
    const float m = *std::min_element(v, v + length_);
    // The first pass moves all references together by the smallest value, the second moves each by
    // its own, quickly down and slowly up. If the smallest is -20, its channel moves by -0.2 and
    // then by -2.
    for (int j = 0; j < length_; ++j) OldUpdate(j, m * kFloorRate);
    for (int j = 0; j < length_; ++j) OldUpdate(j, v[j] >= 0.0f ? v[j] * kRiseRate : v[j] * kFallRate);
}

void TKX5_HistoryA::AdaptToNegativeValues(const float* v)
{
    for (int j = 0; j < length_; ++j) {
        if (v[j] < 0.0f) OldUpdate(j, v[j] * kNegativeRate);
    }
}

float TKX5_HistoryA::AbsMax(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

bool TKX5_HistoryA::FindUnrealisticDiff(const float* v, float* out) const
{
    bool found = false;
    for (int j = 0; j < length_; ++j) {
        // A missing neighbour counts as a step of 0, so an end channel is judged by its one
        // neighbour.
        const float left = j > 0 ? v[j] - v[j - 1] : 0.0f;
        const float right = j + 1 < length_ ? v[j] - v[j + 1] : 0.0f;
        out[j] = AbsMax(left, right);
        found = found || out[j] > kUnrealisticStep;
    }
    return found;
}

float TKX5_HistoryA::AsymDiff(float a, float b)
{
    const float x = WrapOnce(a - b);
    // The later split leaves more room for positive values: 280 stays 280 here, while SymDiff
    // returns -232.
    return x < kAsymSplit ? x : x - kWrap;
}

float TKX5_HistoryA::SymDiff(float a, float b)
{
    const float x = WrapOnce(a - b);
    return x < kSymSplit ? x : x - kWrap;
}

void TKX5_HistoryA::CopyToNew(const uint8_t* bytes, int given)
{
    for (int j = 0; j < length_; ++j) new_[j] = static_cast<float>(ByteValue(bytes, given, j));
}

void TKX5_HistoryA::WarmUpStep()
{
    if (warmUp_ <= 0) return;
    --warmUp_;
    // Copies every slot, not only the first length_. The last warm-up packet is the one that
    // remains as the reference.
    for (int j = 0; j < kChannels; ++j) {
        old_[j] = new_[j];
        diff_[j] = 0.0f;
    }
}

void TKX5_HistoryA::CalcDiffNewToOld()
{
    for (int j = 0; j < length_; ++j) diff_[j] = AsymDiff(new_[j], old_[j]);
}

bool TKX5_HistoryA::CalcExtDiff(const float* in, float* out) const
{
    if (length_ < kMinLength) return false;  // no length yet
    out[0] = in[0];
    float total = 0.0f;
    for (int j = 1; j < length_; ++j) {
        const float step = SymDiff(in[j], in[j - 1]);
        // Takes the short way round the circle, so a wrap between neighbours disappears: 290, -210
        // has a step of 12 and becomes 290, 302. The arrays must differ, because in[j - 1] is read
        // after out[j - 1] was written.
        out[j] = out[j - 1] + step;
        total = total + std::fabs(step);
    }
    return total / static_cast<float>(length_ - 1) > kRoughMeanStep;
}

void TKX5_HistoryA::Input(TObject*, int theLength, const uint8_t* theRawData)
{
    if (!BeginInput(theLength, theRawData)) return;
    CopyToNew(theRawData, std::min(theLength, length_));
    WarmUpStep();
    CalcDiffNewToOld();
    CalcExtDiff(diff_, ext_);
    CalcExtDiff(ext_, extext_);
    if (OnOutput) OnOutput(this, length_, ext_);
}

}  // namespace tavrel
