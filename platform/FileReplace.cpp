#include "platform/FileReplace.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

ReplaceResult Failure(const std::filesystem::path& path, const std::string& what, int err)
{
    return {ReplaceOutcome::Failed, "cannot " + what + " " + path.string() + ": " + std::strerror(err)};
}

bool SingleComponent(std::string_view s)
{
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

ReplaceResult ReplaceFile(const std::filesystem::path& folder, std::string_view subfolder, std::string_view name,
                          std::string_view bytes)
{
    std::filesystem::path dirPath = folder;
    if (!SingleComponent(name) || (!subfolder.empty() && !SingleComponent(subfolder)))
        return Failure(dirPath / name, "write", EINVAL);

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Failure(folder, "open the folder", errno);
    if (!subfolder.empty()) {
        const std::string sub(subfolder);
        dirPath /= sub;
        if (::mkdirat(dir.get(), sub.c_str(), 0777) != 0 && errno != EEXIST)
            return Failure(dirPath, "create the folder", errno);
        Fd inner(::openat(dir.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0) return Failure(dirPath, "open the folder", errno);
        dir = Fd(inner.release());
    }
    const std::string target(name);
    const std::filesystem::path path = dirPath / target;

    struct stat st {};
    if (::fstatat(dir.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        WriteProtected(st.st_mode))
        return {ReplaceOutcome::KeptReadOnly, {}};

    std::random_device seed;
    std::mt19937 random(seed());
    std::string temp;
    Fd file;
    for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
        temp = "." + target + "." + std::to_string(random() % 1000000u) + ".tmp";
        file = Fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0 && errno != EEXIST) return Failure(dirPath / temp, "create", errno);
    }
    if (file.get() < 0) return Failure(dirPath / temp, "create", EEXIST);

    int err = 0;
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0) err = errno;
    if (::close(file.release()) != 0 && err == 0) err = errno;
    if (err == 0 && ::renameat(dir.get(), temp.c_str(), dir.get(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return Failure(path, "write", err);
    }
    return {ReplaceOutcome::Written, {}};
}

}  // namespace tavrel::platform
