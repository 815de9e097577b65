/*
 * Turns raw packets into differences from a base and corrects the base when those differences stay
 * negative. Input stores the packet, lets DoZero adopt it as the base while the warm-up count
 * runs, then updates the difference and both averages channel by channel. The averages decide
 * whether one channel is re-learnt or the warm-up starts over, and the variable and OnOutput get
 * the differences as they stand after that decision.
 */
#include "driver/processing/KX5_History.h"

#include <algorithm>
#include <string>

namespace tavrel {

namespace {

constexpr int kWrap = 512;        // a byte b counts as 2b, so values wrap at 512
constexpr int kDiffSplit = 400;   // a difference from here up is a negative one
constexpr int kMassRelearn = 2;   // channels re-learnt in one packet that reset all
constexpr float kSlowNew = 0.1f;
constexpr float kSlowOld = 0.9f;
constexpr float kFastNew = 0.5f;
constexpr float kFastOld = 0.5f;
constexpr float kLargeNegLowest = -100.0f;
constexpr float kLargeNegHighest = -10.0f;

std::string Section(int channel) { return "History" + std::to_string(channel); }

}  // namespace

TKX5_History::TKX5_History()
{
    varNegativeThreshold_ = poly_.AddItem(
        Section(channel_), "NegativeThreshold", "Float", 1,
        [this](TObject* s) { DoHistoryNegativeThresholdChange(s); }, nullptr, true);
    varNegativeValue_ = poly_.AddItem(Section(channel_), "NegativeValue", "Float", 1, nullptr, nullptr, false);
    varNegativeValue_->SetValueFloatX(0.0f);
    // Goes through the setter so that the variable gets the default too, which needs
    // varNegativeThreshold_ to exist already.
    SetLargeNegThreshold(-30.0f);
}

void TKX5_History::SetChannel(int value)
{
    if (value == channel_) return;
    channel_ = value;
    varNegativeThreshold_->SetSecName(Section(channel_));
    varNegativeValue_->SetSecName(Section(channel_));
}

void TKX5_History::SetLargeNegThreshold(float value)
{
    largeNegThreshold_ = processing::LimitFloat(value, kLargeNegLowest, kLargeNegHighest);
    varNegativeThreshold_->SetValueFloat(largeNegThreshold_);
}

void TKX5_History::DoHistoryNegativeThresholdChange(TObject*)
{
    // Taken clamped, not written back: the settings file keeps what was set.
    largeNegThreshold_ =
        processing::LimitFloat(varNegativeThreshold_->ValueFloat(), kLargeNegLowest, kLargeNegHighest);
}

void TKX5_History::DoZero()
{
    for (int j = 0; j < kChannels; ++j) {
        base_[j] = present_[j];
        difference_[j] = 0.0f;
        slow_[j] = 0.0f;
        fast_[j] = 0.0f;
    }
}

int TKX5_History::Diff(int a, int b)
{
    // Adding kWrap before the second remainder is needed because % keeps the sign in C++: 10 - 30
    // gives -20, then 492, which the split turns back into -20. A difference of 450 comes out as
    // -62.
    const int x = ((a - b) % kWrap + kWrap) % kWrap;
    return x < kDiffSplit ? x : x - kWrap;
}

void TKX5_History::Input(TObject*, int theLength, const uint8_t* theRawData)
{
    if (!BeginInput(theLength, theRawData)) return;
    const int given = std::min(theLength, length_);
    for (int j = 0; j < length_; ++j) present_[j] = ByteValue(theRawData, given, j);
    // The base becomes this very packet, so the differences computed below are 0 during warm-up.
    if (warmUp_ > 0) {
        --warmUp_;
        DoZero();
    }

    int count = 0;
    for (int j = 0; j < length_; ++j) {
        const float d = static_cast<float>(Diff(present_[j], base_[j]));
        difference_[j] = d;
        const float slowNew = kSlowNew * d;
        const float slowOld = kSlowOld * slow_[j];
        // From 0, a steady d takes the slow average to 0.1d and then 0.19d, and the fast one to
        // 0.5d and then 0.75d. A sudden -22 therefore gives a fast average of -11, already below
        // the default of -10.
        slow_[j] = slowNew + slowOld;
        const float fastNew = kFastNew * d;
        const float fastOld = kFastOld * fast_[j];
        fast_[j] = fastNew + fastOld;
        // Tested before the fast average, so a channel failing both tests resets the whole axis
        // instead of being re-learnt alone.
        if (slow_[j] < largeNegThreshold_) {
            count = 10;  // the later channels keep the previous packet's values
            break;
        }
        if (fast_[j] < smallNegThreshold_) {
            base_[j] = present_[j];
            difference_[j] = 0.0f;
            slow_[j] = 0.0f;
            fast_[j] = 0.0f;
            ++count;
        }
    }
    // A single re-learnt channel stops at 1 and stays local; the 10 set above is simply large
    // enough to pass.
    if (count >= kMassRelearn) {
        warmUp_ = kWarmUpAfterReset;
        if (OnReset) OnReset(this);
        // Runs after the handler and before the output, so the packet that causes a reset is
        // passed on as zeros.
        DoZero();
    }

    varNegativeValue_->SetValueFloat(*std::min_element(difference_, difference_ + length_));
    if (OnOutput) OnOutput(this, length_, difference_);
}

}  // namespace tavrel
