#include "tools/simsensor/ControlFifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::sim {

ControlFifo::~ControlFifo()
{
    if (fd_ < 0) return;
    // Another simulator may have put its own pipe there since: that one stays.
    struct stat own {};
    struct stat now {};
    if (::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &now) == 0 && own.st_dev == now.st_dev &&
        own.st_ino == now.st_ino) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
}

bool ControlFifo::Open(const std::string& path, std::string* error)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a pipe of an earlier run is replaced, never another file.
        if (!S_ISFIFO(st.st_mode)) {
            if (error) *error = path + " exists and is not a pipe";
            return false;
        }
        // A writer can open a pipe without waiting only while it has a reader.
        const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            if (error) *error = "another simulated sensor already listens at " + path;
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::mkfifo(path.c_str(), 0600) != 0) {
        if (error) *error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read and write: the pipe then never reports an end when a writer
    // closes, and the reader needs no reopening.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    path_ = path;
    return true;
}

void ControlFifo::Poll(std::chrono::milliseconds timeout, const std::function<void(const std::string&)>& onLine)
{
    // Without a pipe this is just the wait.
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, fd_ < 0 ? 0 : 1, static_cast<int>(timeout.count())) <= 0) return;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        buffer_.append(buf, static_cast<size_t>(n));
    }
    // A line longer than any command is dropped rather than kept growing.
    if (buffer_.size() > 4096 && buffer_.find('\n') == std::string::npos) buffer_.clear();
    for (size_t eol; (eol = buffer_.find('\n')) != std::string::npos;) {
        const std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        onLine(line);
    }
}

bool ControlFifo::Send(const std::string& path, const std::string& line, std::string* error)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        if (error) *error = "no simulated sensor listens at " + path;
        return false;
    }
    // Without a reader the open fails (ENXIO) instead of blocking.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "no simulated sensor listens at " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = line + "\n";
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        if (error) *error = "cannot write to " + path;
        return false;
    }
    return true;
}

}  // namespace tavrel::sim
