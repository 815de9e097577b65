#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Moving average over the last History profiles, the present one included.
// The frame ring is zero at construction and never cleared, so after a reset or
// a change of channel count the next History - 1 outputs still average older
// frames.
class TKX5_TimeSpread final : public TKX5_ProfileStage {
public:
    static constexpr int kFrames = 10;

    TKX5_TimeSpread() : TKX5_ProfileStage(1) {}

    int GetHistory() const { return history_; }
    void SetHistory(int value);  // clamped to 1..10

protected:
    void Compute(int n, const float* v, float* out) override;

private:
    float frames_[kFrames][kProfileBufferLength] = {};
    int ringIndex_ = 0;
    int history_ = 1;
};

}  // namespace tavrel
