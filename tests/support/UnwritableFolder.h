#pragma once

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::test {

// Makes a folder refuse new entries for as long as this object lives, also for
// root, who ignores permission bits: root sets the folder's immutable
// attribute, anyone else takes away the write permission. Works() tells
// whether a probe file could still be made; a test skips when it could.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::filesystem::path& dir) : dir_(dir)
    {
        if (::geteuid() == 0) {
            fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
            }
        } else {
            ::chmod(dir.c_str(), 0555);
        }
        const std::filesystem::path probe = dir / ".probe";
        const int p = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        works_ = p < 0;
        if (p >= 0) {
            ::close(p);
            ::unlink(probe.c_str());
        }
    }
    ~UnwritableFolder()
    {
        if (immutable_) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
        }
        if (fd_ >= 0) ::close(fd_);
        ::chmod(dir_.c_str(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool Works() const { return works_; }

private:
    std::filesystem::path dir_;
    int fd_ = -1;
    bool immutable_ = false;
    bool works_ = false;
};

}  // namespace tavrel::test
