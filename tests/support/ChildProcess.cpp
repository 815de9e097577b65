/*
 * Starts a program with posix_spawn, connects its standard streams as asked, and exchanges lines
 * with it until it is reaped. A failed start throws nothing for the spawn itself: pid_ stays -1
 * and the other methods answer from that or from the closed pipe ends. Running and Wait both go
 * through Reap, which records the exit status once; after that the process number is no longer
 * used. There is no locking here, so callers on several threads must keep to separate state.
 */
#include "tests/support/ChildProcess.h"

#include "tests/support/TestDirs.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::test {

namespace {

// A pipe end moved above the standard descriptors: a test runner may start
// the test with a standard stream closed, and a pipe would then take its place.
int AboveStandard(int fd)
{
    // Takes the lowest free descriptor from 3 up. The old one is closed even when this fails, so a
    // result of -1 leaves nothing open.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Close-on-exec keeps the pipe's own ends out of the child. If the child inherited the write end
// of its stdin, it would never see the end of its input.
bool CloexecPipe(int (&fds)[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = AboveStandard(fds[0]);
    fds[1] = AboveStandard(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0) return true;
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    return false;
}

// The reset to -1 makes a second call harmless, as when CloseStdin is followed by the destructor.
void CloseIfOpen(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ChildStreams& streams)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (streams.pipeStdin && !CloexecPipe(in)) return;
    if (streams.pipeStdout && !CloexecPipe(out)) {
        CloseIfOpen(in[0]);
        CloseIfOpen(in[1]);
        return;
    }
    constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy made by dup2 does not carry close-on-exec, so it stays open in the child while the
    // original goes.
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    if (out[1] >= 0)
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    else if (!streams.stdoutFile.empty())
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, streams.stdoutFile.c_str(), kAppend, 0600);
    if (streams.stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, streams.stderrFd, STDERR_FILENO);
    else if (!streams.stderrFile.empty())
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, streams.stderrFile.c_str(), kAppend, 0600);
    // File actions run in the order they were added, so these closes come after the redirections
    // above.
    for (int fd : streams.closed) posix_spawn_file_actions_addclose(&fa, fd);
    // A process group of its own: a test may stop the child, and a stopped
    // process in the runner's group would be sent SIGHUP by the kernel when
    // another process of an orphaned group exits.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must not change or go away before the
    // spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    CloseIfOpen(in[0]);
    // While the test held this write end, ReadLine could not see the child's output end.
    CloseIfOpen(out[1]);
    if (rc != 0) {
        CloseIfOpen(in[1]);
        CloseIfOpen(out[0]);
        return;
    }
    pid_ = pid;
    toChild_ = in[1];
    fromChild_ = out[0];
}

ChildProcess::~ChildProcess()
{
    // The wait has no time limit, but follows a SIGKILL, and leaves no zombie behind.
    if (Started() && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseIfOpen(toChild_);
    CloseIfOpen(fromChild_);
}

bool ChildProcess::Send(const std::string& line)
{
    if (toChild_ < 0) return false;
    // SIGPIPE from a child that died must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, hence the loop; it blocks while the pipe is full
        // and the child does not read.
        const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::CloseStdin() { CloseIfOpen(toChild_); }

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looks at buffered text first, so lines already read are returned even after the output
        // ended. After reading "a\nb\nc", two calls return "a" and "b", while "c" waits for its
        // newline.
        const size_t eol = buffer_.find('\n');
        if (eol != std::string::npos) {
            std::string line = buffer_.substr(0, eol);
            buffer_.erase(0, eol + 1);
            return line;
        }
        if (fromChild_ < 0 || outputEnded_) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{fromChild_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check and is not taken for
        // the end of output.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n <= 0) {
            outputEnded_ = true;
            return std::nullopt;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::Signal(int sig)
{
    // Once reaped, the number may be another process's.
    if (Started() && !reaped_) ::kill(pid_, sig);
}

bool ChildProcess::Reap()
{
    // Also keeps -1 from reaching waitpid, where it would mean any child of the test.
    if (!Started()) return true;
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    // An exit code of 3 stays 3; death by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
}

bool ChildProcess::Running() { return Started() && !Reap(); }

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (!Started()) return -1;
    return WaitUntil([&] { return Reap(); }, timeout) ? status_ : -1;
}

}  // namespace tavrel::test
