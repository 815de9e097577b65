#pragma once

#include "shared/TObject.h"

#include <memory>

namespace tavrel {

namespace platform {
class MainThreadExecutor;
class PollThread;
}  // namespace platform

// The share manager's poll pacer: sleeps Interval ms, then has the main thread
// run OnPoll and waits for it. A poll that would start inside a running one is
// skipped (busy flag); an exception that escapes a poll is reported and
// polling goes on. Created stopped.
class TQZThread : public TObject {
public:
    explicit TQZThread(platform::MainThreadExecutor& executor);
    ~TQZThread() override;

    unsigned long GetInterval() const;
    void SetInterval(unsigned long ms);  // no clamp
    bool GetRun() const;
    void SetRun(bool run);

    TNotifyEvent OnPoll;  // Sender is the thread

private:
    std::unique_ptr<platform::PollThread> thread_;
};

}  // namespace tavrel
