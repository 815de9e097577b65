#pragma once

#include "shared/TObject.h"

#include <memory>

namespace tavrel {

namespace platform {
class MainThreadExecutor;
class PollThread;
}  // namespace platform

// A component's periodic timer: sleeps Interval ms, then has the main thread
// run OnPoll and waits for it, so the owner needs no lock. Unlike the share
// manager's pacer it has no busy guard: a poll may start inside a running one
// (a handler that pumps events). Created stopped, with Interval 1000; once Run
// turns false or the thread is destroyed, no poll that has not started runs.
class TKX5_Thread : public TObject {
public:
    explicit TKX5_Thread(platform::MainThreadExecutor& executor);
    ~TKX5_Thread() override;

    unsigned long GetInterval() const { return interval_; }
    void SetInterval(unsigned long ms);  // stored unchanged; applies from the next sleep
    bool GetRun() const;
    void SetRun(bool run);

    TNotifyEvent OnPoll;  // Sender is the thread

private:
    unsigned long interval_ = 1000;
    std::unique_ptr<platform::PollThread> thread_;
};

}  // namespace tavrel
