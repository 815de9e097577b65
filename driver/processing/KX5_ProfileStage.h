#pragma once

#include "driver/processing/FloatRules.h"
#include "shared/TObject.h"

#include <cstdint>
#include <functional>

namespace tavrel {

// A Profile: theLength floats, one per channel of one axis, valid only during
// the call. Length 0 is the reset that follows a no-data packet.
using TProfileEvent = std::function<void(TObject* theSender, int theLength, const float* theData)>;

// A raw packet: theLength channel bytes, X channels first, valid only during
// the call. Length 0 with no data is the link's no-data notice.
using TRawEvent = std::function<void(TObject* theSender, int theLength, const uint8_t* theData)>;

// Floats in the output buffer of every filter stage.
inline constexpr int kProfileBufferLength = 66;

// The contract every profile stage keeps. Input either computes into the
// stage's own buffer and passes that on, or passes the very pointer it
// received: when the stage is inactive, when the profile is shorter than the
// stage's minimum, when no data is given, and when the profile is longer than
// the buffer (computing would write past it). The length passed on is always
// the length received, so length 0 travels down the chain as the reset.
class TKX5_ProfileStage : public TObject {
public:
    void Input(TObject* theSender, int theLength, const float* theData);

    bool GetActive() const { return active_; }
    void SetActive(bool value) { active_ = value; }

    TProfileEvent OnOutput;

protected:
    explicit TKX5_ProfileStage(int minLength) : minLength_(minLength) {}

    // Runs before the contract's test, on every call.
    virtual void BeforeInput() {}
    // Writes out[0..n-1] from v[0..n-1]; 0 < minLength <= n <= 66 and v given.
    virtual void Compute(int n, const float* v, float* out) = 0;

    void DoOutput(int n, const float* data);

    float out_[kProfileBufferLength] = {};

private:
    int minLength_;
    bool active_ = false;
};

}  // namespace tavrel
