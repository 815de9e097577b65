/*
 * Runs Xvfb as a child process and learns from a pipe which display number it took. Start() forks,
 * then reads the pipe until a whole number has come or the time is up; Stop() ends the child and
 * reaps it. A positive pid_ marks a child that is still to be reaped, and the signalling methods
 * do nothing without one.
 */
#include "tests/support/XvfbServer.h"

#include "tests/support/TestDirs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavrel::test {

namespace {

// Walks PATH piece by piece and returns the first executable Xvfb, or an empty string. With
// "/usr/bin::/bin" the pieces are "/usr/bin", "" and "/bin"; the empty one is skipped.
std::string FindXvfb()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool XvfbServer::Installed() { return !FindXvfb().empty(); }

XvfbServer::~XvfbServer() { Stop(); }

bool XvfbServer::Start(std::chrono::milliseconds timeout)
{
    // A second Start() replaces the server, so Display() may change.
    Stop();
    const std::string program = FindXvfb();
    if (program.empty()) {
        error_ = "Xvfb is not installed (scripts/install-deps installs it)";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The server writes its display number to descriptor 3 once it accepts
    // clients; its own output goes to the case's folder.
    const std::string log = (CaseDir().empty() ? std::filesystem::path("/tmp") : CaseDir()) / "xvfb.log";
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    std::vector<std::string> args = {program, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    // argv points into the strings of args, so args must not change from here to the exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // fork rather than posix_spawn: the server must die with the test process
    // even when the test never gets to stop it (a crash, an abort, a suite
    // that keeps its server for the life of the process).
    const pid_t parent = ::getpid();
    // Linux ties the parent-death signal to the thread that forks, so Start() belongs on a thread
    // that outlives the server.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would ever come; the changed
        // parent id shows that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 3);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // errno is saved first, because the close calls below may overwrite it.
    const int rc = pid < 0 ? errno : 0;
    // The parent also drops its write end, so that read() returns 0 if the server dies instead of
    // waiting for the deadline.
    if (logFd >= 0) ::close(logFd);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        error_ = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool done = false;
    while (!done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[32];
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the server ended without a number
        // The number may come in pieces: "9" and then "9\n" give "99". Only the newline proves
        // that it is complete.
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] == '\n') done = true;
            else if (!done) number += buf[i];
        }
    }
    ::close(fds[0]);
    if (!done || number.empty()) {
        error_ = "Xvfb gave no display number in time; see " + log;
        Stop();
        return false;
    }
    display_ = ":" + number;
    return true;
}

void XvfbServer::Signal(int sig)
{
    if (pid_ > 0) ::kill(pid_, sig);
}

void XvfbServer::Kill()
{
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Stop();
}

// A stopped process acts on SIGTERM only once resumed, hence the SIGCONT after it. The wait has no
// time limit and leaves no zombie behind.
void XvfbServer::Stop()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    display_.clear();
}

}  // namespace tavrel::test
