/*
 * Takes flock locks by trying without blocking and sleeping between tries until a deadline. The
 * gate adds a memory shared by its callers: after one timeout the flag stuck_ cuts later waits to
 * a single try, and the next success restores the full wait.
 */
#include "platform/FileLockWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <thread>

namespace tavrel::platform {

bool FlockWithin(int fd, int op, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds pause {1};
    for (;;) {
        if (::flock(fd, op | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked after a try, so a limit of 0 still tries the lock once.
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        // flock has no timed form; short sleeps keep a brief hold cheap and a
        // long one bounded.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms, since 32 is capped.
        pause = std::min(pause * 2, std::chrono::milliseconds {20});
    }
}

bool FileLockGate::Take(int fd, int op, const std::string& path, const char* doing)
{
    const bool wasStuck = stuck_.load(std::memory_order_relaxed);
    if (FlockWithin(fd, op, wasStuck ? std::chrono::milliseconds {0} : kFileLockWait)) {
        // When several threads saw the gate stuck, the exchange lets just one of them report the
        // recovery.
        if (wasStuck && stuck_.exchange(false, std::memory_order_relaxed))
            std::fprintf(stderr, "%s: %s is free again\n", who_, path.c_str());
        return true;
    }
    // Kept because printing may change errno, which the caller reads after a false return.
    const int err = errno;
    if (err == EWOULDBLOCK) {
        if (!stuck_.exchange(true, std::memory_order_relaxed))
            std::fprintf(stderr,
                         "%s: %s is held by another process for more than %lld ms; %s failed "
                         "(later attempts do not wait until it is free)\n",
                         who_, path.c_str(), static_cast<long long>(kFileLockWait.count()), doing);
    } else {
        std::fprintf(stderr, "%s: cannot lock %s (%s); %s failed\n", who_, path.c_str(), std::strerror(err), doing);
    }
    errno = err;
    return false;
}

}  // namespace tavrel::platform
