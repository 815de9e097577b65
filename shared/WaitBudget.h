#pragma once

#include <cstdint>

namespace tavrel {

namespace platform {
class SharedMutex;
}

// Bounds the time one access of the shared-variable library spends waiting
// for mutexes. An access (a read, a write, a poll, an activation) opens a
// budget of 1000 ms; every mutex wait inside it, nested calls included, takes
// its time from that budget, so an access whose peers are stuck returns within
// about a second however many mutexes it meets. A wait with the budget spent
// still takes a free mutex, it only does not wait for a held one.
//
// Main thread only (the library runs there).
class WaitBudget {
public:
    WaitBudget();
    ~WaitBudget();
    WaitBudget(const WaitBudget&) = delete;
    WaitBudget& operator=(const WaitBudget&) = delete;

    // Waits for m within what is left of the open budget (1000 ms when none is
    // open); true when m is held.
    static bool Wait(platform::SharedMutex& m);
    // Whether a wait now could wait long enough to judge its holder: no
    // budget is open, or at least half of the open one is left.
    static bool CanWaitLong();

private:
    bool outer_;
};

// The give-up rule for one mutex that a peer may hold for good (a process
// stopped inside it, or a mutex word written over with a thread that does not
// exist): once a wait for it has timed out, later accesses only try it, until
// one obtains it again. A stuck holder so costs one wait in all, not one wait
// per access. A wait that could not wait long, because other mutexes of the
// same access took most of the budget, says nothing of its holder and gives
// up on no one. The caller says what each outcome means to its user.
//
// Main thread only, like WaitBudget.
class MutexGate {
public:
    enum class Outcome {
        kHeld,       // obtained
        kFreeAgain,  // obtained, after earlier accesses gave up
        kGaveUp,     // a wait timed out: from now on accesses only try
        kStillBusy,  // only tried, or waited what was left of the budget, and it is still held
    };
    // Waits for m within the open budget, or only tries while stuck.
    Outcome Take(platform::SharedMutex& m);
    void Reset() { stuck_ = false; }

private:
    bool stuck_ = false;
};

}  // namespace tavrel
