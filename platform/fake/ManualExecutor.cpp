/*
 * Queues calls under a mutex and runs them on the thread that pumps. RunPending takes the whole
 * queue in one swap and runs it unlocked, so a call may itself post; the timed pumps repeat this
 * and sleep on the condition variable, which Post wakes.
 */
#include "platform/fake/ManualExecutor.h"

namespace tavrel::platform {

void ManualExecutor::Post(std::function<void()> call)
{
    {
        std::lock_guard lk(m_);
        queue_.push_back(std::move(call));
    }
    cv_.notify_all();
}

size_t ManualExecutor::RunPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lk(m_);
        batch.swap(queue_);
    }
    for (auto& call : batch) call();
    return batch.size();
}

bool ManualExecutor::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RunPending();
        if (pred()) return true;
        std::unique_lock lk(m_);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Sleeps 5 ms at most, since pred may come true through something that posts no call.
        cv_.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                       [&] { return !queue_.empty(); });
    }
}

void ManualExecutor::PumpFor(std::chrono::milliseconds duration)
{
    PumpUntil([] { return false; }, duration);
}

size_t ManualExecutor::Queued() const
{
    std::lock_guard lk(m_);
    return queue_.size();
}

}  // namespace tavrel::platform
