/*
 * Adds the poll interval to a set of timers and fires a reset event when one exceeds its period.
 * Input feeds it from the packets: it clears the loss timer and records which axes are above the
 * threshold, and DoPoll judges those flags later.
 */
#include "driver/processing/KX5_AutoReset.h"

#include "driver/processing/Saturating.h"

#include <algorithm>
#include <limits>

namespace tavrel {

TKX5_AutoReset::TKX5_AutoReset(platform::MainThreadExecutor& executor)
    : poll_(std::make_unique<platform::PollThread>(executor, [this] { DoPoll(this); }, kPollIntervalMs,
                                                   platform::PollThread::Reentry::Allow, "automatic reset"))
{
    poll_->SetRun(true);
    Reset(this);
}

TKX5_AutoReset::~TKX5_AutoReset()
{
    poll_->SetRun(false);
    poll_.reset();
    OnQuickReset = nullptr;
    OnLossReset = nullptr;
    OnSkewReset = nullptr;
}

void TKX5_AutoReset::Input(TObject*, int n, double VX, double VY)
{
    // A no-data notice leaves the loss timer running, so a link that delivers nothing else still
    // ends in a loss event.
    if (n == 0) {
        Reset(this);
        return;
    }
    aboveX_ = VX > threshold_;
    aboveY_ = VY > threshold_;
    lossTimer_ = 0;
}

void TKX5_AutoReset::Reset(TObject*)
{
    quickTimer_ = 0;
    aboveX_ = false;
    aboveY_ = false;
    skewTimerX_ = 0;
    skewTimerY_ = 0;
}

void TKX5_AutoReset::Fire(const TNotifyEvent& event)
{
    if (event) event(this);
}

void TKX5_AutoReset::DoPoll(TObject*)
{
    // The timers hold at their largest value rather than wrap, whatever the
    // periods and the interval are set to.
    const auto interval = static_cast<int32_t>(
        std::min<uint32_t>(poll_->Interval(), static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    lossTimer_ = processing::AddSaturated(lossTimer_, interval);
    quickTimer_ = processing::AddSaturated(quickTimer_, interval);

    // With 1000 ms polls and a period of 4000, the fourth poll only equals the period and the
    // fifth fires. The timer is cleared before the event because a handler that pumps events may
    // start another poll inside this one.
    if (lossTimer_ > lossPeriod_) {
        lossTimer_ = 0;
        Fire(OnLossReset);
    }
    if (quickTimer_ > quickPeriod_ && ((!aboveX_ && !aboveY_) || quickTimer_ > quickHoldPeriod_)) {
        quickTimer_ = 0;
        Fire(OnQuickReset);
    }
    skewTimerX_ = (aboveX_ && !aboveY_) ? processing::AddSaturated(skewTimerX_, interval) : 0;
    skewTimerY_ = (aboveY_ && !aboveX_) ? processing::AddSaturated(skewTimerY_, interval) : 0;
    if (skewTimerX_ > xySkewPeriod_ || skewTimerY_ > xySkewPeriod_) {
        skewTimerX_ = 0;
        skewTimerY_ = 0;
        Fire(OnSkewReset);
    }
}

}  // namespace tavrel
