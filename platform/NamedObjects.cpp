#include "platform/NamedObjects.h"

#include "platform/FileLockWait.h"
#include "platform/OwnedFd.h"
#include "platform/UserOwned.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDirLockName = ".lock";

// flock that survives signals arriving during a blocking wait.
int FlockRetry(int fd, int op)
{
    int rc;
    do rc = ::flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Object names become file names in the runtime directory: one plain path
// component, never hidden (that keeps ".", ".." and ".lock" out).
bool ValidName(std::string_view name)
{
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void SetError(std::string* error, std::string text)
{
    if (error != nullptr) *error = std::move(text);
}

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Which setting chose the runtime directory: what a user changes to choose
// another.
enum class ChosenBy { kOwnVariable, kUserRuntimeDir, kDefault };

std::string ChooseRuntimePath(ChosenBy* by = nullptr)
{
    ChosenBy unused;
    if (by == nullptr) by = &unused;
    const char* own = std::getenv("TAVREL_RUNTIME_DIR");
    if (own != nullptr && *own != '\0') {
        *by = ChosenBy::kOwnVariable;
        return own;
    }
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && *xdg != '\0') {
        *by = ChosenBy::kUserRuntimeDir;
        return std::string(xdg) + "/tavrel";
    }
    *by = ChosenBy::kDefault;
    return "/tmp/tavrel-" + std::to_string(::geteuid());
}

std::string ForeignDirText(const std::string& dir, uid_t owner)
{
    return "runtime directory " + dir + " belongs to another user (" + UserText(owner) + ")";
}

// What every refusal leaves the user: a directory of their own.
constexpr const char* kOwnDirRemedy =
    "set TAVREL_RUNTIME_DIR to a directory of your own (it is created with mode 0700 when missing)";

// Why a runtime directory is refused, and what the user can do about it.
void Refuse(std::string* error, std::string* remedy, std::string why, const std::string& firstRemedy = {})
{
    SetError(error, std::move(why));
    if (remedy != nullptr)
        *remedy = firstRemedy.empty() ? std::string(kOwnDirRemedy) : firstRemedy + ", or " + kOwnDirRemedy;
}

// Why the runtime directory could not be opened, from what the path is: a
// user cannot open another user's private directory, and the refusal of the
// open alone does not say whose it is.
void RefuseUnopened(const std::string& dir, int err, std::string* error, std::string* remedy)
{
    const std::string what = "runtime directory " + dir;
    const std::string removed = "have " + dir + " removed";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Refuse(error, remedy, what + " is a symbolic link", removed);
        if (!S_ISDIR(st.st_mode)) return Refuse(error, remedy, what + " is not a directory", removed);
        if (st.st_uid != ::geteuid())
            return Refuse(error, remedy, ForeignDirText(dir, st.st_uid),
                          removed + " by its owner or the administrator");
    }
    Refuse(error, remedy, ErrnoText("cannot open runtime directory " + dir, err));
}

// A folder's permission bits as chmod takes them, for a refusal.
std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What a user can do about a folder above the runtime directory that another
// user can change: choose another runtime directory, by the setting that
// chose this one.
std::string AboveRemedy(ChosenBy by)
{
    if (by == ChosenBy::kUserRuntimeDir)
        return "unset XDG_RUNTIME_DIR or set it to a folder of your own (su - sets it for the user it starts)";
    return {};
}

// The folder that is to hold the runtime directory `dir`, opened from / down
// one folder at a time without following a link, each folder checked to be
// this user's or root's with nobody else able to write in it, unless it is
// sticky (as /tmp is: others may add to it, but not move or remove what is
// ours). Whoever can write in a folder above could exchange the runtime
// directory for one of theirs at any moment, and back again; a folder found
// sound cannot have its entries replaced by anyone else afterwards, so the
// next one down is checked where it stays. Links are resolved once, before
// the walk: *resolved is the path that the walk went down, which every later
// use of the directory goes by, and *leaf its last part. A path with no
// folder above it ("/") gives AT_FDCWD with *resolved as given.
Fd OpenSoundParent(const std::string& dir, bool create, ChosenBy by, std::string* resolved, std::string* leaf,
                   std::string* error, std::string* remedy)
{
    fs::path given = fs::path(dir).lexically_normal();
    if (!given.has_filename() && given.has_relative_path()) given = given.parent_path();
    *resolved = dir;
    leaf->clear();
    if (!given.has_relative_path()) return Fd(AT_FDCWD);
    *leaf = given.filename().string();
    const fs::path above = given.has_parent_path() ? given.parent_path() : fs::path(".");
    char* real = ::realpath(above.c_str(), nullptr);
    if (real == nullptr) {
        Refuse(error, remedy,
               ErrnoText(std::string(create ? "cannot create" : "cannot open") + " runtime directory " + dir, errno),
               AboveRemedy(by));
        return Fd();
    }
    const std::string parent = real;
    std::free(real);
    *resolved = (parent == "/" ? parent : parent + "/") + *leaf;

    const std::string what = "runtime directory " + *resolved;
    Fd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string at = "/";
    const fs::path steps(parent);
    for (auto step = steps.begin();; ++step) {
        if (!fd.Valid()) {
            Refuse(error, remedy, ErrnoText("cannot open the folder " + at + " above " + what, errno),
                   AboveRemedy(by));
            return Fd();
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) {
            Refuse(error, remedy, ErrnoText("cannot inspect the folder " + at + " above " + what, errno),
                   AboveRemedy(by));
            return Fd();
        }
        if (!UserOrRoot(st.st_uid)) {
            Refuse(error, remedy,
                   "the folder " + at + " above " + what + " belongs to another user (" + UserText(st.st_uid) +
                       "), who could exchange the runtime directory for one of their own",
                   AboveRemedy(by));
            return Fd();
        }
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
            Refuse(error, remedy,
                   "the folder " + at + " above " + what + " lets other users write in it without the sticky bit "
                       "(mode " + ModeText(st.st_mode) + "), so they could exchange the runtime directory for one of their own",
                   AboveRemedy(by));
            return Fd();
        }
        // Skip the root that begins the path; the rest are names.
        while (step != steps.end() && (step->empty() || *step == "/")) ++step;
        if (step == steps.end()) return fd;
        at = (at == "/" ? at : at + "/") + step->string();
        // Changed since it was resolved (made a link, say): not found sound.
        fd.Reset(::openat(fd.Get(), step->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

// Opens the directory `dir` and checks that nobody else can plant or read
// objects in it: a real directory (not a symbolic link), owned by us, closed
// to group and others, with nothing but a plain file at its lock, below
// folders that nobody else can change (above). `create` makes it first when
// missing. Nothing in a refused directory is touched. *used: the path it was
// opened by, which names it from then on.
Fd OpenCheckedDir(const std::string& given, bool create, std::string* error, std::string* remedy,
                  ChosenBy by = ChosenBy::kOwnVariable, std::string* used = nullptr)
{
    std::string dir, leaf;
    const Fd parent = OpenSoundParent(given, create, by, &dir, &leaf, error, remedy);
    if (used != nullptr) *used = dir;
    if (!parent.Valid() && parent.Get() != AT_FDCWD) return Fd();
    bool made = false;
    if (create) {
        // By its path, which nobody but this user and root can change now.
        made = ::mkdir(dir.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) {
            Refuse(error, remedy, ErrnoText("cannot create runtime directory " + dir, errno));
            return Fd();
        }
    }
    Fd fd(leaf.empty() ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        RefuseUnopened(dir, errno, error, remedy);
        return Fd();
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        Refuse(error, remedy, ErrnoText("cannot inspect runtime directory " + dir, errno));
        return Fd();
    }
    if (!S_ISDIR(st.st_mode)) {
        Refuse(error, remedy, "runtime directory " + dir + " is not a directory", "have " + dir + " removed");
        return Fd();
    }
    if (st.st_uid != ::geteuid()) {
        Refuse(error, remedy, ForeignDirText(dir, st.st_uid),
               "have " + dir + " removed by its owner or the administrator");
        return Fd();
    }
    // The umask may have taken bits we need: a directory just made gets
    // exactly 0700, through what was opened, never by a path that another
    // user may have pointed elsewhere meanwhile.
    if (made && (st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) == 0)
        st.st_mode = (st.st_mode & ~07777) | 0700;
    if ((st.st_mode & 077) != 0) {
        Refuse(error, remedy,
               "runtime directory " + dir + " is open to other users (mode " + ModeText(st.st_mode) +
                   "; its group and other users must have no access to it)",
               "make it private with chmod 700 " + dir);
        return Fd();
    }
    // Every object's open takes the directory lock, which is never opened
    // through a link: one there would fail each open for good.
    struct stat lock {};
    if (::fstatat(fd.Get(), kDirLockName, &lock, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(lock.st_mode)) {
        Refuse(error, remedy,
               "runtime directory " + dir + " holds " + kDirLockName + ", which is " +
                   (S_ISLNK(lock.st_mode) ? "a symbolic link" : "not a plain file"),
               std::string("remove ") + dir + "/" + kDirLockName);
        return Fd();
    }
    return fd;
}

// Opens the runtime directory, creating it when missing.
Fd OpenRuntimeDir(std::string* path, std::string* error, std::string* remedy = nullptr)
{
    ChosenBy by;
    const std::string dir = ChooseRuntimePath(&by);
    return OpenCheckedDir(dir, true, error, remedy, by, path);
}

// Says a lasting fault once, however many objects meet it, and again only
// when it is met ten minutes or more after it was last said.
void SayOnce(const std::string& line)
{
    static std::mutex m;
    static std::map<std::string, std::chrono::steady_clock::time_point> said;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> hold(m);
    const auto it = said.find(line);
    if (it != said.end() && now - it->second < std::chrono::minutes(10)) return;
    said[line] = now;
    std::fprintf(stderr, "named objects: %s\n", line.c_str());
}

// Holds the directory lock ".lock" exclusively for its lifetime, so that the
// holder census of an object (open, reset, last close, unlink) is atomic. The
// wait is bounded: a holder that stopped makes the operation fail, said once.
FileLockGate g_dirGate("named objects");

class DirLock {
public:
    // *error says why the lock was not had.
    DirLock(int dirFd, const std::string& dir, const char* doing, std::string* error = nullptr)
        : fd_(::openat(dirFd, kDirLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        const std::string path = dir + "/" + kDirLockName;
        if (!fd_.Valid()) {
            const std::string why = ErrnoText("cannot open " + path, errno);
            SayOnce(why + "; named objects there can be neither opened nor closed");
            SetError(error, why);
            return;
        }
        if (!g_dirGate.Take(fd_.Get(), LOCK_EX, path, doing)) {
            fd_.Reset();
            SetError(error, "cannot lock " + path + ", held by another process or failing");
        }
    }
    bool Held() const { return fd_.Valid(); }  // closing the descriptor drops the lock

private:
    Fd fd_;
};

// Opens (or creates) the plain file of an object in the runtime directory,
// never through a link and never anything but a regular file.
// A failed open leaves errno set, and 0 when what is there is no plain file.
Fd OpenObjectFile(int dirFd, const std::string& fileName)
{
    Fd fd(::openat(dirFd, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.Valid()) return fd;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : 0;
        fd.Reset();
        errno = err;
    }
    return fd;
}

// Gives every page of a new object its room on the file system now. A file
// only sized by ftruncate holds none, and the first touch of a page that a
// full file system cannot hold faults (SIGBUS) instead of failing. Where the
// file system cannot reserve, the C library writes the pages instead, which
// is safe here: nobody else holds the file while it is made.
// 0, or why not (ENOSPC on a full file system).
int Reserve(int fd, size_t size)
{
    int rc;
    do rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    while (rc == EINTR);
    return rc;
}

bool SameFile(int fd, int dirFd, const char* name)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<std::filesystem::path> RuntimeDirectory(std::string* error, std::string* remedy)
{
    std::string path;
    Fd fd = OpenRuntimeDir(&path, error, remedy);
    if (!fd.Valid()) return std::nullopt;
    return std::filesystem::path(path);
}

int OpenRuntimeFolder(const std::filesystem::path& dir, std::string* error)
{
    return OpenCheckedDir(dir.string(), false, error, nullptr).Release();
}

// The create-or-open protocol shared by every named object file.
class NamedFile {
public:
    // Opens (or creates) the object file `name` of `size` bytes and maps it.
    // When no other handle holds the file, it is reset to zeros and `init`
    // runs on the fresh bytes, still under the directory lock, so no other
    // process can see the object half made.
    // A lasting object keeps its bytes when it is opened with no holder, and
    // its file stays when its last holder closes it (see RoleRecord).
    // *error says why it failed; a cause that many objects share (a refused
    // directory, a full file system) reads the same for each of them.
    static std::unique_ptr<SharedMapping> Open(std::string_view name, size_t size,
                                               const std::function<bool(uint8_t*)>& init, bool lasting = false,
                                               std::string* error = nullptr)
    {
        SetError(error, "");
        if (!ValidName(name) || size == 0) {
            SetError(error, "invalid object name or size: " + std::string(name));
            return nullptr;
        }
        std::string dir;
        Fd dirFd = OpenRuntimeDir(&dir, error);
        if (!dirFd.Valid()) return nullptr;
        const std::string fileName(name);
        const std::string path = dir + "/" + fileName;
        const std::string doing = "opening " + fileName;
        DirLock lock(dirFd.Get(), dir, doing.c_str(), error);
        if (!lock.Held()) return nullptr;

        Fd fd = OpenObjectFile(dirFd.Get(), fileName);
        if (!fd.Valid()) {
            SetError(error, errno == 0 ? path + " is not a plain file" : ErrnoText("cannot open " + path, errno));
            return nullptr;
        }

        const bool fresh = FlockRetry(fd.Get(), LOCK_EX | LOCK_NB) == 0;
        if (fresh) {
            // No live holder: whatever the file holds was left by a crash
            // (a lasting object of the right size keeps it).
            struct stat st {};
            const bool keep = lasting && ::fstat(fd.Get(), &st) == 0 && static_cast<uint64_t>(st.st_size) == size;
            if (!keep && (::ftruncate(fd.Get(), 0) != 0 || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)) {
                SetError(error, ErrnoText("cannot make new objects in runtime directory " + dir, errno));
                return nullptr;
            }
            if (const int err = Reserve(fd.Get(), size); err != 0) {
                // No room: like any other failed open, it leaves nothing behind.
                if (!keep) Discard(fd.Get(), dirFd.Get(), fileName.c_str());
                SetError(error, ErrnoText("runtime directory " + dir + " has no room for new objects", err));
                return nullptr;
            }
            // Downgrade to a holder's lock; the directory lock keeps this
            // non-atomic conversion out of every other census.
            if (FlockRetry(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
                SetError(error, ErrnoText("cannot lock " + path, errno));
                return nullptr;
            }
        } else {
            if (errno != EWOULDBLOCK || FlockRetry(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
                SetError(error, ErrnoText("cannot lock " + path, errno));
                return nullptr;
            }
            struct stat st {};
            if (::fstat(fd.Get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
                // Someone holds it with another form; leave it to them.
                SetError(error, path + " is held by another process with another size");
                return nullptr;
            }
        }

        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
        if (data == MAP_FAILED) {
            SetError(error, ErrnoText("cannot map " + path, errno));
            if (fresh) Discard(fd.Get(), dirFd.Get(), fileName.c_str());
            return nullptr;
        }
        if (fresh && init && !init(static_cast<uint8_t*>(data))) {
            ::munmap(data, size);
            Discard(fd.Get(), dirFd.Get(), fileName.c_str());
            SetError(error, "cannot set up " + path);
            return nullptr;
        }

        std::unique_ptr<SharedMapping> m(new (std::nothrow) SharedMapping());
        if (!m) {
            ::munmap(data, size);
            if (fresh) Discard(fd.Get(), dirFd.Get(), fileName.c_str());
            SetError(error, "out of memory");
            return nullptr;
        }
        m->fd_ = fd.Release();
        m->data_ = static_cast<uint8_t*>(data);
        m->size_ = size;
        m->fresh_ = fresh;
        m->lasting_ = lasting;
        m->path_ = path;
        return m;
    }

    // Unmaps and closes; the last holder removes the file (a lasting object's
    // stays). True when this was the last holder.
    static bool Close(SharedMapping& m)
    {
        if (m.data_ != nullptr) ::munmap(m.data_, m.size_);
        m.data_ = nullptr;
        if (m.fd_ < 0) return false;
        Fd fd(m.fd_);
        m.fd_ = -1;

        // The directory may be gone or changed since the open; the file is
        // found again by the path it was opened under.
        const std::string::size_type slash = m.path_.rfind('/');
        if (slash == std::string::npos) return false;
        // A directory that another user made under the name since, or one
        // that is refused for any other reason, is not ours to touch: not
        // even its lock is opened or made. Our file, out of reach, stays.
        const std::string dir = m.path_.substr(0, slash);
        Fd dirFd = OpenCheckedDir(dir, false, nullptr, nullptr);
        if (!dirFd.Valid()) return false;
        const std::string name = m.path_.substr(slash + 1);
        const std::string doing = "closing " + name;
        // Without the directory lock the file stays; the next opener finds
        // no holder and resets it, so nothing stale is ever seen.
        DirLock lock(dirFd.Get(), dir, doing.c_str());
        if (!lock.Held()) return false;
        // A failed upgrade drops our shared lock too, which is what closing does.
        const bool last = FlockRetry(fd.Get(), LOCK_EX | LOCK_NB) == 0;
        if (last && !m.lasting_) Discard(fd.Get(), dirFd.Get(), name.c_str());
        fd.Reset();  // drops our flock while the directory lock is still held
        return last;
    }

    // Removes the file of a lasting object that nobody holds.
    static void Remove(std::string_view name)
    {
        if (!ValidName(name)) return;
        std::string dir;
        Fd dirFd = OpenRuntimeDir(&dir, nullptr);
        if (!dirFd.Valid()) return;
        const std::string fileName(name);
        const std::string doing = "removing " + fileName;
        DirLock lock(dirFd.Get(), dir, doing.c_str());
        if (!lock.Held()) return;
        Fd fd(::openat(dirFd.Get(), fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Valid() && FlockRetry(fd.Get(), LOCK_EX | LOCK_NB) == 0) Discard(fd.Get(), dirFd.Get(), fileName.c_str());
    }

    // A second, independent open of the object's file (its own open file
    // description), checked to be the same file.
    static int Reopen(const SharedMapping& m, int flags)
    {
        Fd fd(::open(m.path_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.Valid()) return -1;
        struct stat a {}, b {};
        if (::fstat(fd.Get(), &a) != 0 || ::fstat(m.fd_, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
            return -1;
        return fd.Release();
    }

private:
    // Removes our own file, never one that replaced it.
    static void Discard(int fd, int dirFd, const char* name)
    {
        if (SameFile(fd, dirFd, name)) ::unlinkat(dirFd, name, 0);
    }
};

// ---------------------------------------------------------------- SharedMapping

std::unique_ptr<SharedMapping> SharedMapping::Open(std::string_view name, size_t size, std::string* error)
{
    return NamedFile::Open(name, size, {}, false, error);
}

SharedMapping::~SharedMapping() { NamedFile::Close(*this); }

bool SharedMapping::Close() { return NamedFile::Close(*this); }

namespace {

// The open file fd was opened as path, and path names it no more: its last
// link is gone, or the name (or a folder above it) now leads elsewhere or
// nowhere. Two system calls, for checks made once a second.
bool NameLost(int fd, const std::string& path)
{
    struct stat own {}, named {};
    if (fd < 0 || ::fstat(fd, &own) != 0) return false;
    if (own.st_nlink == 0) return true;
    if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR;
    return own.st_dev != named.st_dev || own.st_ino != named.st_ino;
}

}  // namespace

bool SharedMapping::Unlinked() const { return NameLost(fd_, path_); }

// ---------------------------------------------------------------- SharedMutex

namespace {

pthread_mutex_t* MutexIn(const SharedMapping& m) { return reinterpret_cast<pthread_mutex_t*>(m.Data()); }

bool InitMutex(uint8_t* bytes)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
                    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(bytes), &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

timespec DeadlineOn(clockid_t clock, uint32_t timeoutMs)
{
    timespec t {};
    clock_gettime(clock, &t);
    t.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    t.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

}  // namespace

std::unique_ptr<SharedMutex> SharedMutex::Open(std::string_view name, std::string* error)
{
    auto file = NamedFile::Open(name, sizeof(pthread_mutex_t), InitMutex, false, error);
    if (!file) return nullptr;
    std::unique_ptr<SharedMutex> m(new (std::nothrow) SharedMutex());
    if (!m) {
        SetError(error, "out of memory");
        return nullptr;
    }
    m->file_ = std::move(file);
    return m;
}

SharedMutex::~SharedMutex()
{
    // A robust mutex stays on the owning thread's list until unlocked; it must
    // not be left there pointing into memory we are about to unmap.
    Release();
}

bool SharedMutex::Wait(uint32_t timeoutMs)
{
    if (!file_) return false;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not know pthread_mutex_clocklock and would take
    // every later unlock for a fault; its builds wait on the wall clock.
    const timespec deadline = DeadlineOn(CLOCK_REALTIME, timeoutMs);
    const int rc = pthread_mutex_timedlock(MutexIn(*file_), &deadline);
#else
    const timespec deadline = DeadlineOn(CLOCK_MONOTONIC, timeoutMs);
    const int rc = pthread_mutex_clocklock(MutexIn(*file_), CLOCK_MONOTONIC, &deadline);
#endif
    switch (rc) {
    case 0:
        break;
    case EOWNERDEAD:
        // The previous owner died holding it; the data it guarded is as that
        // owner left it, which every access of ours tolerates.
        pthread_mutex_consistent(MutexIn(*file_));
#if defined(__SANITIZE_THREAD__)
        // Its timed-lock wrapper records no lock for EOWNERDEAD.
        __tsan_mutex_pre_lock(MutexIn(*file_), __tsan_mutex_try_lock);
        __tsan_mutex_post_lock(MutexIn(*file_), __tsan_mutex_try_lock, 0);
#endif
        break;
    default:
        // ETIMEDOUT: not held. EDEADLK: this thread holds it already through
        // an earlier Wait; that Wait's Release is the one that frees it, so
        // this one obtained nothing. ENOTRECOVERABLE and the rest: not held.
        return false;
    }
    held_.store(true, std::memory_order_relaxed);
    return true;
}

bool SharedMutex::TryWait()
{
    if (!file_) return false;
    const int rc = pthread_mutex_trylock(MutexIn(*file_));
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(MutexIn(*file_));
    } else if (rc != 0) {
        return false;  // EBUSY, EDEADLK (held by this thread already) and the rest: not held
    }
    held_.store(true, std::memory_order_relaxed);
    return true;
}

void SharedMutex::Release()
{
    if (!file_ || !held_.load(std::memory_order_relaxed)) return;
    // Error-checking: a thread that does not own it gets EPERM and frees nothing.
    if (pthread_mutex_unlock(MutexIn(*file_)) == 0) held_.store(false, std::memory_order_relaxed);
}

bool SharedMutex::Unlinked() const { return file_ && file_->Unlinked(); }

// ---------------------------------------------------------------- RoleRecord

namespace {

bool OfdLock(int fd, size_t slot, short type, int cmd, struct flock* out = nullptr)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(slot);
    fl.l_len = 1;
    fl.l_pid = 0;  // required for OFD locks
    int rc;
    do rc = ::fcntl(fd, cmd, &fl);
    while (rc != 0 && errno == EINTR);
    if (out != nullptr) *out = fl;
    return rc == 0;
}

}  // namespace

std::unique_ptr<RoleRecord> RoleRecord::Open(std::string_view name)
{
    auto map = NamedFile::Open(name, kSlots, {}, true);
    if (!map) return nullptr;
    // The slot locks live on their own open file description; Alive() asks
    // through the mapping's, so the locks of this process show up as well.
    const int lockFd = NamedFile::Reopen(*map, O_RDWR);
    if (lockFd < 0) return nullptr;
    std::unique_ptr<RoleRecord> r(new (std::nothrow) RoleRecord());
    if (!r) {
        ::close(lockFd);
        return nullptr;
    }
    r->map_ = std::move(map);
    r->lockFd_ = lockFd;
    return r;
}

RoleRecord::~RoleRecord()
{
    for (size_t i = 0; i < kSlots; ++i)
        if (mine_[i]) Release(i);
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::optional<size_t> RoleRecord::Claim(size_t first, size_t last)
{
    if (last >= kSlots) last = kSlots - 1;
    for (size_t i = first; i <= last; ++i) {
        if (Alive(i)) continue;
        // Two claimants racing for the same dead slot: the lock decides.
        if (!OfdLock(lockFd_, i, F_WRLCK, F_OFD_SETLK)) continue;
        mine_[i] = true;
        std::atomic_ref<uint8_t>(map_->Data()[i]).store(1, std::memory_order_relaxed);
        return i;
    }
    return std::nullopt;
}

void RoleRecord::Release(size_t slot)
{
    // Only a slot this record claimed: another process's slot stays its own.
    if (slot >= kSlots || !mine_[slot]) return;
    std::atomic_ref<uint8_t>(map_->Data()[slot]).store(0, std::memory_order_relaxed);
    OfdLock(lockFd_, slot, F_UNLCK, F_OFD_SETLK);
    mine_[slot] = false;
}

void RoleRecord::Abandon(size_t slot)
{
    if (slot >= kSlots || !mine_[slot]) return;
    OfdLock(lockFd_, slot, F_UNLCK, F_OFD_SETLK);
    mine_[slot] = false;
}

bool RoleRecord::Taken(size_t slot) const
{
    if (slot >= kSlots) return false;
    return std::atomic_ref<uint8_t>(map_->Data()[slot]).load(std::memory_order_relaxed) != 0;
}

bool RoleRecord::Alive(size_t slot) const
{
    if (slot >= kSlots) return false;
    if (mine_[slot]) return true;
    struct flock fl {};
    if (!OfdLock(map_->Descriptor(), slot, F_WRLCK, F_OFD_GETLK, &fl)) return false;
    return fl.l_type != F_UNLCK;
}

void RoleRecord::ClearTaken(size_t slot)
{
    if (slot >= kSlots) return;
    std::atomic_ref<uint8_t>(map_->Data()[slot]).store(0, std::memory_order_relaxed);
}

void RoleRecord::ClearGone()
{
    for (size_t i = 0; i < kSlots; ++i)
        if (Taken(i) && !Alive(i)) ClearTaken(i);
}

void RoleRecord::Remove(std::string_view name) { NamedFile::Remove(name); }

// ---------------------------------------------------------------- InstanceLock

namespace {

enum class LockTake {
    kTaken,    // the file under the name is locked, in *out
    kOwn,      // the name leads to the file that ownFd holds locked already
    kHeld,     // another holder has it (*error empty)
    kFailed,   // it cannot be used (*error says why)
};

// Opens the lock file `name` in the runtime directory and locks it. A second
// open of the very file that ownFd holds could not lock it either, as if
// another process held it: that file is told apart by what it is.
LockTake TakeLockFile(std::string_view name, int ownFd, Fd* out, std::string* path, std::string* error)
{
    SetError(error, "");
    if (!ValidName(name)) {
        SetError(error, "invalid lock name " + std::string(name));
        return LockTake::kFailed;
    }
    std::string dir;
    Fd dirFd = OpenRuntimeDir(&dir, error);
    if (!dirFd.Valid()) return LockTake::kFailed;
    *path = dir + "/" + std::string(name);
    // The file stays after release: removing it would let a late opener lock
    // a file that the next acquirer no longer sees. O_NONBLOCK: a FIFO
    // planted under the name must not stall the open.
    Fd fd(::openat(dirFd.Get(), std::string(name).c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.Valid()) {
        SetError(error, ErrnoText("cannot open " + *path, errno));
        return LockTake::kFailed;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        SetError(error, ErrnoText("cannot inspect " + *path, errno));
        return LockTake::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        SetError(error, *path + " is not a plain file");
        return LockTake::kFailed;
    }
    struct stat own {};
    if (ownFd >= 0 && ::fstat(ownFd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
        return LockTake::kOwn;
    if (FlockRetry(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        // Held by another process: the one answer that is no fault.
        if (errno != EWOULDBLOCK) {
            SetError(error, ErrnoText("cannot lock " + *path, errno));
            return LockTake::kFailed;
        }
        return LockTake::kHeld;
    }
    *out = std::move(fd);
    return LockTake::kTaken;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(std::string_view name, std::string* error)
{
    Fd fd;
    std::string path;
    if (TakeLockFile(name, -1, &fd, &path, error) != LockTake::kTaken) return nullptr;
    std::unique_ptr<InstanceLock> l(new (std::nothrow) InstanceLock());
    if (!l) {
        SetError(error, "out of memory");
        return nullptr;
    }
    l->fd_ = fd.Release();
    l->name_ = name;
    l->path_ = path;
    return l;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Renewal InstanceLock::Renew(std::string* error)
{
    SetError(error, "");
    if (!NameLost(fd_, path_)) return Renewal::kKept;
    Fd fd;
    std::string path;
    switch (TakeLockFile(name_, fd_, &fd, &path, error)) {
    case LockTake::kOwn:
        // Its directory is back (exchanged away and back again, say): still
        // the file under the name, still held by this process.
        return Renewal::kKept;
    case LockTake::kHeld: return Renewal::kTakenByAnother;
    case LockTake::kFailed: return Renewal::kFailed;
    case LockTake::kTaken: break;
    }
    // The old file is unreachable; its lock guards nothing any more.
    ::close(fd_);
    fd_ = fd.Release();
    path_ = path;
    return Renewal::kRetaken;
}

bool InstanceLockHeld(std::string_view name)
{
    std::string error;
    const std::unique_ptr<InstanceLock> lock = InstanceLock::TryAcquire(name, &error);
    return !lock && error.empty();
}

}  // namespace tavrel::platform
