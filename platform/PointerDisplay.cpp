#include "platform/PointerDisplay.h"

#include "platform/FileLockWait.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {

namespace {

constexpr const char* kCountName = "PointerDisplayCount";
// Each display's own change of the count, in "PointerDisplayCount.<pid>.<n>",
// locked (shared) by its display for as long as it lives.
constexpr const char* kChangePrefix = "PointerDisplayCount.";

// Fixed width, so that rewriting in place never leaves digits of a longer
// old text behind.
constexpr size_t kTextSize = 12;

FileLockGate g_countGate("pointer display");
std::atomic<unsigned> g_displays {0};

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

int ReadCount(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? ParseCount(text, static_cast<size_t>(got)) : 0;
}

bool WriteCount(int fd, int count)
{
    char out[kTextSize + 1];
    std::snprintf(out, sizeof out, "%+011d\n", count);
    return ::pwrite(fd, out, kTextSize, 0) == static_cast<ssize_t>(kTextSize) && ::ftruncate(fd, kTextSize) == 0;
}

// One step of the count, held at the ends of int.
int Step(int count, bool show)
{
    if (show) return count < INT_MAX ? count + 1 : count;
    return count > INT_MIN ? count - 1 : count;
}

// The count less a change, held at the ends of int.
int Undo(int count, int change)
{
    const long long v = static_cast<long long>(count) - change;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Our own plain file: one that another user placed in a shared folder could
// hide the pointer, or hold a count that takes hours to undo.
bool Ours(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Undoes the changes of displays whose process is gone (their record is no
// longer locked) and removes their records. Runs under the count lock.
int UndoChangesOfTheGone(const std::filesystem::path& folder, int count)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return count;
    const int dirFd = ::dirfd(dir);
    const size_t prefix = std::strlen(kChangePrefix);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, kChangePrefix, prefix) != 0) continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (Ours(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            count = Undo(count, ReadCount(fd));
            ::unlinkat(dirFd, e->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
    return count;
}

}  // namespace

FilePointerDisplay::FilePointerDisplay(std::filesystem::path folder, Changes changes)
    : folder_(std::move(folder)),
      changes_(changes),
      path_(folder_ / kCountName),
      changePath_(folder_ / (kChangePrefix + std::to_string(::getpid()) + "." +
                             std::to_string(g_displays.fetch_add(1, std::memory_order_relaxed))))
{
}

FilePointerDisplay::~FilePointerDisplay()
{
    if (changeFd_ < 0) return;
    // What this display changed and did not restore is undone now, as it
    // would be by the next user once the process is gone.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (change_ != 0 && Ours(fd) && g_countGate.Take(fd, LOCK_EX, path_, "restoring the pointer display count")) {
        WriteCount(fd, Undo(ReadCount(fd), change_));
        change_ = 0;
    }
    // A change left standing keeps its record, now unlocked, for the next user.
    if (change_ == 0) ::unlink(changePath_.c_str());
    ::close(changeFd_);
    if (fd >= 0) ::close(fd);
}

// Records this display's change in its own file, made at the first call.
void FilePointerDisplay::RecordChange()
{
    if (changeFd_ < 0) {
        changeFd_ = ::open(changePath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (changeFd_ >= 0 && ::flock(changeFd_, LOCK_SH | LOCK_NB) != 0) {
            ::close(changeFd_);
            changeFd_ = -1;
        }
        if (changeFd_ < 0) {
            if (!reported_) {
                std::fprintf(stderr, "pointer display: cannot record this program's change in %s (%s)\n",
                             changePath_.c_str(), std::strerror(errno));
                reported_ = true;
            }
            return;
        }
    }
    WriteCount(changeFd_, change_);
}

int FilePointerDisplay::ShowCursor(bool show)
{
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const bool ours = Ours(fd);
    if (fd >= 0 && !ours) errno = EPERM;
    const int err = errno;
    if (!ours || !g_countGate.Take(fd, LOCK_EX, path_, "changing the pointer display count")) {
        if (!reported_ && !ours) {
            std::fprintf(stderr, "pointer display: cannot use %s (%s); keeping the count in this process\n",
                         path_.c_str(), std::strerror(err));
            reported_ = true;
        }
        if (fd >= 0) ::close(fd);
        shared_ = false;
        fallback_ = Step(fallback_, show);
        return fallback_;
    }

    const int before = UndoChangesOfTheGone(folder_, ReadCount(fd));
    const int count = Step(before, show);
    if (changes_ == Changes::UndoneWhenGone) {
        change_ = Undo(change_, before - count);
        RecordChange();
    }
    shared_ = WriteCount(fd, count);
    if (!shared_ && !reported_) {
        std::fprintf(stderr, "pointer display: cannot write %s (%s)\n", path_.c_str(), std::strerror(errno));
        reported_ = true;
    }
    ::close(fd);  // drops the lock
    return count;
}

}  // namespace tavrel::platform
