#pragma once

#include "shared/TObject.h"

#include <functional>
#include <vector>

namespace tavrel {

// A profile of doubles: theLength values, valid only during the call.
using TDoubleProfileEvent = std::function<void(TObject* theSender, int theLength, const double* theData)>;

// The full linear convolution of a profile of doubles with one cosine period
// of FLength taps, k[m] = cos(pi (2m - FLength + 1) / FLength). The kernel
// sums to zero, so a constant level drops out while bumps about as wide as
// the kernel stay. The output has ILength + FLength - 1 values; the kernel
// and the output are rebuilt only when a length changes.
class TKX5_Convolver final : public TObject {
public:
    int GetILength() const { return iLength_; }
    void SetILength(int value) { SetIFLength(value, fLength_); }
    int GetFLength() const { return fLength_; }
    void SetFLength(int value) { SetIFLength(iLength_, value); }
    int GetOLength() const { return oLength_; }
    // Negative lengths count as 0. A pair whose output length does not fit an
    // int is refused and the lengths stay as they were.
    void SetIFLength(int i, int f);

    // Convolves v[0..theLength-1], taking theLength as the input length.
    // Nothing is passed on for a negative length, for a length without data,
    // or when input and kernel are both empty (no output length at all).
    void Input(TObject* theSender, int theLength, const double* theRawData);

    const double* Kernel() const { return kernel_.empty() ? nullptr : kernel_.data(); }

    TDoubleProfileEvent OnOutput;  // theSender is the component

private:
    int iLength_ = 0;
    int fLength_ = 0;
    int oLength_ = 0;
    std::vector<double> kernel_;
    std::vector<double> out_;
};

}  // namespace tavrel
