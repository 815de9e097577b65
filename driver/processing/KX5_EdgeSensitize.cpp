/*
 * Centres the values on their mean before scaling them, so a flat profile gives 0 whatever the
 * gains are.
 */
#include "driver/processing/KX5_EdgeSensitize.h"

namespace tavrel {

TKX5_EdgeSensitize::TKX5_EdgeSensitize() : TKX5_ProfileStage(3)
{
    static constexpr float kGains[8] = {1.5f, 1.2f, 1.1f, 1.0f, 1.0f, 1.1f, 1.2f, 1.5f};
    for (int i = 0; i < 8; ++i) {
        // Later gains keep their initial 0, though their channels still count in the mean.
        gain_[i] = kGains[i];
    }
}

void TKX5_EdgeSensitize::Compute(int n, const float* v, float* out)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum = sum + v[i];
    }
    const float mean = sum / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float centred = v[i] - mean;
        out[i] = centred * gain_[i];
    }
}

}  // namespace tavrel
