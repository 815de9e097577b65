/*
 * Gives a descriptor a single owner: a move or Release hands it on and leaves -1 behind, which the
 * destructor skips, so the former owner cannot close it.
 */
#pragma once

#include <unistd.h>

namespace tavrel::platform {

// An owned descriptor; closes on scope exit unless released.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Takes ownership of fd after closing the old one, so fd must not be the descriptor already
    // held.
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace tavrel::platform
