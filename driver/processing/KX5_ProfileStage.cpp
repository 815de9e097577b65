/*
 * Runs a stage's hook, then its computation or a bypass, and hands the result on through OnOutput.
 */
#include "driver/processing/KX5_ProfileStage.h"

namespace tavrel {

void TKX5_ProfileStage::Input(TObject* /*theSender*/, int theLength, const float* theData)
{
    // A bypassed profile thus still clears results kept from the one before.
    BeforeInput();
    if (!active_ || theData == nullptr || theLength < minLength_ || theLength > kProfileBufferLength) {
        DoOutput(theLength, theData);
        return;
    }
    Compute(theLength, theData, out_);
    DoOutput(theLength, out_);
}

void TKX5_ProfileStage::DoOutput(int n, const float* data)
{
    if (OnOutput) {
        OnOutput(this, n, data);
    }
}

}  // namespace tavrel
