#pragma once

#include "platform/MainThreadExecutor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavrel::platform {

// A main-thread executor that a test (or a small helper program) pumps by
// hand on the thread it calls it from.
class ManualExecutor final : public MainThreadExecutor {
public:
    void Post(std::function<void()> call) override;

    // Runs the calls queued now, not those they queue; returns how many ran.
    size_t RunPending();

    // Runs calls as they come until pred() holds or the time-out passes;
    // returns pred().
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    // Runs calls as they come for the given time.
    void PumpFor(std::chrono::milliseconds duration);

    size_t Queued() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace tavrel::platform
