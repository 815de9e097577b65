#pragma once

#include "platform/MainThreadCall.h"
#include "platform/MainThreadExecutor.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel::platform {

// The one periodic poller of the system: a thread that sleeps its interval and
// then has the main thread run the poll handler, waiting until it has run.
// Created stopped. It can be stopped, restarted and destroyed from any thread,
// from inside its own poll handler included, without deadlock: once Run is
// false (or the poller is destroyed) no poll that has not started yet runs.
class PollThread {
public:
    enum class Reentry {
        Allow,  // a poll may start inside a running one (a handler that pumps events)
        Skip    // a poll that would start inside a running one is skipped
    };

    PollThread(MainThreadExecutor& executor, std::function<void()> onPoll, uint32_t intervalMs,
               Reentry reentry = Reentry::Allow, std::string name = "poll");
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;
    ~PollThread();

    uint32_t Interval() const;
    void SetInterval(uint32_t ms);  // takes effect from the next sleep
    bool Run() const;
    void SetRun(bool run);

private:
    struct Shared;
    void Loop();

    std::shared_ptr<Shared> shared_;
    MainThreadCall call_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    uint32_t interval_;
    bool run_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tavrel::platform
