/*
 * Rebuilds the cosine kernel and the output buffer when a length changes, then computes each
 * output value as a direct sum over the taps. Input adopts the profile's length itself, so only
 * FLength has to be set beforehand. Handlers get a pointer into the reused output buffer.
 */
#include "driver/processing/KX5_Convolver.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace tavrel {

void TKX5_Convolver::SetIFLength(int i, int f)
{
    if (i < 0) i = 0;
    if (f < 0) f = 0;
    if (i == iLength_ && f == fLength_) return;
    // Widened before adding, because i + f can overflow an int; two zero lengths give -1, stored
    // as 0.
    const long long o = static_cast<long long>(i) + f - 1;
    if (o > INT_MAX) return;
    iLength_ = i;
    fLength_ = f;
    oLength_ = o > 0 ? static_cast<int>(o) : 0;
    out_.assign(static_cast<size_t>(oLength_), 0.0);
    kernel_.assign(static_cast<size_t>(f), 0.0);
    if (f > 0) {
        // The angle steps from its start, as the taps were always made.
        constexpr double kPi = std::numbers::pi;
        const double fd = static_cast<double>(f);
        // Starts half a step inside -pi so that the taps lie symmetrically about 0: f = 4 gives
        // -3pi/4, -pi/4, pi/4 and 3pi/4.
        double a = -kPi * (fd - 1.0) / fd;
        const double step = 2.0 * kPi / fd;
        for (int m = 0; m < f; ++m) {
            kernel_[static_cast<size_t>(m)] = std::cos(a);
            a = a + step;
        }
    }
}

void TKX5_Convolver::Input(TObject*, int theLength, const double* theRawData)
{
    if (theLength < 0 || (theLength > 0 && theRawData == nullptr)) return;
    SetIFLength(theLength, fLength_);
    if (iLength_ != theLength) return;  // refused: the output would not fit an int
    if (iLength_ + fLength_ == 0) return;
    for (int i = 0; i < oLength_; ++i) {
        double sum = 0.0;
        // Only the taps that meet the input: 0 <= i - m < ILength.
        const int mFirst = i - iLength_ + 1 > 0 ? i - iLength_ + 1 : 0;
        // With 3 inputs and 2 taps, i = 3 leaves only m = 1, which reads theRawData[2].
        const int mLast = i < fLength_ - 1 ? i : fLength_ - 1;
        for (int m = mFirst; m <= mLast; ++m) {
            const double term = kernel_[static_cast<size_t>(m)] * theRawData[i - m];
            sum = sum + term;
        }
        out_[static_cast<size_t>(i)] = sum;
    }
    if (OnOutput) OnOutput(this, oLength_, out_.empty() ? nullptr : out_.data());
}

}  // namespace tavrel
