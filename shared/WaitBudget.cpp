/*
 * Shares one time allowance among nested mutex waits through per-thread state. The outermost
 * WaitBudget fills it and Wait draws it down. MutexGate checks what is left before it judges a
 * holder stuck.
 */
#include "shared/WaitBudget.h"

#include "platform/NamedObjects.h"
#include "shared/ShareBlocks.h"

#include <chrono>

namespace tavrel {
namespace {

thread_local bool t_open = false;
thread_local uint32_t t_leftMs = 0;

}  // namespace

WaitBudget::WaitBudget() : outer_(!t_open)
{
    if (outer_) {
        t_open = true;
        t_leftMs = shareblock::kWaitMs;
    }
}

WaitBudget::~WaitBudget()
{
    if (outer_) t_open = false;
}

bool WaitBudget::Wait(platform::SharedMutex& m)
{
    // Nearly every access finds its mutex free: take it without reading the
    // clock, and time only a wait that really waits.
    if (m.TryWait()) return true;
    if (!t_open) return m.Wait(shareblock::kWaitMs);
    const auto start = std::chrono::steady_clock::now();
    const bool held = m.Wait(t_leftMs);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Capped at what was left, so the unsigned subtraction cannot wrap: with 300 ms left, a wait
    // measured at 305 ms counts as 300 and leaves 0.
    const uint32_t ms = spent.count() < 0 ? 0u : static_cast<uint32_t>(std::min<long long>(spent.count(), t_leftMs));
    t_leftMs -= ms;
    return held;
}

bool WaitBudget::CanWaitLong() { return !t_open || t_leftMs >= shareblock::kWaitMs / 2; }

MutexGate::Outcome MutexGate::Take(platform::SharedMutex& m)
{
    if (stuck_) {
        if (!m.TryWait()) return Outcome::kStillBusy;
        stuck_ = false;
        return Outcome::kFreeAgain;
    }
    // Asked before waiting, because the wait itself spends the budget. Timing out with 600 of 1000
    // ms left marks the mutex stuck; with 400 left it does not.
    const bool judged = WaitBudget::CanWaitLong();
    if (WaitBudget::Wait(m)) return Outcome::kHeld;
    if (!judged) return Outcome::kStillBusy;
    stuck_ = true;
    return Outcome::kGaveUp;
}

}  // namespace tavrel
