#pragma once

// Bounded waits for flock. A process that stops (or hangs) while it holds a
// lock file must not stall everyone else for good: every wait gives up after
// about a second, and once one has given up, later waits on the same lock
// only try, until one succeeds again, so that a stuck holder costs each user
// one second in all rather than one second per access.

#include <atomic>
#include <chrono>
#include <string>

namespace tavrel::platform {

inline constexpr std::chrono::milliseconds kFileLockWait {1000};

// Takes flock(op) on fd (op is LOCK_EX or LOCK_SH), waiting at most `limit`.
// True when the lock is held; false with errno EWOULDBLOCK after the time,
// or with the errno of another failure.
bool FlockWithin(int fd, int op, std::chrono::milliseconds limit);

// One lock that several accesses take in turn, with the give-up rule above.
// A wait that times out is reported once on standard error, naming the lock
// file and what was being done; recovery is reported once as well.
class FileLockGate {
public:
    explicit FileLockGate(const char* who) : who_(who) {}
    bool Take(int fd, int op, const std::string& path, const char* doing);

private:
    const char* who_;
    std::atomic<bool> stuck_ {false};
};

}  // namespace tavrel::platform
