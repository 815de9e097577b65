#pragma once

#include "shared/QZThread.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

namespace platform {
class MainThreadExecutor;
}

// The load's poller: the share manager's pacer, which skips a poll that would
// start inside a running one.
class TDummyThread final : public TQZThread {
public:
    using TQZThread::TQZThread;
};

// Puts an adjustable computing load on the main thread ten times a second,
// for measuring how the rest of the program copes: each poll adds up
// 0 + 1 + ... + (Load - 1). Idle until Active is set.
class TQZ_DummyLoad final : public TObject {
public:
    static constexpr long kMinLoad = 10;
    static constexpr long kMaxLoad = 10000000;
    static constexpr unsigned long kInterval = 100;

    explicit TQZ_DummyLoad(platform::MainThreadExecutor& executor);
    ~TQZ_DummyLoad() override;

    long GetLoad() const { return load_; }
    void SetLoad(long value);  // 10..10000000
    bool GetActive() const { return thread_->GetRun(); }
    void SetActive(bool value) { thread_->SetRun(value); }

    void DoPoll(TObject* Sender);
    // The last sum, which wraps at 32 bits as the load is meant to.
    uint32_t LastSum() const { return sum_; }

private:
    long load_ = 1000000;
    uint32_t sum_ = 0;
    std::unique_ptr<TDummyThread> thread_;
};

}  // namespace tavrel
