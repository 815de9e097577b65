#pragma once

#include "platform/MainThreadExecutor.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrel::platform {

// A worker thread's hand-over to the main thread: Call posts a function and
// waits until the main thread has run it. The owner can Cancel at any time and
// from any thread, including from inside the function being run:
//  - a call still queued never runs;
//  - a call running on another thread is waited for, so the owner may free
//    what the function uses once Cancel returns;
//  - a call running on the cancelling thread itself (the owner destroyed from
//    inside its own handler) is not waited for, and the waiting worker is
//    released, so nothing deadlocks.
// After Cancel, Call returns false at once until Reopen.
class MainThreadCall {
public:
    explicit MainThreadCall(MainThreadExecutor& executor) : executor_(executor) {}
    MainThreadCall(const MainThreadCall&) = delete;
    MainThreadCall& operator=(const MainThreadCall&) = delete;
    ~MainThreadCall() { Cancel(); }

    // Worker side. Returns true when fn ran to its end (or threw) on the main
    // thread, false when the call was cancelled first.
    bool Call(std::function<void()> fn);

    // Owner side.
    void Cancel();
    void Reopen();

private:
    struct Slot {
        std::mutex m;
        std::condition_variable cv;
        enum class State { Queued, Running, Done, Cancelled } state = State::Queued;
        std::thread::id runner;
    };

    MainThreadExecutor& executor_;
    std::mutex m_;
    bool closed_ = false;
    std::shared_ptr<Slot> current_;
};

}  // namespace tavrel::platform
