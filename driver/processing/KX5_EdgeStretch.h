#pragma once

#include "driver/processing/FloatRules.h"
#include "driver/processing/KX5_PositionStage.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// Gives each border of the screen its own gain: a position inside the band of
// width EdgePos along a border is pushed outward by 1 + that border's gain.
// Positions are fractions of the screen, X left to right, Y top to bottom.
class TKX5_EdgeStretch : public TKX5_PositionStageM {
public:
    TKX5_EdgeStretch();
    ~TKX5_EdgeStretch() override;

    // Sender is not used.
    void Input(TObject* Sender, float X, float Y, float M, float MTT, float MPT) override;
    void Reset(TObject* Sender) override;

    bool GetActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    float GetEdgePos() const { return edgePos_; }
    void SetEdgePos(float e);
    float GetTopGain() const { return topGain_; }
    float GetBottomGain() const { return bottomGain_; }
    float GetLeftGain() const { return leftGain_; }
    float GetRightGain() const { return rightGain_; }
    void SetTopGain(float g);
    void SetBottomGain(float g);
    void SetLeftGain(float g);
    void SetRightGain(float g);

    // Handlers of the shared gains: clamp into the field only; the variable
    // keeps what the panel wrote.
    void DoTopGainChange(TObject* Sender);
    void DoBottomGainChange(TObject* Sender);
    void DoLeftGainChange(TObject* Sender);
    void DoRightGainChange(TObject* Sender);

    void DoWindow(float v, float& inner, float& excess) const;

private:
    bool active_ = false;
    float edgePos_ = 0.1f;
    float topGain_ = 0.0f;
    float bottomGain_ = 0.0f;
    float leftGain_ = 0.0f;
    float rightGain_ = 0.0f;
    // Last, so that the variables and their handlers go first.
    TShareVarPoly poly_;
    TShareVarBase* varTopGain_ = nullptr;
    TShareVarBase* varBottomGain_ = nullptr;
    TShareVarBase* varLeftGain_ = nullptr;
    TShareVarBase* varRightGain_ = nullptr;
};

}  // namespace tavrel
