#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Rescales the profile to a 0..100 scale and reports the scale it found as
// Score. Mode 1: 100 x the z-score; 2: the range onto 0..100; 3: the peak
// over the mean of the channels three either side of it, within those seven
// channels; 4: the whole profile from its minimum, given a peak as in mode 3.
// Every call first clears Score and the whole buffer, so a mode that finds no
// scale passes on zeros.
class TKX5_Normalise final : public TKX5_ProfileStage {
public:
    TKX5_Normalise() : TKX5_ProfileStage(3) {}

    int GetMode() const { return mode_; }
    void SetMode(int value);  // clamped to 1..4
    float GetScore() const { return score_; }

    void DoNormalise1(int n, const float* v, float* out);
    void DoNormalise2(int n, const float* v, float* out);
    void DoNormalise3(int n, const float* v, float* out);
    void DoNormalise4(int n, const float* v, float* out);

protected:
    void BeforeInput() override;
    void Compute(int n, const float* v, float* out) override;

private:
    // Mode 3 and 4's peak: the first index of the largest value.
    static int FindPeak(int n, const float* v);
    // The mean of v[peak - 3] and v[peak + 3] that lie inside; false when neither does.
    static bool FindBase(int n, const float* v, int peak, float& base);

    int mode_ = 3;
    float score_ = 0.0f;
};

}  // namespace tavrel
