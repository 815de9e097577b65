#pragma once

#include "driver/processing/FloatRules.h"
#include "shared/TObject.h"

#include <functional>

namespace tavrel {

// The position record: one per scan packet, after the two axes are joined.
// X, Y run -1..1 around the sensor centre until the host rescales them to
// 0..1; MX, MY are the peak magnitudes of the two axes; MTT and MPT the touch
// and press levels of the packet.
struct TKX5_PositionRecord {
    float X = 0.0f;
    float Y = 0.0f;
    float MX = 0.0f;
    float MY = 0.0f;
    float MTT = 0.0f;
    float MPT = 0.0f;
};

// Output of a position stage carrying both magnitudes.
using TKX5_PositionEvent =
    std::function<void(TObject* Sender, float theX, float theY, float theMX, float theMY, float theMTT, float theMPT)>;

// Output of the last stages, which carry one magnitude (the smaller of MX, MY).
using TKX5_PositionMEvent =
    std::function<void(TObject* Sender, float theX, float theY, float theM, float theMTT, float theMPT)>;

// The contract of every position stage: each Input ends with exactly one
// synchronous OnOutput (when assigned) with the stage itself as Sender; the
// magnitudes and levels pass unchanged unless the stage says otherwise.
// Stages know nothing of each other: the host's handlers chain them.
class TKX5_PositionStage : public TObject {
public:
    TKX5_PositionEvent OnOutput;

    virtual void Input(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT) = 0;
    virtual void Reset(TObject* /*Sender*/) {}

protected:
    void DoOutput(float X, float Y, float MX, float MY, float MTT, float MPT)
    {
        if (OnOutput) OnOutput(this, X, Y, MX, MY, MTT, MPT);
    }
};

// The same contract for the single-magnitude stages.
class TKX5_PositionStageM : public TObject {
public:
    TKX5_PositionMEvent OnOutput;

    virtual void Input(TObject* Sender, float X, float Y, float M, float MTT, float MPT) = 0;
    virtual void Reset(TObject* /*Sender*/) {}

protected:
    void DoOutput(float X, float Y, float M, float MTT, float MPT)
    {
        if (OnOutput) OnOutput(this, X, Y, M, MTT, MPT);
    }
};

}  // namespace tavrel
