// Glimmet: raises the mouse pointer's display count by one, the count that
// the driver's cursor check reads, and exits. It takes no arguments, prints
// nothing and exits 0 whatever happens: scripts run it to bring a hidden
// pointer back and have no use for an answer.

#include "platform/NamedObjects.h"
#include "platform/PointerDisplay.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The pointer layer reports trouble on standard error; this program must stay
// silent, so both streams go nowhere.
void Silence()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

}  // namespace

int main()
{
    Silence();
    try {
        using namespace tavrel::platform;
        // The same folder as the driver's: the runtime directory, else /tmp.
        const auto dir = RuntimeDirectory();
        FilePointerDisplay pointer(dir ? *dir : std::filesystem::path("/tmp"));
        (void)pointer.ShowCursor(true);
    } catch (...) {
    }
    return 0;
}
