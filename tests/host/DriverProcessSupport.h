#pragma once

// The real driver program in a folder of the test's own, and a stand-in
// panel (driver_peer) that joins its group as a slave with the variables the
// test names.

#include "platform/IniFile.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavrel::test {

using namespace std::chrono_literals;

inline constexpr auto kStartTimeout = 20s;  // a program start, sanitizers included
inline constexpr auto kReplyTimeout = 10s;  // a command to the peer or the driver
inline constexpr auto kExitTimeout = 10s;   // a driver asked to end

inline std::string ReadWholeFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A pipe end moved above the standard descriptors: a test runner may start
// the test with standard input closed, and a pipe would then take its place.
inline int AboveStandard(int fd)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

inline pid_t Spawn(const std::filesystem::path& exe, const std::vector<std::string>& args, int stdinFd, int stdoutFd,
                   const std::filesystem::path& stderrFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> all{exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A driver process started from its own folder, so that its settings file is
// the test's own.
class Driver {
public:
    explicit Driver(const std::filesystem::path& exe) : err_(CaseDir() / ("driver" + std::to_string(++count_) + ".err"))
    {
        pid_ = Spawn(exe, {}, -1, -1, err_);
    }
    ~Driver()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    bool Running()
    {
        Reap();
        return pid_ > 0 && !exited_;
    }
    // Waits for the process to end; true when it ended by itself with code 0.
    bool ExitsCleanly(std::chrono::milliseconds timeout)
    {
        WaitUntil([&] { return !Running(); }, timeout);
        return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    std::string Errors() const { return ReadWholeFile(err_); }

private:
    void Reap()
    {
        if (pid_ > 0 && !exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    }

    static inline int count_ = 0;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// A panel's side of some shared variables, in a separate process. Variables
// are given as driver_peer takes them ("Section/Name:Type[:Count]") and named
// by their position in that list.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& variables)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) *fd = AboveStandard(*fd);
        pid_ = Spawn(HelperDir() / "driver_peer", variables, in[0], out[1], CaseDir() / "peer.err");
        ::close(in[0]);
        ::close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
        ready_ = ReadLine() == "ready";
    }
    ~PeerProcess()
    {
        if (toPeer_ >= 0) {
            Send("q");
            ::close(toPeer_);
        }
        if (fromPeer_ >= 0) ::close(fromPeer_);
        if (pid_ > 0) {
            int status = 0;
            if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kReplyTimeout)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ready() const { return ready_; }

    int Read(size_t v, int element = 0) { return std::atoi(Ask(ReadCommand(v, element)).c_str()); }
    double ReadNumber(size_t v, int element = 0) { return std::atof(Ask(ReadCommand(v, element)).c_str()); }
    void Write(size_t v, double value)
    {
        std::ostringstream command;
        command.precision(9);
        command << "w " << v << ' ' << value;
        EXPECT_EQ(Ask(command.str()), "ok");
    }
    // "masters slaves"
    std::string Counts() { return Ask("m"); }

    bool WaitFor(size_t v, int value, std::chrono::milliseconds timeout = kReplyTimeout)
    {
        return WaitUntil([&] { return Read(v) == value; }, timeout);
    }

private:
    static std::string ReadCommand(size_t v, int element)
    {
        return "r " + std::to_string(v) + " " + std::to_string(element);
    }
    std::string Ask(const std::string& command)
    {
        Send(command);
        return ReadLine();
    }
    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        [[maybe_unused]] const ssize_t n = ::write(toPeer_, line.data(), line.size());
    }
    std::string ReadLine()
    {
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        for (;;) {
            const size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return "timeout";
            pollfd pfd{fromPeer_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fromPeer_, buf, sizeof buf);
            if (n <= 0) return "closed";
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string buffer_;
    bool ready_ = false;
};

// The driver program copied into a folder of the test's own.
class DriverFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::signal(SIGPIPE, SIG_IGN);  // a peer that died is a failed read, not a crash
        std::filesystem::create_directories(folder_);
        const std::filesystem::path built = ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, exe_);
        std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    }

    std::filesystem::path Settings() const { return folder_ / "Tavrel.INI"; }
    // The driver has written its settings file on its first tick.
    bool SettingsWritten()
    {
        return WaitUntil([&] { return platform::IniFile(Settings()).SectionExists("Product"); }, kStartTimeout);
    }

    std::filesystem::path folder_ = CaseDir() / "prog";
    std::filesystem::path exe_ = folder_ / "Tavrel_Driver";
};

}  // namespace tavrel::test
