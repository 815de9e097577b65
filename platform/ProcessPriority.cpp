/*
 * Sets the nice value thread by thread and then reads the process's own value back, so the caller
 * learns the level in force rather than the one it asked for. One thread's failure does not stop
 * the loop.
 */
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavrel::platform {

int SystemProcessPriority::Current()
{
    // A nice of -1 is also a legal answer, so errno is cleared first and only a changed errno
    // marks a failure, which counts as normal.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (nice == -1 && errno != 0) return pl_Normal;
    return nice <= kHighNice ? pl_High : pl_Normal;
}

int SystemProcessPriority::Apply(int level, std::string* error)
{
    const int nice = level == pl_High ? kHighNice : kNormalNice;
    // Keeps the first error only; ESRCH is passed over because a thread may end between listing
    // and setting.
    int failure = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        failure = errno;
    } else {
        while (const dirent* entry = ::readdir(tasks)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", which are not thread ids.
            if (end == entry->d_name || *end != '\0' || tid <= 0) continue;
            // On Linux the nice value belongs to the thread, so each one is set.
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH && failure == 0)
                failure = errno;
        }
        ::closedir(tasks);
    }
    const int inForce = Current();
    if (error != nullptr) {
        error->clear();
        if (failure != 0) *error = std::strerror(failure);
        else if (inForce != (level == pl_High ? pl_High : pl_Normal)) *error = "the level did not take effect";
    }
    return inForce;
}

}  // namespace tavrel::platform
