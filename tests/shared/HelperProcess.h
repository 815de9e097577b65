#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tavrel::test {

// A helper program run as a child: commands go to its stdin, its stdout lines
// are collected for the test to wait on.
class HelperProcess {
public:
    explicit HelperProcess(const std::string& program);
    ~HelperProcess();  // kills the child if it still runs
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Send(const std::string& line);
    // Waits until a line that starts with prefix arrives after the first
    // `skip` such lines; returns it, or "" on time-out.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds timeout, size_t skip = 0);
    // Sends "echo <n>" and waits for it: every line printed before is in.
    bool Sync(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    size_t CountLines(const std::string& prefix);
    std::vector<std::string> Lines(const std::string& prefix);
    void Signal(int sig);
    // Waits for the child to end; its exit status or -1.
    int Wait(std::chrono::milliseconds timeout);

private:
    void Reader();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
    int syncs_ = 0;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

}  // namespace tavrel::test
