#pragma once

#include "driver/processing/KX5_RawHistoryStage.h"

#include <cstdint>

namespace tavrel {

// A first stage of an axis, in place of the baseline history for a host that
// wants one: compares each packet with the reference taken from the first
// packets after a reset and unwraps the differences across neighbouring
// channels, twice. Passes on the once-unwrapped profile. The reference moves only through the warm-up and
// the host operations DoFeedback, HistoryUpdate and AdaptToNegativeValues,
// which Input never calls. All values are floats; no shared variables.
class TKX5_HistoryA final : public TKX5_RawHistoryStage {
public:
    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);

    int GetChannel() const { return channel_; }
    void SetChannel(int value) { channel_ = value; }
    // Kept for hosts that set them; no computation uses them.
    float GetSmallNegThreshold() const { return smallNegThreshold_; }
    void SetSmallNegThreshold(float value) { smallNegThreshold_ = value; }
    float GetLargeNegThreshold() const { return largeNegThreshold_; }
    void SetLargeNegThreshold(float value) { largeNegThreshold_ = value; }

    // Host operations on the reference. Each takes Length values.
    void OldUpdate(int j, float x);
    void DoFeedback(TObject* Sender, int theLength, const float* theRawData);
    void HistoryUpdate(const float* v);
    void AdaptToNegativeValues(const float* v);
    // out[j]: the larger step to either neighbour; true when one is over 300.
    bool FindUnrealisticDiff(const float* v, float* out) const;
    static float AbsMax(float a, float b);

    const float* GetDiff() const { return diff_; }
    const float* GetExtDiff() const { return ext_; }
    const float* GetExtExtDiff() const { return extext_; }
    float Old(int j) const { return old_[j]; }

    // (a - b) modulo 512 as -212..299, and as -256..255.
    static float AsymDiff(float a, float b);
    static float SymDiff(float a, float b);

    // The steps of Input. CalcExtDiff is true when the mean magnitude of its
    // steps exceeds 150.
    void CopyToNew(const uint8_t* bytes, int given);
    void WarmUpStep();
    void CalcDiffNewToOld();
    bool CalcExtDiff(const float* in, float* out) const;

    // OnReset is never fired.

private:
    int channel_ = 0;
    float smallNegThreshold_ = 0.0f;
    float largeNegThreshold_ = 0.0f;

    float new_[kChannels] = {};
    float old_[kChannels] = {};
    float diff_[kChannels] = {};
    float ext_[kChannels] = {};
    float extext_[kChannels] = {};
};

}  // namespace tavrel
