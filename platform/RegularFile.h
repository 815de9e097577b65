#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavrel::platform {

// How a file is opened: to be read from its start, or to be written from
// empty (made when missing, 0666 less the umask).
enum class FileUse { Read, WriteNew };

// A stream on the file, or none and why (the path and the reason).
struct RegularFile {
    std::FILE* File = nullptr;  // the caller closes it with fclose
    std::string Error;
};

// Opens a regular file as a binary stream. The open itself never waits: a
// FIFO or a device at the path would hold the caller until a peer came, or
// for ever, so anything but a regular file is refused (and never emptied).
// Symbolic links are followed, as for any file the user names.
RegularFile OpenRegularFile(const std::filesystem::path& path, FileUse use);

// The same check for a descriptor: opens the path with flags |
// O_NONBLOCK | O_CLOEXEC (mode 0666 for O_CREAT) and returns the descriptor,
// blocking again, only when it is a regular file; -1 and why otherwise.
// *notRegular tells a refused kind of file from a failed open.
int OpenRegularDescriptor(const std::filesystem::path& path, int flags, std::string* error, bool* notRegular);
// The same for name in the folder dirFd (or AT_FDCWD); path names it in the
// error.
int OpenRegularDescriptorAt(int dirFd, const char* name, const std::filesystem::path& path, int flags,
                            std::string* error, bool* notRegular);

// A file whose owner took away every write bit was made read-only on
// purpose: it is kept, also for root, whom access() would let through. One
// rule for every file the programs replace.
bool WriteProtected(unsigned mode);

}  // namespace tavrel::platform
