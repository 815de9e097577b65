#include "platform/PollThread.h"

#include "platform/ReportFailure.h"

#include <chrono>

namespace tavrel::platform {

// What a queued poll needs, kept apart from the poller so that a poll which
// destroys its own poller never touches freed memory.
struct PollThread::Shared {
    std::function<void()> onPoll;
    Reentry reentry;
    std::string name;
    bool busy = false;  // main thread only
};

PollThread::PollThread(MainThreadExecutor& executor, std::function<void()> onPoll, uint32_t intervalMs,
                       Reentry reentry, std::string name)
    : shared_(std::make_shared<Shared>(Shared{std::move(onPoll), reentry, std::move(name)})),
      call_(executor),
      interval_(intervalMs)
{
    thread_ = std::thread([this] { Loop(); });
}

PollThread::~PollThread()
{
    {
        std::lock_guard lk(m_);
        stopping_ = true;
        run_ = false;
    }
    cv_.notify_all();
    call_.Cancel();
    thread_.join();
}

uint32_t PollThread::Interval() const
{
    std::lock_guard lk(m_);
    return interval_;
}

void PollThread::SetInterval(uint32_t ms)
{
    {
        std::lock_guard lk(m_);
        interval_ = ms;
    }
    cv_.notify_all();
}

bool PollThread::Run() const
{
    std::lock_guard lk(m_);
    return run_;
}

void PollThread::SetRun(bool run)
{
    {
        std::lock_guard lk(m_);
        if (stopping_ || run_ == run) return;
        run_ = run;
        if (run) call_.Reopen();
    }
    cv_.notify_all();
    if (!run) call_.Cancel();
}

void PollThread::Loop()
{
    std::unique_lock lk(m_);
    while (!stopping_) {
        if (!run_) {
            cv_.wait(lk, [&] { return run_ || stopping_; });
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
        // A change of interval or of Run wakes the sleep; the sleep then
        // starts over with what is in force.
        const uint32_t slept = interval_;
        const bool woken = cv_.wait_until(lk, deadline, [&] { return stopping_ || !run_ || interval_ != slept; });
        if (woken) continue;

        lk.unlock();
        std::shared_ptr<Shared> shared = shared_;
        call_.Call([shared] {
            if (shared->busy && shared->reentry == Reentry::Skip) return;
            const bool outer = !shared->busy;
            shared->busy = true;
            RunReported(shared->name.c_str(), "poll handler", [&] {
                if (shared->onPoll) shared->onPoll();
            });
            if (outer) shared->busy = false;
        });
        lk.lock();
    }
}

}  // namespace tavrel::platform
