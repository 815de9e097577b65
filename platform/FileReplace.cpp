/*
 * Replaces a file by writing a temporary one beside it and renaming that over the name. The folder
 * is opened first, and the later steps work relative to its descriptor, so they stay in the same
 * folder even if its path is changed meanwhile. Failures come back as a result naming the path and
 * the reason.
 */
#include "platform/FileReplace.h"

#include "platform/OwnedFd.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {

namespace {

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
    // A write may take just part of the bytes, so the rest is offered again.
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
    if (dir.Get() < 0) return Failure(folder, "open the folder", errno);
    if (!subfolder.empty()) {
        const std::string sub(subfolder);
        dirPath /= sub;
        // EEXIST also arises when the name is a file or a link; the open below refuses both.
        if (::mkdirat(dir.Get(), sub.c_str(), 0777) != 0 && errno != EEXIST)
            return Failure(dirPath, "create the folder", errno);
        Fd inner(::openat(dir.Get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.Get() < 0) return Failure(dirPath, "open the folder", errno);
        dir = Fd(inner.Release());
    }
    const std::string target(name);
    const std::filesystem::path path = dirPath / target;

    struct stat st {};
    // A missing file or a symbolic link fails this test and goes on to be written.
    if (::fstatat(dir.Get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        WriteProtected(st.st_mode))
        return {ReplaceOutcome::KeptReadOnly, {}};

    std::random_device seed;
    std::mt19937 random(seed());
    std::string temp;
    Fd file;
    // The exclusive create fails with EEXIST if the name is taken, and another random number is
    // tried; any other error ends the attempts at once.
    for (int attempt = 0; attempt < 100 && file.Get() < 0; ++attempt) {
        temp = "." + target + "." + std::to_string(random() % 1000000u) + ".tmp";
        file = Fd(::openat(dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.Get() < 0 && errno != EEXIST) return Failure(dirPath / temp, "create", errno);
    }
    if (file.Get() < 0) return Failure(dirPath / temp, "create", EEXIST);

    int err = 0;
    if (!WriteAll(file.Get(), bytes) || ::fsync(file.Get()) != 0) err = errno;
    // Release gives up ownership, so the descriptor is not closed a second time. A close can still
    // report a write error, but an earlier one takes precedence.
    if (::close(file.Release()) != 0 && err == 0) err = errno;
    // Renaming comes last, after flush and close succeeded, so incomplete bytes never reach the
    // target name.
    if (err == 0 && ::renameat(dir.Get(), temp.c_str(), dir.Get(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir.Get(), temp.c_str(), 0);
        return Failure(path, "write", err);
    }
    return {ReplaceOutcome::Written, {}};
}

}  // namespace tavrel::platform
