#pragma once

// The fuzz input as a plain file that the code under test opens by name, in
// a private folder on a memory file system where there is one (no disk
// traffic per run). A plain file, not a /proc/self/fd link: the settings file
// follows links one step at a time by their text, as it must, and the text
// of a memory file's descriptor link names no file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace tavrel::fuzz {

class MemFile {
public:
    MemFile(const uint8_t* data, size_t size)
    {
        static std::atomic<unsigned> next{0};
        const std::string& dir = Folder();
        if (dir.empty()) return;
        path_ = dir + "/input" + std::to_string(next++);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            path_.clear();
            return;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        ok_ = done == size;
    }
    ~MemFile()
    {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    bool Ok() const { return ok_; }
    std::string Path() const { return path_; }

private:
    // Made once per process, mode 0700, removed at its end.
    static const std::string& Folder()
    {
        static const std::string dir = [] {
            for (const char* base : {"/dev/shm", "/tmp"}) {
                std::string name = std::string(base) + "/tavrel-fuzz-XXXXXX";
                if (::mkdtemp(name.data()) != nullptr) return name;
            }
            return std::string();
        }();
        static const bool removedAtExit = [] {
            std::atexit([] { ::rmdir(Folder().c_str()); });
            return true;
        }();
        (void)removedAtExit;
        return dir;
    }

    std::string path_;
    bool ok_ = false;
};

}  // namespace tavrel::fuzz
