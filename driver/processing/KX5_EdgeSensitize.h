#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Removes the profile's mean and weights each channel by a fixed gain; the
// gains favour the ends of the first eight channels and are 0 beyond them.
class TKX5_EdgeSensitize final : public TKX5_ProfileStage {
public:
    TKX5_EdgeSensitize();

    float Gain(int i) const { return gain_[i]; }

protected:
    void Compute(int n, const float* v, float* out) override;

private:
    float gain_[kProfileBufferLength] = {};
};

}  // namespace tavrel
