#include "driver/processing/QZ_DummyLoad.h"

#include <algorithm>

namespace tavrel {

TQZ_DummyLoad::TQZ_DummyLoad(platform::MainThreadExecutor& executor)
    : thread_(std::make_unique<TDummyThread>(executor))
{
    SetLoad(1000000);
    thread_->SetInterval(kInterval);
    thread_->OnPoll = [this](TObject* s) { DoPoll(s); };
}

TQZ_DummyLoad::~TQZ_DummyLoad()
{
    thread_->SetRun(false);
    thread_.reset();
}

void TQZ_DummyLoad::SetLoad(long value) { load_ = std::clamp(value, kMinLoad, kMaxLoad); }

void TQZ_DummyLoad::DoPoll(TObject*)
{
    // Unsigned, so the sum wraps instead of overflowing; volatile, so the
    // compiler cannot replace the load by its closed form.
    volatile uint32_t sum = 0;
    const auto n = static_cast<uint32_t>(load_);
    for (uint32_t i = 0; i < n; ++i) sum = sum + i;
    sum_ = sum;
}

}  // namespace tavrel
