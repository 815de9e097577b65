#include "driver/link/KX5_Thread.h"

#include "platform/PollThread.h"

#include <algorithm>
#include <cstdint>

namespace tavrel {
namespace {

uint32_t SleepMs(unsigned long ms) { return static_cast<uint32_t>(std::min<unsigned long>(ms, UINT32_MAX)); }

}  // namespace

TKX5_Thread::TKX5_Thread(platform::MainThreadExecutor& executor)
{
    thread_ = std::make_unique<platform::PollThread>(
        executor,
        [this] {
            // A copy, so that a handler which destroys its owner (and this
            // thread with it) does not run on in a freed function object.
            TNotifyEvent handler = OnPoll;
            if (handler) handler(this);
        },
        SleepMs(interval_), platform::PollThread::Reentry::Allow, "component poll");
}

TKX5_Thread::~TKX5_Thread()
{
    SetRun(false);
    OnPoll = nullptr;
    thread_.reset();
}

void TKX5_Thread::SetInterval(unsigned long ms)
{
    interval_ = ms;
    thread_->SetInterval(SleepMs(ms));
}

bool TKX5_Thread::GetRun() const { return thread_->Run(); }

void TKX5_Thread::SetRun(bool run) { thread_->SetRun(run); }

}  // namespace tavrel
