#pragma once

#include "shared/TObject.h"

namespace tavrel {

// Reduces a float profile to two numbers: its mean (Mag) and its
// value-weighted centroid on a -1..1 scale from the first channel to the last
// (Angle), a single-touch position estimate.
class TKX5_ConvolverA final : public TObject {
public:
    float GetMag() const { return mag_; }
    void SetMag(float value) { mag_ = value; }
    float GetAngle() const { return angle_; }
    void SetAngle(float value) { angle_ = value; }

    // A profile of fewer than two channels, or none, has no centroid: both
    // results become 0.
    void Input(TObject* theSender, int theLength, const float* theRawData);
    void Reset(TObject* Sender);

private:
    float mag_ = 0.0f;
    float angle_ = 0.0f;
};

}  // namespace tavrel
