/*
 * Fits a straight line to a profile and leaves what deviates from it. Compute drives the steps:
 * BestFitLine sums over the indices written to x_, LineArray evaluates the line into line_, and
 * SubtractArrays writes the result. Both buffers are overwritten on every call, so one object
 * handles one profile at a time.
 */
#include "driver/processing/KX5_Deslope.h"

namespace tavrel {

void TKX5_Deslope::FillSequence(int n, float* x)
{
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
    }
}

float TKX5_Deslope::SigmaX(int n, const float* x)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum = sum + x[i];
    }
    return sum;
}

float TKX5_Deslope::SigmaXxY(int n, const float* x, const float* y)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float product = x[i] * y[i];
        sum = sum + product;
    }
    return sum;
}

void TKX5_Deslope::LineArray(int n, float slope, float intercept, float* line)
{
    for (int i = 0; i < n; ++i) {
        const float rise = slope * static_cast<float>(i);
        line[i] = intercept + rise;
    }
}

void TKX5_Deslope::SubtractArrays(int n, const float* y, const float* line, float* out)
{
    for (int i = 0; i < n; ++i) {
        out[i] = y[i] - line[i];
    }
}

void TKX5_Deslope::CopyArray(int n, const float* a, float* out)
{
    for (int i = 0; i < n; ++i) {
        out[i] = a[i];
    }
}

void TKX5_Deslope::BestFitLine(int n, const float* y, float& slope, float& intercept)
{
    FillSequence(n, x_);
    const float count = static_cast<float>(n);
    const float sx = SigmaX(n, x_);
    const float sy = SigmaX(n, y);
    const float sxy = SigmaXxY(n, x_, y);
    const float sxx = SigmaXxY(n, x_, x_);
    // (Sxy - Sx*Sy/n) / (Sxx - Sx*Sx/n), each product and quotient rounded
    // in turn, left to right.
    const float sxsy = sx * sy;
    const float sxsyN = sxsy / count;
    const float numerator = sxy - sxsyN;
    const float sxsx = sx * sx;
    const float sxsxN = sxsx / count;
    // For n = 4 this is 14 - 36 / 4 = 5. It is 0 for n = 1, so the fit needs at least two points.
    const float denominator = sxx - sxsxN;
    slope = numerator / denominator;
    const float meanX = sx / count;
    const float meanY = sy / count;
    const float slopeMeanX = slope * meanX;
    // The line passes through the mean point: y = 1, 3, 5 has slope 2 and means 1 and 3, so the
    // intercept is 1.
    intercept = meanY - slopeMeanX;
}

void TKX5_Deslope::Compute(int n, const float* v, float* out)
{
    float slope = 0.0f;
    float intercept = 0.0f;
    BestFitLine(n, v, slope, intercept);
    LineArray(n, slope, intercept, line_);
    // The fit has finished reading v by now, so out may be the same array.
    SubtractArrays(n, v, line_, out);
}

}  // namespace tavrel
