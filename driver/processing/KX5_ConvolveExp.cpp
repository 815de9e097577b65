#include "driver/processing/KX5_ConvolveExp.h"

#include <cmath>

namespace tavrel {

void TKX5_ConvolveExp::ConvolveInit(int n)
{
    if (n == builtLength_) {
        return;
    }
    builtLength_ = n;
    for (int i = 0; i < n; ++i) {
        float* row = matrix_[i];
        for (int j = 0; j < n; ++j) {
            row[j] = 0.0f;
        }
        float sum = 0.0f;
        int count = 0;
        for (int j = 0; j < n; ++j) {
            const int t = kCentre + j - i;
            if (t >= 0 && t <= kLastTap) {
                sum = sum + kKernel[t];
                ++count;
            }
        }
        const float taps = static_cast<float>(count);
        const float mean = sum / taps;
        float squares = 0.0f;
        for (int j = 0; j < n; ++j) {
            const int t = kCentre + j - i;
            if (t >= 0 && t <= kLastTap) {
                const float diff = kKernel[t] - mean;
                const float square = diff * diff;
                squares = squares + square;
            }
        }
        const float variance = squares / taps;
        const float deviation = static_cast<float>(std::sqrt(static_cast<double>(variance)));
        for (int j = 0; j < n; ++j) {
            const int t = kCentre + j - i;
            if (t >= 0 && t <= kLastTap) {
                const float diff = kKernel[t] - mean;
                row[j] = diff / deviation;
            }
        }
    }
}

float TKX5_ConvolveExp::ConvolveStep(int n, int i, const float* v) const
{
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float product = v[j] * matrix_[i][j];
        sum = sum + product;
    }
    return sum;
}

void TKX5_ConvolveExp::Convolve(int n, const float* v, float* out)
{
    ConvolveInit(n);
    for (int i = 0; i < n; ++i) {
        out[i] = ConvolveStep(n, i, v);
    }
}

}  // namespace tavrel
