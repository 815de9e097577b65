#pragma once

#include "driver/processing/KX5_RawHistoryStage.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>

namespace tavrel {

// A first stage of an axis, in place of the baseline history for a host that
// wants one: per channel the value of the raw byte above a learnt base. Each
// channel keeps a slow and a fast average of its difference. A fast average below SmallNegThreshold re-learns that channel's
// base; two such channels in one packet, or a slow average below
// LargeNegThreshold, re-learn every base over the next packets and fire
// OnReset. Publishes History<Channel>/NegativeThreshold (a setting) and
// History<Channel>/NegativeValue (the smallest difference of the last
// profile). Main thread only; nothing is allocated per packet.
class TKX5_History final : public TKX5_RawHistoryStage {
public:
    TKX5_History();

    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);

    int GetChannel() const { return channel_; }
    void SetChannel(int value);  // renames the section; only before sharing starts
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
    const float* GetData() const { return difference_; }

    void DoHistoryNegativeThresholdChange(TObject* Sender);

private:
    int channel_ = 0;
    float smallNegThreshold_ = -10.0f;
    float largeNegThreshold_ = -30.0f;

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
