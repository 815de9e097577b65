#pragma once

#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

// Removes the least-squares straight line through the points (i, y[i]).
class TKX5_Deslope final : public TKX5_ProfileStage {
public:
    TKX5_Deslope() : TKX5_ProfileStage(3) {}

    // The helpers of the fit, each on n values.
    static void FillSequence(int n, float* x);
    static float SigmaX(int n, const float* x);
    static float SigmaXxY(int n, const float* x, const float* y);
    static void LineArray(int n, float slope, float intercept, float* line);
    static void SubtractArrays(int n, const float* y, const float* line, float* out);
    static void CopyArray(int n, const float* a, float* out);
    void BestFitLine(int n, const float* y, float& slope, float& intercept);

protected:
    void Compute(int n, const float* v, float* out) override;

private:
    float x_[kProfileBufferLength] = {};
    float line_[kProfileBufferLength] = {};
};

}  // namespace tavrel
