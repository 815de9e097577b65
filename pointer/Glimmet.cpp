// Glimmet: raises the mouse pointer's display count by one, the count that
// the driver's cursor check reads, and exits. It takes no arguments and exits
// 0 whatever happens: scripts run it to bring a hidden pointer back and have
// no use for an answer. It prints nothing, unless the raise was lost: then
// one line on standard error says so, for the user who wonders why the
// pointer stays hidden.

#include "platform/NamedObjects.h"
#include "platform/PointerDisplay.h"
#include "platform/StandardStreams.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The pointer layer reports its trouble on standard error for programs that
// run on; this one says only what became of its single raise. Both streams go
// nowhere while it works; the descriptor returned keeps the real standard
// error for that one line (-1 when there is none).
int Silence()
{
    const int keep = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    return keep;
}

// Why the raise did not reach the count the driver reads; empty when it did.
std::string RaiseCount()
{
    using namespace tavrel::platform;
    // The driver's count, in the runtime directory; without one there is no
    // count shared with the driver to raise. The raise is meant to last after
    // this program ends.
    std::string error;
    const auto dir = RuntimeDirectory(&error);
    if (!dir) return "there is no runtime directory for the pointer display count (" + error + ")";
    FilePointerDisplay pointer(*dir, FilePointerDisplay::Changes::Lasting);
    (void)pointer.ShowCursor(true);
    if (pointer.LastChangeShared()) return {};
    return "the pointer display count in " + dir->string() +
           " stayed locked by another process or could not be used";
}

}  // namespace

int main()
{
    tavrel::platform::OpenMissingStandardStreams();
    // A standard error whose reader has gone fails the write; it must not
    // end the program with a signal instead of 0.
    std::signal(SIGPIPE, SIG_IGN);
    const int err = Silence();
    std::string lost;
    try {
        lost = RaiseCount();
    } catch (const std::exception& e) {
        lost = e.what();
    } catch (...) {
        lost = "an unexpected failure";
    }
    try {
        if (!lost.empty() && err >= 0) {
            const std::string line = "Glimmet: the pointer was not raised: " + lost + "\n";
            const ssize_t put = ::write(err, line.data(), line.size());
            (void)put;  // a standard error that takes nothing leaves nothing more to say
        }
    } catch (...) {
    }
    return 0;
}
