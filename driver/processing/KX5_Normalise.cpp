/*
 * Rescales one axis profile by a scale measured from that same profile, in one of four ways. The
 * base stage's Input calls BeforeInput, which zeroes score_ and out_, and then, if the profile
 * qualifies, Compute, which picks the routine by mode_. Each routine measures first and returns
 * without writing when its scale is not above 0.01, so the zeros are what goes on. Modes 3 and 4
 * share FindPeak and FindBase.
 */
#include "driver/processing/KX5_Normalise.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

void TKX5_Normalise::SetMode(int value)
{
    mode_ = std::clamp(value, 1, 4);
}

void TKX5_Normalise::BeforeInput()
{
    score_ = 0.0f;
    std::fill(out_, out_ + kProfileBufferLength, 0.0f);
}

void TKX5_Normalise::Compute(int n, const float* v, float* out)
{
    switch (mode_) {
    case 1: DoNormalise1(n, v, out); break;
    case 2: DoNormalise2(n, v, out); break;
    case 4: DoNormalise4(n, v, out); break;
    // SetMode keeps mode_ within 1..4, so this is mode 3.
    default: DoNormalise3(n, v, out); break;
    }
}

void TKX5_Normalise::DoNormalise1(int n, const float* v, float* out)
{
    const float count = static_cast<float>(n);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum = sum + v[i];
    }
    const float mean = sum / count;
    float squares = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float diff = v[i] - mean;
        const float square = diff * diff;
        squares = squares + square;
    }
    const float variance = squares / count;
    const float deviation = static_cast<float>(std::sqrt(static_cast<double>(variance)));
    // Negated so that a NaN deviation, which fails every comparison, returns here too; "deviation
    // <= 0.01f" would let it through.
    if (!(std::fabs(deviation) > 0.01f)) {
        return;
    }
    score_ = deviation;
    // With mean 10 and deviation 2, a value of 13 gives 3 / 0.02 = 150.
    const float unit = 0.01f * deviation;
    for (int i = 0; i < n; ++i) {
        const float diff = v[i] - mean;
        out[i] = diff / unit;
    }
}

void TKX5_Normalise::DoNormalise2(int n, const float* v, float* out)
{
    float lo = v[0];
    float hi = v[0];
    for (int i = 1; i < n; ++i) {
        if (v[i] < lo) {
            lo = v[i];
        }
        if (v[i] > hi) {
            hi = v[i];
        }
    }
    const float range = hi - lo;
    if (!(std::fabs(range) > 0.01f)) {
        return;
    }
    score_ = range;
    const float factor = 100.0f / range;
    for (int i = 0; i < n; ++i) {
        const float diff = v[i] - lo;
        out[i] = diff * factor;
    }
}

int TKX5_Normalise::FindPeak(int n, const float* v)
{
    int peak = 0;
    float best = v[0] - 1.0f;
    for (int i = 0; i < n; ++i) {
        if (v[i] > best) {
            best = v[i];
            peak = i;
        }
    }
    return peak;
}

bool TKX5_Normalise::FindBase(int n, const float* v, int peak, float& base)
{
    float sum = 0.0f;
    int count = 0;
    // A peak near one end uses the other side alone: with n = 10 and peak 1 the base is v[4]. With
    // n = 5 and peak 2 neither side exists, and the caller leaves its output zero.
    if (peak - 3 >= 0) {
        sum = sum + v[peak - 3];
        ++count;
    }
    if (peak + 3 <= n - 1) {
        sum = sum + v[peak + 3];
        ++count;
    }
    if (count == 0) {
        return false;
    }
    base = sum / static_cast<float>(count);
    return true;
}

void TKX5_Normalise::DoNormalise3(int n, const float* v, float* out)
{
    const int peak = FindPeak(n, v);
    float base = 0.0f;
    if (!FindBase(n, v, peak, base)) {
        return;
    }
    const float height = v[peak] - base;
    if (!(height > 0.01f)) {
        return;
    }
    score_ = height;
    const float factor = 100.0f / height;
    // Channels outside this window keep the zeros from BeforeInput; inside it, a channel below the
    // base comes out negative.
    const int first = std::max(peak - 3, 0);
    const int last = std::min(peak + 3, n - 1);
    for (int j = first; j <= last; ++j) {
        const float diff = v[j] - base;
        out[j] = diff * factor;
    }
}

void TKX5_Normalise::DoNormalise4(int n, const float* v, float* out)
{
    const int peak = FindPeak(n, v);
    float base = 0.0f;
    if (!FindBase(n, v, peak, base)) {
        return;
    }
    float lo = v[0];
    for (int i = 1; i < n; ++i) {
        if (v[i] < lo) {
            lo = v[i];
        }
    }
    const float height = v[peak] - base;
    const float range = v[peak] - lo;
    // The height only admits the peak and becomes the score, while the range does the scaling:
    // minimum 10, base 30 and peak 60 give a score of 30 and a factor of 2, so a channel at 30
    // becomes 40.
    if (!(height > 0.01f) || !(range > 0.01f)) {
        return;
    }
    score_ = height;
    const float factor = 100.0f / range;
    for (int i = 0; i < n; ++i) {
        const float diff = v[i] - lo;
        out[i] = diff * factor;
    }
}

}  // namespace tavrel
