#include "driver/processing/KX5_ConvolveExp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    bool finite = true;
    for (int j = 0; j < n; ++j) {
        finite &= std::isfinite(v[j]);
    }
    if (!finite) {
        // 0 x inf is NaN: only the whole row gives the whole row's result.
        for (int i = 0; i < n; ++i) {
            out[i] = ConvolveStep(n, i, v);
        }
        return;
    }
    // A row's weights are 0 outside its five columns. With finite values the
    // products there are zeros, and adding a zero to a sum that started at +0
    // leaves its bits alone, so the columns of the kernel alone give the same
    // sum in the same order.
    auto row = [&](int i) {
        const float* weights = matrix_[i];
        const int last = std::min(n - 1, i + kLastTap - kCentre);
        float sum = 0.0f;
        for (int j = std::max(0, i - kCentre); j <= last; ++j) {
            const float product = v[j] * weights[j];
            sum = sum + product;
        }
        out[i] = sum;
    };
    // Rows with all five columns inside the profile, four at a time: each
    // lane is one row's own sum, in its own column order.
    using Four = float __attribute__((vector_size(16)));
    const int firstFull = kCentre;
    const int lastFull = n - 1 - (kLastTap - kCentre);
    int i = 0;
    for (; i < firstFull && i < n; ++i) {
        row(i);
    }
    for (; i + 3 <= lastFull; i += 4) {
        Four sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k <= kLastTap; ++k) {
            const int j = i - kCentre + k;  // row i's column; row i + r's is j + r
            Four values;
            std::memcpy(&values, v + j, sizeof values);
            const Four weights = {matrix_[i][j], matrix_[i + 1][j + 1], matrix_[i + 2][j + 2], matrix_[i + 3][j + 3]};
            const Four product = values * weights;
            sum = sum + product;
        }
        std::memcpy(out + i, &sum, sizeof sum);
    }
    for (; i < n; ++i) {
        row(i);
    }
}

}  // namespace tavrel
