/*
 * Wraps a PollThread as a TObject; the poll callback looks up OnPoll afresh on each run.
 */
#include "shared/QZThread.h"

#include "platform/PollThread.h"

namespace tavrel {

namespace {
constexpr uint32_t kInitialIntervalMs = 1000;
}

TQZThread::TQZThread(platform::MainThreadExecutor& executor)
    : thread_(std::make_unique<platform::PollThread>(
          executor,
          [this] {
              // A copy: the handler may destroy this thread.
              const TNotifyEvent handler = OnPoll;
              if (handler) handler(this);
          },
          kInitialIntervalMs, platform::PollThread::Reentry::Skip, "share manager poll"))
{
}

TQZThread::~TQZThread()
{
    // The callback uses this object, so the thread goes before the members do.
    SetRun(false);
    OnPoll = nullptr;
    thread_.reset();
}

unsigned long TQZThread::GetInterval() const { return thread_->Interval(); }

void TQZThread::SetInterval(unsigned long ms)
{
    // Where unsigned long has 64 bits, 4294967296 becomes 4294967295; a bare cast would give 0.
    thread_->SetInterval(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
}

bool TQZThread::GetRun() const { return thread_->Run(); }
void TQZThread::SetRun(bool run) { thread_->SetRun(run); }

}  // namespace tavrel
