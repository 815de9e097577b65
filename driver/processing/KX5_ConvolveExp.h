#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Correlates the profile with the bell kernel 1, 3, 6, 3, 1, made zero-mean
// and unit-variance over the taps that fall inside the profile, so a
// touch-shaped bump stands out and offsets and broad slopes drop out. The
// weight matrix is rebuilt only when the length changes.
class TKX5_ConvolveExp final : public TKX5_ProfileStage {
public:
    TKX5_ConvolveExp() : TKX5_ProfileStage(3) {}

    void ConvolveInit(int n);
    float ConvolveStep(int n, int i, const float* v) const;
    void Convolve(int n, const float* v, float* out);

    // For tests: the weight of column j in row i, and the length built for.
    float Weight(int i, int j) const { return matrix_[i][j]; }
    int BuiltLength() const { return builtLength_; }

protected:
    void Compute(int n, const float* v, float* out) override { Convolve(n, v, out); }

private:
    static constexpr float kKernel[5] = {1.0f, 3.0f, 6.0f, 3.0f, 1.0f};
    static constexpr int kCentre = 2;
    static constexpr int kLastTap = 4;

    float matrix_[kProfileBufferLength][kProfileBufferLength] = {};
    int builtLength_ = 0;
};

}  // namespace tavrel
