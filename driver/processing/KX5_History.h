#pragma once

#include "driver/processing/KX5_ProfileStage.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>

namespace tavrel {

// A first stage of an axis, in place of the baseline history for a host that
// wants one: per channel the raw byte above a learnt base, where a byte b is
// the value 2b (1 for a byte of 1 with AdjustOne), so a wrap of the byte shows
// as a wrap modulo 512. Each channel keeps a slow and a fast average of its
// difference. A fast average below SmallNegThreshold re-learns that channel's
// base; two such channels in one packet, or a slow average below
// LargeNegThreshold, re-learn every base over the next packets and fire
// OnReset. Publishes History<Channel>/NegativeThreshold (a setting) and
// History<Channel>/NegativeValue (the smallest difference of the last
// profile). Main thread only; nothing is allocated per packet.
class TKX5_History final : public TObject {
public:
    static constexpr int kChannels = 64;
    static constexpr int kMinLength = 4;
    static constexpr int kWarmUpAtStart = 10;
    static constexpr int kWarmUpAfterReset = 2;

    TKX5_History();

    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);
    void Reset(TObject* Sender);

    int GetChannel() const { return channel_; }
    void SetChannel(int value);  // renames the section; only before sharing starts
    int GetLength() const { return length_; }
    void SetLength(int value);   // 4..64; a change resets
    bool GetAdjustOne() const { return adjustOne_; }
    void SetAdjustOne(bool value) { adjustOne_ = value; }
    float GetSmallNegThreshold() const { return smallNegThreshold_; }
    void SetSmallNegThreshold(float value) { smallNegThreshold_ = value; }
    float GetLargeNegThreshold() const { return largeNegThreshold_; }
    void SetLargeNegThreshold(float value);  // -100..-10, NaN gives -100

    void DoZero();
    // (a - b) modulo 512 as -112..399.
    static int Diff(int a, int b);

    // Per channel state, for tests and diagnostics.
    int Base(int channel) const { return base_[channel]; }
    float Slow(int channel) const { return slow_[channel]; }
    float Fast(int channel) const { return fast_[channel]; }
    int WarmUp() const { return warmUp_; }
    const float* GetData() const { return difference_; }

    TProfileEvent OnOutput;  // theSender is the stage
    TNotifyEvent OnReset;

    void DoHistoryNegativeThresholdChange(TObject* Sender);

private:
    int channel_ = 0;
    int length_ = 0;
    bool adjustOne_ = true;
    float smallNegThreshold_ = -10.0f;
    float largeNegThreshold_ = -30.0f;
    int warmUp_ = kWarmUpAtStart;

    int present_[kChannels] = {};
    int base_[kChannels] = {};
    float difference_[kChannels] = {};
    float slow_[kChannels] = {};
    float fast_[kChannels] = {};

    TShareVarPoly poly_;
    TShareVarBase* varNegativeThreshold_ = nullptr;
    TShareVarBase* varNegativeValue_ = nullptr;
};

}  // namespace tavrel
