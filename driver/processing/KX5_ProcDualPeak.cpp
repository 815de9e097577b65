#include "driver/processing/KX5_ProcDualPeak.h"

#include "contract/TuningCatalogue.h"

#include <cmath>
#include <numbers>

namespace tavrel {

using processing::LimitFloat;
using processing::TruncToInt;

TKX5_ProcDualPeak::TKX5_ProcDualPeak() : TKX5_ProfileStage(3)
{
    // The step and the running angle stay in single precision, so a_256 ends
    // slightly above 2 pi; the sine and the product with -0.3 are taken in
    // double and then stored.
    const float step = static_cast<float>(2.0 * std::numbers::pi / 256.0);
    float angle = 0.0f;
    for (int k = 0; k < kWiggleSize; ++k) {
        wiggle_[k] = static_cast<float>(-0.3 * std::sin(static_cast<double>(angle)));
        angle = angle + step;
    }

    varInner_ = AddShareVar(poly_, dewiggle_vars::Inner, [this](TObject* s) { DoDeWiggleInnerChange(s); });
    varOuter_ = AddShareVar(poly_, dewiggle_vars::Outer, [this](TObject* s) { DoDeWiggleOuterChange(s); });
    varAdvanced_ = AddShareVar(poly_, dewiggle_vars::Advanced, [this](TObject* s) { DoDeWiggleAdvancedChange(s); });
    varInner_->SetValueFloatX(deWiggleInner_);
    varOuter_->SetValueFloatX(deWiggleOuter_);
    varAdvanced_->SetValueBoolX(deWiggleAdvanced_);
}

void TKX5_ProcDualPeak::SetDeWiggleInner(float value)
{
    deWiggleInner_ = LimitFloat(value, 0.0f, 1.0f);
    varInner_->SetValueFloat(deWiggleInner_);
}

void TKX5_ProcDualPeak::SetDeWiggleOuter(float value)
{
    deWiggleOuter_ = LimitFloat(value, 0.0f, 1.0f);
    varOuter_->SetValueFloat(deWiggleOuter_);
}

void TKX5_ProcDualPeak::SetDeWiggleAdvanced(bool value)
{
    deWiggleAdvanced_ = value;
    varAdvanced_->SetValueBool(deWiggleAdvanced_);
}

void TKX5_ProcDualPeak::DoDeWiggleInnerChange(TObject* /*Sender*/)
{
    deWiggleInner_ = LimitFloat(varInner_->ValueFloat(), 0.0f, 1.0f);
}

void TKX5_ProcDualPeak::DoDeWiggleOuterChange(TObject* /*Sender*/)
{
    deWiggleOuter_ = LimitFloat(varOuter_->ValueFloat(), 0.0f, 1.0f);
}

void TKX5_ProcDualPeak::DoDeWiggleAdvancedChange(TObject* /*Sender*/)
{
    deWiggleAdvanced_ = varAdvanced_->ValueBool();
}

void TKX5_ProcDualPeak::BeforeInput()
{
    for (int k = 0; k < 2; ++k) {
        peakPos_[k] = -1;
        peakValue_[k] = 0.0f;
        peakValueCurve_[k] = 0.0f;
        peakAngle_[k] = 0.0f;
    }
}

void TKX5_ProcDualPeak::Compute(int n, const float* v, float* /*out*/)
{
    length_ = n;
    first_ = 0;
    last_ = n - 1;
    DoCopy(n, v);
    DoFindPeaks();
}

void TKX5_ProcDualPeak::DoCopy(int n, const float* v)
{
    for (int i = 0; i < n; ++i) {
        out_[i] = v[i];
    }
}

void TKX5_ProcDualPeak::DoZeroMin(int n, const float* v)
{
    if (v == nullptr || n <= 0) {
        return;
    }
    if (n > kProfileBufferLength) {
        n = kProfileBufferLength;
    }
    float lo = v[0];
    for (int i = 1; i < n; ++i) {
        if (v[i] < lo) {
            lo = v[i];
        }
    }
    for (int i = 0; i < n; ++i) {
        out_[i] = v[i] - lo;
    }
}

int TKX5_ProcDualPeak::FindPeak(int exclude) const
{
    const float* d = out_;
    int best = -1;
    float bestValue = 0.0f;
    for (int i = first_; i <= last_; ++i) {
        // The ends are mirrored: the missing neighbour is the inner one.
        const float left = (i == first_) ? d[i + 1] : d[i - 1];
        const float right = (i == last_) ? d[i - 1] : d[i + 1];
        // Two equal top values are one peak, at the lower channel (the fit puts
        // it half-way): a finger centred between two channels gives exactly
        // that, and a strict test alone would lose the finger for the scan.
        const bool pairTop = d[i] == right && i + 2 <= last_ && d[i + 1] > d[i + 2];
        // The other tests are all taken, without a branch: on a noisy profile
        // the outcome of each is a coin toss.
        const bool higher = (i != exclude) & (d[i] > left) & ((d[i] > right) | pairTop) & (d[i] > bestValue);
        bestValue = higher ? d[i] : bestValue;
        best = higher ? i : best;
    }
    return best;
}

void TKX5_ProcDualPeak::DoFindPeaks()
{
    peakPos_[0] = FindPeak(-1);
    peakPos_[1] = (peakPos_[0] >= 0) ? FindPeak(peakPos_[0]) : -1;
    for (int k = 0; k < 2; ++k) {
        float p = 0.0f;
        float value = 0.0f;
        float curvature = 0.0f;
        FitQuadratic(peakPos_[k], p, value, curvature);
        const float twoP = 2.0f * p;
        peakAngle_[k] = twoP - 1.0f;
        peakValue_[k] = value;
        const float product = value * curvature;
        const float negated = -product;
        peakValueCurve_[k] = negated * 0.01f;
    }
}

// The curvature floor: a magnitude below 0.0001 becomes +0.0001 when
// positive, else -0.0001 (so exactly flat gives -0.0001).
static float FloorCurvature(float k)
{
    if (std::fabs(k) < 0.0001f) {
        return (k > 0.0f) ? 0.0001f : -0.0001f;
    }
    return k;
}

void TKX5_ProcDualPeak::FitQuadraticOuter(float neighbour, float peak, float& curvature) const
{
    // The mirrored triple (neighbour, peak, neighbour): (a + c) * 0.5 - b.
    const float sum = neighbour + neighbour;
    const float mid = sum * 0.5f;
    curvature = FloorCurvature(mid - peak);
}

void TKX5_ProcDualPeak::FitQuadraticInner(int i, float& p, float& value, float& curvature) const
{
    const float a = out_[i - 1];
    const float b = out_[i];
    const float c = out_[i + 1];
    const float ac = a + c;
    const float half = ac * 0.5f;
    const float k = FloorCurvature(half - b);
    curvature = k;
    const float ca = c - a;
    const float s = ca * 0.5f;
    const float twoK = 2.0f * k;
    float g = -s / twoK;
    // value = k*g^2 + s*g + b, evaluated as ((k * (g * g)) + (s * g)) + b,
    // each product and sum rounded in that order.
    const float gg = g * g;
    const float kgg = k * gg;
    const float sg = s * g;
    const float parabola = kgg + sg;
    value = parabola + b;
    g = LimitFloat(g, -0.5f, 0.5f);
    const float shifted = g + 0.5f;
    const float scaled = shifted * 256.0f;
    const float rounded = scaled + 0.5f;
    const int idx = TruncToInt(rounded, 0, kWiggleSize - 1);
    const float correction = deWiggleInner_ * wiggle_[idx];
    g = g + correction;
    const float position = static_cast<float>(i) + g;
    p = LimitFloat(position / static_cast<float>(last_), -1.0f, 1.0f);
}

void TKX5_ProcDualPeak::FitQuadratic(int i, float& p, float& value, float& curvature) const
{
    p = 0.5f;
    value = 0.0f;
    curvature = 0.0f;
    if (i < first_ || i > last_ || i < 0) {
        return;
    }
    const float* d = out_;
    const float last = static_cast<float>(last_);
    if (i == first_) {
        if (d[0] < 0.0001f) {
            return;
        }
        FitQuadraticOuter(d[1], d[0], curvature);
        const float ratio = d[1] / d[0];
        const float half = ratio * 0.5f;
        p = half / last;
        value = d[0];
        return;
    }
    if (i == last_) {
        if (d[last_] < 0.0001f) {
            return;
        }
        FitQuadraticOuter(d[last_ - 1], d[last_], curvature);
        const float ratio = d[last_ - 1] / d[last_];
        const float half = ratio * 0.5f;
        const float pos = last - half;
        p = pos / last;
        value = d[last_];
        return;
    }
    FitQuadraticInner(i, p, value, curvature);
}

}  // namespace tavrel
