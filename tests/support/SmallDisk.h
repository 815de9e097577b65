#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

// A small file system of its own (tmpfs) mounted on a folder for as long as
// this object lives, and a filler file that takes the rest of its room, so
// that a program in the folder meets a full disk. Mounting needs the right
// to (root); Works() tells whether it was had, and Error() why not.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& dir, size_t bytes) : dir_(dir)
    {
        std::filesystem::create_directories(dir);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) error_ = std::string("cannot mount a tmpfs on ") + dir.string() + ": " + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Works() const { return mounted_; }
    const std::string& Error() const { return error_; }

    // Writes the filler until the file system refuses more; true when it
    // ended full (ENOSPC).
    bool Fill()
    {
        const std::filesystem::path filler = dir_ / ".filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'x');
        int err = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) break;
        }
        // The last bytes that fit only part of a block.
        for (char c = 'x'; err == ENOSPC && ::write(fd, &c, 1) == 1;) {
        }
        ::close(fd);
        return err == ENOSPC;
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace tavrel::test
