#include "platform/ProcessPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tavrel::platform::ProcessPriority;
using tavrel::platform::SystemProcessPriority;

namespace {

int NiceOf(pid_t tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// Runs body in a child process and returns its exit code (or -1).
template <class F>
int InChild(F body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What the system says is what is reported, whether or not the process may
// raise its priority; every thread follows.
TEST(SystemProcessPriority, ReportsTheLevelInForceOnEveryThread)
{
    const int rc = InChild([] {
        std::atomic<pid_t> workerTid{0};
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            workerTid = static_cast<pid_t>(syscall(SYS_gettid));
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (workerTid == 0) std::this_thread::yield();
        SystemProcessPriority priority;
        std::string error;
        const int high = priority.Apply(ProcessPriority::pl_High, &error);
        const int mainNice = NiceOf(getpid());
        const int workerNice = NiceOf(workerTid);
        int code = 0;
        if (high != (mainNice <= -10 ? 1 : 0)) code = 1;                  // reported as in force
        if (high == 1 && (!error.empty() || workerNice != -10)) code = 2;  // all threads raised
        if (high == 0 && error.empty()) code = 3;                          // a refusal says so
        const int normal = priority.Apply(ProcessPriority::pl_Normal, &error);
        if (high == 1 && (normal != 0 || NiceOf(getpid()) != 0 || NiceOf(workerTid) != 0)) code = 4;
        stop = true;
        worker.join();
        return code;
    });
    EXPECT_EQ(rc, 0);
}

// Without the privilege to raise it, the request is refused and the normal
// level is reported, never high.
TEST(SystemProcessPriority, ARefusalReportsTheNormalLevel)
{
    const int rc = InChild([] {
        if (geteuid() == 0 && setuid(65534) != 0) return 10;  // drop root's privilege
        rlimit lim{};
        if (getrlimit(RLIMIT_NICE, &lim) == 0 && lim.rlim_cur >= 30) return 20;  // may raise anyway
        SystemProcessPriority priority;
        std::string error;
        if (priority.Apply(ProcessPriority::pl_High, &error) != ProcessPriority::pl_Normal) return 1;
        if (error.empty()) return 2;
        if (SystemProcessPriority::Current() != ProcessPriority::pl_Normal) return 3;
        return 0;
    });
    if (rc == 10) GTEST_SKIP() << "cannot drop the privilege to raise the priority";
    if (rc == 20) GTEST_SKIP() << "this user may raise the priority (RLIMIT_NICE)";
    EXPECT_EQ(rc, 0);
}

}  // namespace
