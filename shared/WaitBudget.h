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

private:
    bool outer_;
};

}  // namespace tavrel
