#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrel::test {

// Where a child's standard streams go, built up as
// ChildStreams().PipeStdin().StderrTo(file). A stream neither piped nor sent
// to a file is the test's own.
struct ChildStreams {
    ChildStreams& PipeStdin()  // written with Send, closed with CloseStdin
    {
        pipeStdin = true;
        return *this;
    }
    ChildStreams& PipeStdout()  // read with ReadLine
    {
        pipeStdout = true;
        return *this;
    }
    ChildStreams& StdoutTo(const std::filesystem::path& file)  // appended to; "/dev/null" for silence
    {
        stdoutFile = file;
        return *this;
    }
    ChildStreams& StderrTo(const std::filesystem::path& file)  // appended to
    {
        stderrFile = file;
        return *this;
    }

    ChildStreams& StderrToFd(int fd)  // the test's own descriptor, duplicated
    {
        stderrFd = fd;
        return *this;
    }
    ChildStreams& Closed(int fd)  // started with this standard stream closed, as `prog >&-` does
    {
        closed.push_back(fd);
        return *this;
    }

    bool pipeStdin = false;
    bool pipeStdout = false;
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
    int stderrFd = -1;
    std::vector<int> closed;
};

// A program run as a child of the test, started from an argument vector
// (never through a shell) in a process group of its own. Never outlives the
// test: the destructor resumes, kills and reaps a child still running.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const ChildStreams& streams = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Writes line and a newline to its stdin; false when it cannot take them.
    bool Send(const std::string& line);
    void CloseStdin();
    // The next line it prints, or nullopt when none comes in time or its
    // stdout ended (OutputEnded then tells).
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    bool OutputEnded() const { return outputEnded_; }

    void Signal(int sig);
    // Reaps it when it has ended; true while it runs.
    bool Running();
    // Waits for it to end: its exit code, 128 + the signal that killed it, or
    // -1 when it did not end in time or never started.
    int Wait(std::chrono::milliseconds timeout);

private:
    bool Reap();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    bool outputEnded_ = false;
    std::string buffer_;
};

}  // namespace tavrel::test
