/*
 * Adds to each channel the share spread_ of its two neighbours' sum.
 */
#include "driver/processing/KX5_Spread.h"

namespace tavrel {

void TKX5_Spread::SetSpread(float value)
{
    spread_ = processing::LimitFloat(value, 0.0f, 1.0f);
}

void TKX5_Spread::Compute(int n, const float* v, float* out)
{
    for (int i = 0; i < n; ++i) {
        float left;
        if (i == 0) {
            const float sum = v[0] + v[1];
            // The minimum length of 3 guarantees v[1]. For 10, 20, 30 and a spread of 0.2, left is
            // 15 and out[0] is 35 * 0.2 + 10 = 17.
            left = sum * 0.5f;
        } else {
            left = v[i - 1];
        }
        float right;
        if (i == n - 1) {
            const float sum = v[n - 1] + v[n - 2];
            right = sum * 0.5f;
        } else {
            right = v[i + 1];
        }
        const float sides = left + right;
        const float spread = sides * spread_;
        out[i] = spread + v[i];
    }
}

}  // namespace tavrel
