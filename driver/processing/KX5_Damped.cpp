/*
 * Steadies a touch position by averaging samples that lie within the snap radius of each other.
 * Slot 0 holds the newest sample, slot 1 the one before it, and slots 2 and up the history of
 * accepted touches. Each active Input shifts the slots, settles slot 1 with its neighbours on both
 * sides known, and sends that out, so the output runs one sample behind. The two numeric helpers
 * at the end work on their arguments alone.
 */
#include "driver/processing/KX5_Damped.h"

#include "driver/processing/FloatRules.h"

#include <cmath>

namespace tavrel {

TKX5_Damped::TKX5_Damped()
{
    varSnapRadius_ = poly_.AddItem("Damped", "SnapRadius", "Float", 1,
                                   [this](TObject* sender) { DoSnapRadiusChange(sender); }, nullptr, true);
    varSnapRadius_->SetValueFloatX(snapRadius_);
}

TKX5_Damped::~TKX5_Damped()
{
    OnOutput = nullptr;
}

void TKX5_Damped::SetMaxLength(int n)
{
    if (n < kMinLength) n = kMinLength;
    if (n > kMaxLength) n = kMaxLength;
    maxLength_ = n;
}

void TKX5_Damped::SetSnapRadius(float r)
{
    // Stored before it is published, so a change notice raised by the write already compares
    // against the new radius.
    snapRadius_ = processing::LimitFloat(r, 0.001f, 0.5f);
    varSnapRadius_->SetValueFloat(snapRadius_);
}

void TKX5_Damped::DoSnapRadiusChange(TObject* /*Sender*/)
{
    // A NaN fails the test and is ignored; the echo of our own clamped write
    // differs by less than 0.001 and ends the exchange.
    const float v = varSnapRadius_->ValueFloat();
    const float diff = v - snapRadius_;
    if (std::fabs(diff) >= 0.001f) SetSnapRadius(v);
}

float TKX5_Damped::Distance(int a, int b) const
{
    const Slot& sa = slots_[static_cast<size_t>(a)];
    const Slot& sb = slots_[static_cast<size_t>(b)];
    const float dx = sa.X - sb.X;
    const float dy = sa.Y - sb.Y;
    const float dx2 = dx * dx;
    const float dy2 = dy * dy;
    const float sum = dx2 + dy2;
    return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

bool TKX5_Damped::InRange(int a, int b, int& n) const
{
    n = 0;
    // For b = 2 this counts the unbroken run of history slots near a, newest first, and stops at
    // the first one too far away; a NaN distance stops it too. Any other b is a single comparison
    // giving 0 or 1.
    if (b == 2) {
        for (int i = 2; i < maxLength_; ++i) {
            if (!(Distance(a, i) < snapRadius_)) break;
            ++n;
        }
    } else {
        n = Distance(a, b) < snapRadius_ ? 1 : 0;
    }
    return n > 0;
}

// Writes the mean to OutX and OutY only; X and Y stay as measured, so later distances and averages
// use raw positions. The n history slots start at index 2. With nothing to average, the output
// keeps the raw position it was created with.
void TKX5_Damped::AveWeight(int withNew, int withPrevious, int n)
{
    Slot& s1 = slots_[1];
    s1.Averaged = withPrevious > 0;
    float sumX = 0.0f;
    float sumY = 0.0f;
    int count = 0;
    if (withNew) {
        sumX = sumX + slots_[0].X;
        sumY = sumY + slots_[0].Y;
        ++count;
    }
    if (withPrevious) {
        sumX = sumX + s1.X;
        sumY = sumY + s1.Y;
        ++count;
    }
    for (int i = 2; i <= n + 1 && i < maxLength_; ++i) {
        sumX = sumX + slots_[static_cast<size_t>(i)].X;
        sumY = sumY + slots_[static_cast<size_t>(i)].Y;
        ++count;
    }
    if (count > 0) {
        const float fc = static_cast<float>(count);
        s1.OutX = sumX / fc;
        s1.OutY = sumY / fc;
    }
}

void TKX5_Damped::Input(TObject* /*Sender*/, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    Input(X, Y, MX, MY, MTT, MPT);
}

void TKX5_Damped::Input(float X, float Y, float MX, float MY, float MTT, float MPT)
{
    // While inactive, samples pass through without delay and the slots stay untouched, so the old
    // history is still there on reactivation.
    if (!active_) {
        DoOutput(X, Y, MX, MY, MTT, MPT);
        return;
    }

    const bool pressed = MX > MPT && MY > MPT;
    const bool touched = (MX > MTT && MY > MTT) || pressed;

    // Only a firm, averaged touch feeds the history; otherwise slot 1 is
    // simply overwritten below.
    const float firm = 1.2f * MTT;
    const Slot& prev = slots_[1];
    if (prev.Touched && prev.Averaged && prev.MX > firm && prev.MY > firm) {
        // Runs from the top down so that each slot is copied before it is overwritten. It writes
        // index maxLength_, so the array needs one slot more than the longest length.
        for (int i = maxLength_; i >= 2; --i) slots_[static_cast<size_t>(i)] = slots_[static_cast<size_t>(i - 1)];
    }
    slots_[1] = slots_[0];
    slots_[0] = Slot{X, Y, MX, MY, X, Y, touched, touched};

    Slot& s1 = slots_[1];
    int p = 0;
    if (!s1.Touched) {
        // An untouched sample may still be drawn to the history, but it ends up with Averaged
        // false and so never enters it.
        InRange(1, 2, p);
        AveWeight(0, 0, p);
    } else if (!slots_[0].Touched) {
        if (InRange(1, 2, p)) {
            AveWeight(0, 1, p);
        } else {
            s1.Averaged = false;
        }
    } else {
        int unused = 0;
        int c = 0;
        const bool l = InRange(0, 1, unused);
        const bool q = InRange(1, 2, p);
        if (l) {
            AveWeight(1, 1, q ? p : 0);
        } else if (q) {
            AveWeight(0, 1, p);
        } else if (InRange(0, 2, c)) {
            // Slot 1 is a lone outlier between a new sample and a history that agree, so its own
            // position is left out. With radius 0.1, new X 0.50, slot 1 at 0.80 and history 0.51
            // and 0.49, the output is 0.50. Averaged becomes false, which keeps the outlier out of
            // the history.
            AveWeight(1, 0, c);
        } else {
            s1.Averaged = false;
        }
    }

    // Position and magnitudes belong to the previous sample, while the thresholds are those of the
    // current call.
    DoOutput(s1.OutX, s1.OutY, s1.MX, s1.MY, MTT, MPT);
}

void TKX5_Damped::FitLine(const float* v, int n, float& intercept, float& slope)
{
    slope = 0.0f;
    if (n <= 0 || v == nullptr) {
        intercept = 0.0f;
        return;
    }
    if (n == 1) {
        intercept = v[0];
        return;
    }
    float sx = 0.0f;
    float sy = 0.0f;
    float sxy = 0.0f;
    float sxx = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i);
        sx = sx + x;
        sy = sy + v[i];
        sxy = sxy + x * v[i];
        sxx = sxx + x * x;
    }
    const float fn = static_cast<float>(n);
    const float num = sxy - sx * sy / fn;
    const float den = sxx - sx * sx / fn;
    // Least squares over x = 0..n-1: the values 1, 3, 5 give num 4 and den 2, so slope 2 and
    // intercept 1. A single point would make den 0, hence its early return.
    slope = num / den;
    intercept = sy / fn - slope * sx / fn;
}

void TKX5_Damped::WeightedAverage(const float* v, const float* w, int n, float& mean, float& meanWeight)
{
    if (n <= 0 || v == nullptr || w == nullptr) {
        mean = 0.0f;
        meanWeight = 0.0f;
        return;
    }
    mean = v[0];
    meanWeight = w[0];
    if (n < 2) return;
    float sumVW = 0.0f;
    float sumW = 0.0f;
    for (int i = 0; i < n; ++i) {
        sumVW = sumVW + v[i] * w[i];
        sumW = sumW + w[i];
    }
    // When the weights nearly cancel, as with 1 and -1, the division is skipped and the first
    // value and its weight stand as the result.
    if (std::fabs(sumW) >= 0.01f) {
        mean = sumVW / sumW;
        meanWeight = sumW / static_cast<float>(n);
    }
}

}  // namespace tavrel
