#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::test {

// Runs body in a forked child that file permission bits bind, so that a file
// without read permission cannot be read. Root drops the capabilities that
// let it read and write any file but keeps its user id, so that the folders
// and objects it made stay its own. The child's checks are gtest checks; it
// ends 0 when they passed, 1 when one failed and 2 when root could not drop
// its capabilities. Only for tests that run no threads of their own.
inline int RunBoundByPermissions(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The same as a check of the calling test: skips when permissions cannot be
// made to bind, fails when a check of the child failed.
#define TAVREL_RUN_BOUND_BY_PERMISSIONS(body)                                                          \
    do {                                                                                               \
        const int tavrelBoundResult = ::tavrel::test::RunBoundByPermissions(body);                     \
        if (tavrelBoundResult == 2) GTEST_SKIP() << "cannot make file permissions bind this process"; \
        EXPECT_EQ(tavrelBoundResult, 0) << "a check in the child failed (its output is above)";        \
    } while (false)

}  // namespace tavrel::test
