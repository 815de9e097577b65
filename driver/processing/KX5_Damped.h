#pragma once

#include "driver/processing/FloatRules.h"
#include "driver/processing/KX5_PositionStage.h"
#include "shared/ShareVarPoly.h"

#include <array>

namespace tavrel {

// The snap filter. Each position is output one packet late, as the mean of
// the recent history that lies within the snap radius of it, so jitter
// smaller than the radius is averaged away while movement passes at once.
// The history grows only from firm, averaged touches and is never cleared.
class TKX5_Damped : public TKX5_PositionStage {
public:
    static constexpr int kSlots = 129;
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 128;

    struct Slot {
        float X = 0.0f;
        float Y = 0.0f;
        float MX = 0.0f;
        float MY = 0.0f;
        float OutX = 0.0f;
        float OutY = 0.0f;
        bool Touched = false;
        bool Averaged = false;
    };

    TKX5_Damped();
    ~TKX5_Damped() override;

    void Input(float X, float Y, float MX, float MY, float MTT, float MPT);
    // The contract's form; the sender is not used.
    void Input(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT) override;

    bool GetActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    int GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int n);
    float GetSnapRadius() const { return snapRadius_; }
    void SetSnapRadius(float r);

    // Handler of the shared snap radius: applied through the setter when it
    // differs by 0.001 or more, so an out-of-range value is clamped and the
    // clamped value written back, and the echo of that write ends it.
    void DoSnapRadiusChange(TObject* Sender);

    bool InRange(int a, int b, int& n) const;
    float Distance(int a, int b) const;
    void AveWeight(int withNew, int withPrevious, int n);

    // Least-squares and weighted-mean helpers kept with the filter.
    static void FitLine(const float* v, int n, float& intercept, float& slope);
    static void WeightedAverage(const float* v, const float* w, int n, float& mean, float& meanWeight);

    const Slot& GetSlot(int i) const { return slots_[static_cast<size_t>(i)]; }

private:
    bool active_ = false;
    int maxLength_ = 32;
    float snapRadius_ = 0.2f;
    std::array<Slot, kSlots> slots_{};
    // Last, so that the variables and their handlers go first.
    TShareVarPoly poly_;
    TShareVarBase* varSnapRadius_ = nullptr;
};

}  // namespace tavrel
