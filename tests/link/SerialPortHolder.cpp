// Test helper: holds COM<port> open in a process of its own until its stdin
// closes. Prints "open" or "refused" once it has tried.
#include "platform/SerialPort.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    tavrel::platform::PosixSerialPort port;
    const bool open = port.Open(std::atoi(argv[1]), tavrel::platform::LineSettings{});
    std::puts(open ? "open" : "refused");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return open ? 0 : 1;
}
