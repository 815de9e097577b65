// Test helper: a session of its own whose controlling terminal is the
// terminal PATH, as a login's or a terminal window's shell has, until its
// stdin closes. Prints "ready" once the terminal is the session's ("failed"
// when it cannot be). With PORT, a process of that session then opens
// COM<PORT> and prints "open" or "refused".
#include "platform/SerialPort.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) return 2;
    // The test starts its children as process group leaders, which cannot
    // begin a session: a child of this one does.
    const pid_t leader = ::fork();
    if (leader == -1) return 1;
    if (leader > 0) {
        int status = 0;
        while (::waitpid(leader, &status, 0) == -1) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Without O_NOCTTY the first terminal a session leader opens becomes its own.
    const int fd = ::setsid() == -1 ? -1 : ::open(argv[1], O_RDWR);
    if (fd == -1 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
        std::puts("failed");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    tavrel::platform::PosixSerialPort port;
    if (argc == 3) {
        std::puts(port.Open(std::atoi(argv[2]), tavrel::platform::LineSettings{}) ? "open" : "refused");
        std::fflush(stdout);
    }
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
