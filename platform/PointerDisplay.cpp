#include "platform/PointerDisplay.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {

namespace {

// Fixed width, so that rewriting in place never leaves digits of a longer
// old text behind.
constexpr size_t kTextSize = 12;

int ParseCount(const char* text, size_t size)
{
    while (size > 0 && (text[0] == ' ' || text[0] == '+')) {
        ++text;
        --size;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text, text + size, value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

// One step of the count, held at the ends of int.
int Step(int count, bool show)
{
    if (show) return count < INT_MAX ? count + 1 : count;
    return count > INT_MIN ? count - 1 : count;
}

}  // namespace

FilePointerDisplay::FilePointerDisplay(std::filesystem::path folder) : path_(std::move(folder) / "PointerDisplayCount") {}

int FilePointerDisplay::ShowCursor(bool show)
{
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only our own plain file: one that another user placed in a shared
    // folder could hide the pointer, or hold a count that takes hours to undo.
    struct stat st {};
    const bool ours = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (fd >= 0 && !ours) errno = EPERM;
    if (!ours || ::flock(fd, LOCK_EX) != 0) {
        if (!reported_) {
            std::fprintf(stderr, "pointer display: cannot use %s (%s); keeping the count in this process\n",
                         path_.c_str(), std::strerror(errno));
            reported_ = true;
        }
        if (fd >= 0) ::close(fd);
        fallback_ = Step(fallback_, show);
        return fallback_;
    }

    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const int count = Step(got > 0 ? ParseCount(text, static_cast<size_t>(got)) : 0, show);

    char out[kTextSize + 1];
    std::snprintf(out, sizeof out, "%+011d\n", count);
    if (::pwrite(fd, out, kTextSize, 0) != static_cast<ssize_t>(kTextSize) || ::ftruncate(fd, kTextSize) != 0) {
        if (!reported_) {
            std::fprintf(stderr, "pointer display: cannot write %s (%s)\n", path_.c_str(), std::strerror(errno));
            reported_ = true;
        }
    }
    ::close(fd);  // drops the lock
    return count;
}

}  // namespace tavrel::platform
