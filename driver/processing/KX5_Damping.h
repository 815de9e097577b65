#pragma once

#include "driver/processing/FloatRules.h"
#include "driver/processing/KX5_PositionStage.h"

namespace tavrel {

// Exponential smoothing of the position: a firm touch (both magnitudes above
// twice the touch level) is followed at once, a light one is smoothed.
// Inactive on the driver form, but wired so that switching it on works.
class TKX5_Damping : public TKX5_PositionStage {
public:
    TKX5_Damping();
    ~TKX5_Damping() override;

    void Input(float X, float Y, float MX, float MY, float MTT, float MPT);
    // The contract's form; the sender is not used.
    void Input(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT) override;

    bool GetActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    float GetDamping() const { return damping_; }
    void SetDamping(float d);

private:
    bool active_ = false;
    float damping_ = 0.5f;
    float smoothX_ = 0.0f;
    float smoothY_ = 0.0f;
};

}  // namespace tavrel
