/*
 * Runs a helper program as a child, with its stdin and stdout on pipes. The constructor spawns it
 * and starts a thread in Reader, which cuts the output into lines and appends them to lines_ under
 * m_. WaitLine, Lines and CountLines search that list under the same lock; nothing is taken out of
 * it, so a caller uses skip to get past earlier matches. Wait and the destructor collect the
 * child, and reaped_ keeps its pid from being used after that.
 */
#include "tests/shared/HelperProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::test {

HelperProcess::HelperProcess(const std::string& program)
{
    // O_CLOEXEC keeps the child from inheriting the spare pipe ends; dup2 clears the flag on the
    // two copies it needs. With a copy of in[1] in its hands, the child would never see its stdin
    // end.
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    // A process group of its own: a test may stop the helper, and a stopped
    // process in the runner's group would be sent SIGHUP by the kernel when
    // another process of an orphaned group exits.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // This process must have dropped out[1] by now, or Reader would never see end of file. On
    // failure pid_ stays -1 and Started() is false.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    toChild_ = in[1];
    fromChild_ = out[0];
    reader_ = std::thread([this] { Reader(); });
}

HelperProcess::~HelperProcess()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    // The join comes before fromChild_ is closed, so the thread cannot read from a descriptor
    // number that was closed or reused.
    if (reader_.joinable()) reader_.join();
    if (fromChild_ >= 0) ::close(fromChild_);
}

// An unfinished line waits in pending for the next read: "ab\ncd" then "e\n" gives "ab" and "cde".
// A last line without a newline is dropped.
void HelperProcess::Reader()
{
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        std::lock_guard lk(m_);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
}

void HelperProcess::Send(const std::string& line)
{
    if (toChild_ < 0) return;
    const std::string text = line + "\n";
    // SIGPIPE from a dead child must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string HelperProcess::WaitLine(const std::string& prefix, std::chrono::milliseconds timeout, size_t skip)
{
    std::unique_lock lk(m_);
    std::string found;
    // Each wake-up counts again from the first line, so lines that came before the call match too;
    // skip = 1 returns the second match.
    cv_.wait_for(lk, timeout, [&] {
        size_t seen = 0;
        for (const auto& l : lines_) {
            if (l.rfind(prefix, 0) != 0) continue;
            if (seen++ == skip) {
                found = l;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool HelperProcess::Sync(std::chrono::milliseconds timeout)
{
    // The rising number makes each token new, so an earlier answer still in lines_ cannot satisfy
    // this call.
    const std::string token = "echo sync" + std::to_string(++syncs_);
    Send(token);
    return WaitLine(token, timeout) == token;
}

size_t HelperProcess::CountLines(const std::string& prefix) { return Lines(prefix).size(); }

std::vector<std::string> HelperProcess::Lines(const std::string& prefix)
{
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

void HelperProcess::Signal(int sig)
{
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// A child ended by a signal gives 128 plus its number, so 137 for SIGKILL. Once the child is
// collected, a further call returns -1.
int HelperProcess::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

}  // namespace tavrel::test
