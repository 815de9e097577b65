/*
 * Keeps a sliding window of quantised positions and the length of the path through them, and
 * counts how long the touch rests near the centre. Each sample first drops old entries and then
 * adds itself, adjusting the path sum by single steps instead of walking the window. Init clears
 * the run but leaves the rate and the published variable as they are.
 */
#include "driver/processing/KX5_CentreSensor.h"

#include "driver/processing/FloatRules.h"
#include "driver/processing/Saturating.h"

#include <algorithm>
#include <cstdlib>

namespace tavrel {

namespace {

constexpr float kQuantum = 10.0f;  // steps of 0.1
constexpr int kZone = 5;           // inside: -5 < q < 5
// A position far off the sensor (or not a number) is held at this many steps,
// so that the path sums stay small integers.
constexpr int kFarSteps = 10000;
constexpr int kMaxRemovalsPerSample = 2;

}  // namespace

TKX5_CentreSensor::TKX5_CentreSensor()
{
    varStillTime_ = poly_.AddItem("Centre", "StillTime", "Int", 1, nullptr, nullptr, false);
    varStillTime_->SetValueIntX(0);
    Init();
    SetRate(kMaxRate);
}

void TKX5_CentreSensor::SetRate(int value)
{
    rate_ = std::clamp(value, kMinRate, kMaxRate);
    window_ = rate_;
}

void TKX5_CentreSensor::Init()
{
    count_ = 0;
    write_ = 0;
    newest_ = 0;
    oldest_ = 0;
    removed_ = 0;
    pathSum_ = 0;
    stillRun_ = 0;
    samples_ = 0;
    stillTime_ = 0;
    history_[0] = Entry{};  // the first sample is measured against (0, 0)
}

void TKX5_CentreSensor::Input(TObject*, float X, float Y)
{
    RemoveFromHistory();
    AddToHistory(X, Y);
}

void TKX5_CentreSensor::RemoveFromHistory()
{
    // Normally one entry goes per sample. After the rate drops from 50 to 10, two go and one
    // comes, so the window shrinks by one per sample.
    for (int k = 0; k < kMaxRemovalsPerSample && count_ >= window_; ++k) {
        pathSum_ -= history_[static_cast<size_t>(oldest_)].step;
        removed_ = oldest_;
        oldest_ = (oldest_ + 1) % kHistory;
        --count_;
    }
}

void TKX5_CentreSensor::AddToHistory(float X, float Y)
{
    const float sx = kQuantum * X;
    const float sy = kQuantum * Y;
    Entry e;
    e.qx = processing::TruncToInt(sx, -kFarSteps, kFarSteps);
    e.qy = processing::TruncToInt(sy, -kFarSteps, kFarSteps);
    e.inside = -kZone < e.qx && e.qx < kZone && -kZone < e.qy && e.qy < kZone;
    const Entry& last = history_[static_cast<size_t>(newest_)];
    e.step = std::abs(e.qx - last.qx) + std::abs(e.qy - last.qy);
    // The entry dropped last is where the oldest remaining step began, so path and net distance
    // span the same stretch.
    const Entry& gone = history_[static_cast<size_t>(removed_)];
    const int net = std::abs(e.qx - gone.qx) + std::abs(e.qy - gone.qy);

    history_[static_cast<size_t>(write_)] = e;
    pathSum_ += e.step;
    newest_ = write_;
    write_ = (write_ + 1) % kHistory;
    ++count_;

    // A path of 8 steps passes with a net distance of 4 but not 5; one failing sample restarts the
    // run.
    stillRun_ = (e.inside && 2 * net <= pathSum_) ? processing::AddSaturated(stillRun_, 1) : 0;

    if (++samples_ > rate_) {
        samples_ = 0;
        stillTime_ = stillRun_ / rate_;
        varStillTime_->SetValueInt(stillTime_);
    }
}

}  // namespace tavrel
