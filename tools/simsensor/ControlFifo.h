#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tavrel::sim {

// The running simulator's control: a named pipe that takes lines of text,
// such as "touch x y t1 t2 [s]" with times relative to their arrival. Anyone
// who may write to the pipe may touch the simulated sensor, so it is made
// for its owner only.
class ControlFifo {
public:
    ControlFifo() = default;
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    // Makes the pipe at path and opens it. A pipe left there by a run that
    // ended is replaced; one that a running simulator reads is not: that is
    // an error. Only the pipe made here is removed again.
    bool Open(const std::string& path, std::string* error);
    // Waits up to timeout (the whole of it without a pipe) for lines and hands each complete one to onLine.
    void Poll(std::chrono::milliseconds timeout, const std::function<void(const std::string&)>& onLine);

    // Writes one line to a simulator's pipe. False with a message when no
    // simulator listens there.
    static bool Send(const std::string& path, const std::string& line, std::string* error);

private:
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace tavrel::sim
