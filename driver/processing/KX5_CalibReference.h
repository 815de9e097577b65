#pragma once

#include "driver/processing/FloatRules.h"
#include "shared/ShareVarPoly.h"
#include "shared/TObject.h"

#include <array>
#include <cstdint>
#include <string>

namespace tavrel {

// One target of the screen calibration. It counts the pressed sensor
// positions (A, B) that fall into its zones and gives the mean of the best
// zone as the target's measured position; it also holds the target's place
// on the screen (X, Y). Corner mode sorts samples into the four corners of
// the sensor, so a target may be measured in any corner however the sensor is
// mounted; centre mode has one zone in the middle.
class TKX5_CalibReference : public TObject {
public:
    static constexpr int kZones = 4;

    explicit TKX5_CalibReference(const std::string& name);
    ~TKX5_CalibReference() override;

    TNotifyEvent OnUpdated;
    TNotifyEvent OnComplete;

    void Input(TObject* Sender, float A, float B);
    // Every sixth call counts one in zone 0: fed with the samples without a
    // press, it turns the count into a clock.
    void SlowInc(TObject* Sender);
    void Reset(TObject* Sender);

    int WhichQuad(float A, float B) const;
    int FindMaxQuad();

    float GetA() const;
    float GetB() const;
    void SetAB(float a, float b);
    void SetA(float a);
    void SetB(float b);
    void CopyABAB();
    void DoStore();
    void DoRestore();
    int GetCounter() const;
    int GetSamples() const;

    float GetX() const;
    float GetY() const;
    void SetXY(float x, float y);
    void SetX(float x);
    void SetY(float y);

    void SetEdgeDivider(float d);
    float GetEdgeDivider() const { return divider_; }
    bool GetCornerMode() const { return cornerMode_; }
    void SetCornerMode(bool corner) { cornerMode_ = corner; }
    bool GetActive(int i) const;
    void SetActive(int i, bool flag);
    int GetStartAt() const { return startAt_; }
    int GetStopAt() const { return stopAt_; }
    void SetStartAt(int n) { startAt_ = n; }
    void SetStopAt(int n) { stopAt_ = n; }
    int GetBestZone() const { return best_; }
    const std::string& Name() const { return name_; }

private:
    void AfterCount();

    std::string name_;
    std::array<int32_t, kZones> zoneCounts_{};
    std::array<int32_t, kZones> sampleCounts_{};
    std::array<float, kZones> sumA_{};
    std::array<float, kZones> sumB_{};
    std::array<bool, kZones> active_{true, true, true, true};
    float storedA_ = 0.0f;
    float storedB_ = 0.0f;
    int32_t startAt_ = 10;
    int32_t stopAt_ = 100;
    float divider_ = 0.4f;
    bool cornerMode_ = true;
    int32_t best_ = -1;
    int32_t slowCounter_ = 0;

    // Last, so that the variables go first. Reads take the shared value
    // each time: the panel and the settings file see the same numbers.
    TShareVarPoly poly_;
    TShareVarBase* varA_ = nullptr;
    TShareVarBase* varB_ = nullptr;
    TShareVarBase* varX_ = nullptr;
    TShareVarBase* varY_ = nullptr;
};

}  // namespace tavrel
