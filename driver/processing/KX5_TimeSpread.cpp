/*
 * Averages each channel over the newest history_ frames of a ring, storing the incoming profile
 * first so that it counts.
 */
#include "driver/processing/KX5_TimeSpread.h"

#include <algorithm>

namespace tavrel {

void TKX5_TimeSpread::SetHistory(int value)
{
    history_ = std::clamp(value, 1, kFrames);
}

void TKX5_TimeSpread::Compute(int n, const float* v, float* out)
{
    std::copy(v, v + n, frames_[ringIndex_]);
    std::fill(out, out + n, 0.0f);
    int k = ringIndex_;
    for (int h = 0; h < history_; ++h) {
        for (int j = 0; j < n; ++j) {
            out[j] = out[j] + frames_[k][j];
        }
        // Steps back in time: from ringIndex_ 1 with history_ 3, slots 1, 0 and 9 are summed.
        k = (k == 0) ? kFrames - 1 : k - 1;
    }
    ringIndex_ = (ringIndex_ == kFrames - 1) ? 0 : ringIndex_ + 1;
    const float count = static_cast<float>(history_);
    for (int j = 0; j < n; ++j) {
        out[j] = out[j] / count;
    }
}

}  // namespace tavrel
