#pragma once

#include "driver/processing/KX5_ProfileStage.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// The last stage of an axis: finds the two strongest peaks of the profile and
// places each to a fraction of a channel with a three-point quadratic fit,
// corrected by a sine-shaped de-wiggle that removes the fit's systematic pull
// towards the channel centre. The fusion reads the results as properties
// after both axes have run.
class TKX5_ProcDualPeak final : public TKX5_ProfileStage {
public:
    static constexpr int kWiggleSize = 257;

    TKX5_ProcDualPeak();

    int GetLength() const { return length_; }
    int GetFirst() const { return first_; }
    int GetLast() const { return last_; }
    int GetPeakPos1() const { return peakPos_[0]; }
    int GetPeakPos2() const { return peakPos_[1]; }
    float GetPeakValue1() const { return peakValue_[0]; }
    float GetPeakValue2() const { return peakValue_[1]; }
    float GetPeakValueCurve1() const { return peakValueCurve_[0]; }
    float GetPeakValueCurve2() const { return peakValueCurve_[1]; }
    float GetPeakAngle1() const { return peakAngle_[0]; }
    float GetPeakAngle2() const { return peakAngle_[1]; }
    float GetAngle() const { return GetActive() ? peakAngle_[0] : 0.0f; }
    float GetMag() const { return GetActive() ? peakValue_[0] : 0.0f; }

    float GetDeWiggleInner() const { return deWiggleInner_; }
    void SetDeWiggleInner(float value);
    float GetDeWiggleOuter() const { return deWiggleOuter_; }
    void SetDeWiggleOuter(float value);
    bool GetDeWiggleAdvanced() const { return deWiggleAdvanced_; }
    void SetDeWiggleAdvanced(bool value);

    // The de-wiggle table, w[k] = -0.3 sin(a_k), a_k running in steps of 2 pi / 256.
    const float* WiggleTable() const { return wiggle_; }

    // p (0 at channel 0, 1 at channel Last), value and curvature of the
    // quadratic through the peak at channel i of the present copy.
    void FitQuadratic(int i, float& p, float& value, float& curvature) const;

    // Copies v minus its smallest value into the stage's copy of the profile.
    void DoZeroMin(int n, const float* v);

    // Change handlers of the shared variables.
    void DoDeWiggleInnerChange(TObject* Sender);
    void DoDeWiggleOuterChange(TObject* Sender);
    void DoDeWiggleAdvancedChange(TObject* Sender);

protected:
    void BeforeInput() override;
    void Compute(int n, const float* v, float* out) override;

private:
    void DoCopy(int n, const float* v);
    void DoFindPeaks();
    int FindPeak(int exclude) const;
    void FitQuadraticInner(int i, float& p, float& value, float& curvature) const;
    void FitQuadraticOuter(float neighbour, float peak, float& curvature) const;

    int length_ = 0;
    int first_ = 0;
    int last_ = 0;
    int peakPos_[2] = {0, 0};
    float peakValue_[2] = {0.0f, 0.0f};
    float peakValueCurve_[2] = {0.0f, 0.0f};
    float peakAngle_[2] = {0.0f, 0.0f};
    float deWiggleInner_ = 0.5f;
    float deWiggleOuter_ = 0.5f;
    bool deWiggleAdvanced_ = false;
    float wiggle_[kWiggleSize] = {};

    TShareVarPoly poly_;
    TShareVarBase* varInner_ = nullptr;
    TShareVarBase* varOuter_ = nullptr;
    TShareVarBase* varAdvanced_ = nullptr;
};

}  // namespace tavrel
