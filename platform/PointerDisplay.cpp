#include "platform/PointerDisplay.h"

#include "platform/FileLockWait.h"
#include "platform/NamedObjects.h"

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
#include <vector>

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

int64_t ParseNumber(const char* text, size_t size)
{
    while (size > 0 && (text[0] == ' ' || text[0] == '+')) {
        ++text;
        --size;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text, text + size, value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

int64_t ReadNumber(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? ParseNumber(text, static_cast<size_t>(got)) : 0;
}

// Held at the ends of int.
int Clamp(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

int ReadCount(int fd) { return Clamp(ReadNumber(fd)); }

// A count, or a display's change of it (at most 2^32 - 1 either way, which
// fits the same width).
bool WriteCount(int fd, int64_t count)
{
    char out[kTextSize + 1];
    std::snprintf(out, sizeof out, "%+011lld\n", static_cast<long long>(count));
    return ::pwrite(fd, out, kTextSize, 0) == static_cast<ssize_t>(kTextSize) && ::ftruncate(fd, kTextSize) == 0;
}

// Our own plain file: one that another user placed in a shared folder could
// hide the pointer, or hold a count that takes hours to undo.
bool Ours(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The records of displays whose process is gone (no longer locked), held
// locked here until their changes have been undone in the count file; only
// then are they removed, so that a failed write leaves them for the next user.
class GoneRecords {
public:
    explicit GoneRecords(int folderFd)
    {
        const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        dir_ = own >= 0 ? ::fdopendir(own) : nullptr;
        if (dir_ == nullptr && own >= 0) ::close(own);
    }
    ~GoneRecords()
    {
        for (const Record& r : records_) ::close(r.fd);
        if (dir_ != nullptr) ::closedir(dir_);
    }
    GoneRecords(const GoneRecords&) = delete;
    GoneRecords& operator=(const GoneRecords&) = delete;

    // The count with the changes of the gone undone. Runs under the count lock.
    int64_t Undo(int64_t count)
    {
        if (dir_ == nullptr) return count;
        const size_t prefix = std::strlen(kChangePrefix);
        while (const dirent* e = ::readdir(dir_)) {
            if (std::strncmp(e->d_name, kChangePrefix, prefix) != 0) continue;
            const int fd = ::openat(::dirfd(dir_), e->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) continue;
            if (Ours(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                count -= ReadNumber(fd);
                records_.push_back({fd, e->d_name});
            } else {
                ::close(fd);
            }
        }
        return count;
    }
    void Remove()
    {
        for (const Record& r : records_) ::unlinkat(::dirfd(dir_), r.name.c_str(), 0);
    }

private:
    struct Record {
        int fd;
        std::string name;
    };
    DIR* dir_;
    std::vector<Record> records_;
};

// The folder, opened when the runtime directory's rule lets this user use
// it; closed on scope exit. Every file of the count is reached through it, so
// that nothing goes into a folder that another user made under its name.
class Folder {
public:
    explicit Folder(const std::filesystem::path& path) : fd_(OpenRuntimeFolder(path, &error_)) {}
    ~Folder()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int Fd() const { return fd_; }
    const std::string& Error() const { return error_; }

private:
    std::string error_;
    int fd_;
};

}  // namespace

FilePointerDisplay::FilePointerDisplay(std::filesystem::path folder, Changes changes)
    : folder_(std::move(folder)),
      changes_(changes),
      path_(folder_ / kCountName),
      changeName_(kChangePrefix + std::to_string(::getpid()) + "." +
                  std::to_string(g_displays.fetch_add(1, std::memory_order_relaxed))),
      changePath_(folder_ / changeName_)
{
}

FilePointerDisplay::~FilePointerDisplay()
{
    if (changeFd_ < 0) return;
    // What this display changed and did not restore is undone now, as it
    // would be by the next user once the process is gone.
    const Folder folder(folder_);
    const int fd = folder.Fd() < 0 ? -1 : ::openat(folder.Fd(), kCountName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (change_ != 0 && Ours(fd) && g_countGate.Take(fd, LOCK_EX, path_, "restoring the pointer display count")) {
        if (WriteCount(fd, Clamp(ReadCount(fd) - change_))) change_ = 0;
    }
    // A change left standing keeps its record, now unlocked, for the next user.
    if (change_ == 0 && folder.Fd() >= 0) ::unlinkat(folder.Fd(), changeName_.c_str(), 0);
    ::close(changeFd_);
    if (fd >= 0) ::close(fd);
}

// Records this display's change in its own file, made at the first call.
void FilePointerDisplay::RecordChange(int folderFd)
{
    if (changeFd_ < 0) {
        changeFd_ = ::openat(folderFd, changeName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    int count = 0;
    Change(show ? 1 : -1, count);
    return count;
}

std::optional<int> FilePointerDisplay::ChangeCount(int64_t by)
{
    int count = 0;
    if (!Change(by, count)) return std::nullopt;
    return count;
}

bool FilePointerDisplay::Change(int64_t by, int& count)
{
    const Folder folder(folder_);
    const int fd = folder.Fd() < 0 ? -1
                                   : ::openat(folder.Fd(), kCountName,
                                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const bool ours = Ours(fd);
    if (fd >= 0 && !ours) errno = EPERM;
    const std::string why = folder.Fd() < 0 ? folder.Error() : std::strerror(errno);
    if (!ours || !g_countGate.Take(fd, LOCK_EX, path_, "changing the pointer display count")) {
        if (!reported_ && !ours) {
            std::fprintf(stderr, "pointer display: cannot use %s (%s); keeping the count in this process\n",
                         path_.c_str(), why.c_str());
            reported_ = true;
        }
        if (fd >= 0) ::close(fd);
        shared_ = false;
        fallback_ = Clamp(int64_t {fallback_} + by);
        count = fallback_;
        return true;
    }

    GoneRecords gone(folder.Fd());
    const int before = Clamp(gone.Undo(ReadCount(fd)));
    const int after = Clamp(int64_t {before} + by);
    // Recorded before the count is written; a write that fails takes the
    // record back, so that nobody undoes a change that was never made.
    const int64_t was = change_;
    if (changes_ == Changes::UndoneWhenGone) {
        change_ += int64_t {after} - before;
        RecordChange(folder.Fd());
    }
    shared_ = WriteCount(fd, after);
    if (shared_) {
        gone.Remove();
        count = after;
    } else {
        if (!reported_) {
            std::fprintf(stderr, "pointer display: cannot write %s (%s)\n", path_.c_str(), std::strerror(errno));
            reported_ = true;
        }
        if (changes_ == Changes::UndoneWhenGone && change_ != was) {
            change_ = was;
            RecordChange(folder.Fd());
        }
        count = ReadCount(fd);
    }
    ::close(fd);  // drops the lock
    return shared_;
}

}  // namespace tavrel::platform
