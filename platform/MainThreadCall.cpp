#include "platform/MainThreadCall.h"

namespace tavrel::platform {

bool MainThreadCall::Call(std::function<void()> fn)
{
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard lk(m_);
        if (closed_) return false;
        current_ = slot;
    }
    executor_.Post([slot, fn = std::move(fn)] {
        {
            std::lock_guard lk(slot->m);
            if (slot->state != Slot::State::Queued) return;
            slot->state = Slot::State::Running;
            slot->runner = std::this_thread::get_id();
        }
        struct Finish {
            Slot& s;
            ~Finish()
            {
                {
                    std::lock_guard lk(s.m);
                    if (s.state == Slot::State::Running) s.state = Slot::State::Done;
                }
                // Woken after the unlock, so the worker does not wake only to
                // block on the lock still held here. The slot outlives this:
                // the posted call holds it.
                s.cv.notify_all();
            }
        } finish{*slot};
        fn();
    });

    std::unique_lock lk(slot->m);
    slot->cv.wait(lk, [&] { return slot->state == Slot::State::Done || slot->state == Slot::State::Cancelled; });
    const bool ran = slot->state == Slot::State::Done;
    lk.unlock();

    std::lock_guard g(m_);
    if (current_ == slot) current_.reset();
    return ran;
}

void MainThreadCall::Cancel()
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lk(m_);
        closed_ = true;
        slot = current_;
    }
    if (!slot) return;
    std::unique_lock lk(slot->m);
    if (slot->state == Slot::State::Running && slot->runner != std::this_thread::get_id()) {
        // The function runs on another thread: let it finish before the owner
        // frees what it uses.
        slot->cv.wait(lk, [&] { return slot->state != Slot::State::Running; });
    }
    if (slot->state != Slot::State::Done) slot->state = Slot::State::Cancelled;
    slot->cv.notify_all();
}

void MainThreadCall::Reopen()
{
    std::lock_guard lk(m_);
    closed_ = false;
}

}  // namespace tavrel::platform
