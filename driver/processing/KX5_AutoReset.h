#pragma once

#include "platform/MainThreadExecutor.h"
#include "platform/PollThread.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

// A watchdog over the packet stream. Once a second it fires one event per
// condition that holds:
//   loss:  no packet with data for more than LossPeriod;
//   quick: QuickPeriod has passed with nothing touched, or QuickHoldPeriod in
//          any case;
//   skew:  one axis has been above Threshold while the other was not for
//          more than XYSkewPeriod.
// The host restarts the sensor link on the loss event. Timers count in whole
// poll intervals; every comparison is strict, on signed 32-bit values.
//
// The poll runs on the main thread (the poll thread only sleeps and hands it
// over), as does Input, so no locking is needed.
class TKX5_AutoReset : public TObject {
public:
    static constexpr uint32_t kPollIntervalMs = 1000;

    // Starts the once-a-second poll at once: the watchdog runs from the
    // moment it exists, before the link is open.
    explicit TKX5_AutoReset(platform::MainThreadExecutor& executor);
    ~TKX5_AutoReset() override;

    // n is the packet's channel count (0: the link's no-data notice), VX and
    // VY the primary peak magnitudes of the two axes. Sender is not used.
    void Input(TObject* Sender, int n, double VX, double VY);
    // Clears the quick timer, both above flags and both skew timers; the
    // loss timer runs on. Sender is not used.
    void Reset(TObject* Sender);
    // One poll: the poll thread's handler, run on the main thread.
    void DoPoll(TObject* Sender);

    double GetThreshold() const { return threshold_; }
    void SetThreshold(double v) { threshold_ = v; }
    int32_t GetLossPeriod() const { return lossPeriod_; }
    void SetLossPeriod(int32_t ms) { lossPeriod_ = ms; }
    int32_t GetQuickPeriod() const { return quickPeriod_; }
    void SetQuickPeriod(int32_t ms) { quickPeriod_ = ms; }
    int32_t GetQuickHoldPeriod() const { return quickHoldPeriod_; }
    void SetQuickHoldPeriod(int32_t ms) { quickHoldPeriod_ = ms; }
    int32_t GetXYSkewPeriod() const { return xySkewPeriod_; }
    void SetXYSkewPeriod(int32_t ms) { xySkewPeriod_ = ms; }

    int32_t GetLossTimer() const { return lossTimer_; }
    int32_t GetQuickTimer() const { return quickTimer_; }
    int32_t GetSkewTimerX() const { return skewTimerX_; }
    int32_t GetSkewTimerY() const { return skewTimerY_; }
    bool GetAboveX() const { return aboveX_; }
    bool GetAboveY() const { return aboveY_; }

    // The poll thread: its interval is what every poll adds to the timers.
    uint32_t GetPollInterval() const { return poll_->Interval(); }
    void SetPollInterval(uint32_t ms) { poll_->SetInterval(ms); }
    bool PollRunning() const { return poll_->Run(); }

    TNotifyEvent OnQuickReset;
    TNotifyEvent OnLossReset;
    TNotifyEvent OnSkewReset;

private:
    void Fire(const TNotifyEvent& event);

    double threshold_ = 10.0;
    int32_t lossPeriod_ = 4000;
    int32_t quickPeriod_ = 30000;
    int32_t quickHoldPeriod_ = 90000;
    int32_t xySkewPeriod_ = 2000;

    int32_t lossTimer_ = 0;
    int32_t quickTimer_ = 0;
    int32_t skewTimerX_ = 0;
    int32_t skewTimerY_ = 0;
    bool aboveX_ = false;
    bool aboveY_ = false;

    std::unique_ptr<platform::PollThread> poll_;  // last: stops first
};

}  // namespace tavrel
