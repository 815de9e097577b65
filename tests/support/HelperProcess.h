#pragma once

#include "tests/support/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

// A helper program run as a child: commands go to its stdin, its stdout lines
// are collected for the test to wait on. It runs in a process group of its
// own, so that a test may stop it.
class HelperProcess {
public:
    explicit HelperProcess(const std::string& program);
    ~HelperProcess();  // kills the child if it still runs
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return child_.Started(); }
    void Send(const std::string& line) { child_.Send(line); }
    // Waits until a line that starts with prefix arrives after the first
    // `skip` such lines; returns it, or "" on time-out.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds timeout, size_t skip = 0);
    // Sends "echo <n>" and waits for it: every line printed before is in.
    bool Sync(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    size_t CountLines(const std::string& prefix);
    std::vector<std::string> Lines(const std::string& prefix);
    void Signal(int sig) { child_.Signal(sig); }
    // Waits for the child to end: its exit code, 128 + the signal that killed
    // it, or -1.
    int Wait(std::chrono::milliseconds timeout) { return child_.Wait(timeout); }

private:
    void Reader();

    ChildProcess child_;
    int syncs_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

}  // namespace tavrel::test
