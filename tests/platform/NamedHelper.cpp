// A small program for the named-object tests: runs the commands given on its
// command line in order, so that a test can have a second process open,
// hold, claim or lock named objects and then stay, end cleanly, or be killed.
//
//   map NAME SIZE            open a mapping (it becomes "the mapping")
//   set OFFSET VALUE         write a byte into the mapping
//   expect OFFSET VALUE      check a byte of the mapping (exit 4 when it differs)
//   mutex NAME               open a mutex (it becomes "the mutex")
//   lock                     Wait(1000) on the mutex (exit 3 when not held)
//   unlock                   release the mutex
//   role NAME FIRST LAST     open a role record and claim a slot; prints "slot N"
//   instance NAME            acquire an instance lock (exit 6 when held elsewhere)
//   churn NAME SIZE OFFSET VALUE COUNT
//                            COUNT times: open the mapping, check the byte, close
//                            (a failed open is tried again for up to 30 s)
//   flock NAME               hold an exclusive flock on file NAME of the runtime directory
//   ready                    print "ready"
//   wait                     block until standard input ends
//   close                    close every object opened so far
//
// Any open that fails ends the program with exit code 2.

#include "platform/NamedObjects.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

using namespace tavrel::platform;

namespace {

[[noreturn]] void Fail(int code, const std::string& what)
{
    std::fprintf(stderr, "named_helper: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(code);
}

unsigned long Number(const char* text)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0') Fail(1, std::string("not a number: ") + text);
    return v;
}

struct Objects {
    std::vector<std::unique_ptr<SharedMapping>> maps;
    std::vector<std::unique_ptr<SharedMutex>> mutexes;
    std::vector<std::unique_ptr<RoleRecord>> roles;
    std::vector<std::unique_ptr<InstanceLock>> instances;
};

}  // namespace

int main(int argc, char** argv)
{
    Objects o;
    int i = 1;
    auto arg = [&]() -> const char* {
        if (i >= argc) Fail(1, "missing argument");
        return argv[i++];
    };
    while (i < argc) {
        const std::string cmd = arg();
        if (cmd == "map") {
            const std::string name = arg();
            auto m = SharedMapping::Open(name, Number(arg()));
            if (!m) Fail(2, "cannot open mapping " + name);
            o.maps.push_back(std::move(m));
        } else if (cmd == "set" || cmd == "expect") {
            if (o.maps.empty()) Fail(1, "no mapping");
            const unsigned long off = Number(arg());
            const unsigned long value = Number(arg());
            SharedMapping& m = *o.maps.back();
            if (off >= m.Size()) Fail(1, "offset out of range");
            if (cmd == "set") m.Data()[off] = static_cast<uint8_t>(value);
            else if (m.Data()[off] != value) Fail(4, "byte " + std::to_string(off) + " is " + std::to_string(m.Data()[off]));
        } else if (cmd == "mutex") {
            const std::string name = arg();
            auto m = SharedMutex::Open(name);
            if (!m) Fail(2, "cannot open mutex " + name);
            o.mutexes.push_back(std::move(m));
        } else if (cmd == "lock") {
            if (o.mutexes.empty() || !o.mutexes.back()->Wait(1000)) Fail(3, "mutex not obtained");
        } else if (cmd == "unlock") {
            if (o.mutexes.empty()) Fail(1, "no mutex");
            o.mutexes.back()->Release();
        } else if (cmd == "role") {
            const std::string name = arg();
            const unsigned long first = Number(arg());
            const unsigned long last = Number(arg());
            auto r = RoleRecord::Open(name);
            if (!r) Fail(2, "cannot open role record " + name);
            const auto slot = r->Claim(first, last);
            if (!slot) Fail(5, "no free slot");
            std::printf("slot %zu\n", *slot);
            std::fflush(stdout);
            o.roles.push_back(std::move(r));
        } else if (cmd == "instance") {
            const std::string name = arg();
            auto l = InstanceLock::TryAcquire(name);
            if (!l) Fail(6, "instance lock held elsewhere: " + name);
            o.instances.push_back(std::move(l));
        } else if (cmd == "churn") {
            const std::string name = arg();
            const unsigned long size = Number(arg());
            const unsigned long off = Number(arg());
            const unsigned long value = Number(arg());
            const unsigned long count = Number(arg());
            for (unsigned long n = 0; n < count; ++n) {
                // An open that gave up on a directory lock held too long (a
                // racer that a busy machine left without a processor) is tried
                // again, as the shared variables try again at their next poll.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                auto m = SharedMapping::Open(name, size);
                while (!m && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    m = SharedMapping::Open(name, size);
                }
                if (!m) Fail(2, "cannot open mapping " + name);
                if (m->Data()[off] != value) Fail(4, "mapping reset while held, round " + std::to_string(n));
            }
        } else if (cmd == "flock") {
            // Holds a lock file of the runtime directory, as a process that
            // then stops or hangs would.
            const std::string name = arg();
            const auto dir = RuntimeDirectory();
            const int fd = dir ? ::open((*dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) Fail(2, "cannot lock " + name);
        } else if (cmd == "ready") {
            std::printf("ready\n");
            std::fflush(stdout);
        } else if (cmd == "wait") {
            char buf[64];
            while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
        } else if (cmd == "close") {
            o = Objects();
        } else {
            Fail(1, "unknown command " + cmd);
        }
    }
    return 0;
}
