/*
 * Opens files without waiting and refuses whatever is not a regular file. Both descriptor
 * functions share one path: open, check the kind with fstat on the open descriptor, then make it
 * blocking again. OpenRegularFile builds on them, emptying a file to be written only after that
 * check, and wraps the descriptor in a stream.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {

// One write bit for anyone is enough to make this false: 0444 is protected, 0464 is not.
bool WriteProtected(unsigned mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

int OpenRegularDescriptor(const std::filesystem::path& path, int flags, std::string* error, bool* notRegular)
{
    return OpenRegularDescriptorAt(AT_FDCWD, path.c_str(), path, flags, error, notRegular);
}

int OpenRegularDescriptorAt(int dirFd, const char* name, const std::filesystem::path& path, int flags,
                            std::string* error, bool* notRegular)
{
    if (notRegular != nullptr) *notRegular = false;
    // errno still tells why when -1 comes back.
    const auto fail = [&](const std::string& why) {
        // Building the message may change errno, so it is saved first and put back last.
        const int err = errno;
        if (error != nullptr) *error = path.string() + ": " + why;
        errno = err;
        return -1;
    };
    int fd = -1;
    do {
        fd = ::openat(dirFd, name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A FIFO opened for writing without a reader.
        if (errno == ENXIO && notRegular != nullptr) *notRegular = true;
        return fail(errno == ENXIO ? "not a regular file" : std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite the errno of fstat.
        const int err = errno;
        ::close(fd);
        errno = err;
        return fail(std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular != nullptr) *notRegular = true;
        return fail(S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file");
    }
    const int fl = ::fcntl(fd, F_GETFL);
    // Removes only O_NONBLOCK and keeps the other status flags.
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

RegularFile OpenRegularFile(const std::filesystem::path& path, FileUse use)
{
    RegularFile result;
    const bool write = use == FileUse::WriteNew;
    // Emptied only once it is known to be a regular file: O_TRUNC would act
    // on whatever the path named.
    const int fd = OpenRegularDescriptor(path, write ? O_WRONLY | O_CREAT : O_RDONLY, &result.Error, nullptr);
    if (fd < 0) return result;
    if (write && ::ftruncate(fd, 0) != 0) {
        // The reason is taken before close can change errno.
        result.Error = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    // On success the stream owns the descriptor, and fclose closes both; on failure it is still
    // ours to close.
    result.File = ::fdopen(fd, write ? "wb" : "rb");
    if (result.File == nullptr) {
        result.Error = path.string() + ": " + std::strerror(errno);
        ::close(fd);
    }
    return result;
}

}  // namespace tavrel::platform
