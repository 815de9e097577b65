#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Spreads each channel into its neighbours: out[i] = (left + right) * Spread +
// v[i], with the missing neighbour at either end taken as the mean of the end
// channel and its neighbour. Not renormalised.
class TKX5_Spread final : public TKX5_ProfileStage {
public:
    TKX5_Spread() : TKX5_ProfileStage(3) {}

    float GetSpread() const { return spread_; }
    void SetSpread(float value);  // clamped to 0..1; not-a-number becomes 0

protected:
    void Compute(int n, const float* v, float* out) override;

private:
    float spread_ = 0.2f;
};

}  // namespace tavrel
