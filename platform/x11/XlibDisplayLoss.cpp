/*
 * Routes Xlib's fatal I/O error to one process-wide callback, then ends the process.
 */
#include "platform/x11/XlibDisplayLoss.h"

#include <X11/Xlib.h>

#include <atomic>
#include <unistd.h>

namespace tavrel::platform {
namespace {

std::atomic<void (*)()> g_lost{nullptr};

int OnConnectionLost(Display*)
{
    if (void (*lost)() = g_lost.load()) lost();
    ::_exit(0);
}

}  // namespace

void WhenXlibLosesTheDisplay(void (*lost)())
{
    // Stored first, so the installed handler finds it.
    g_lost.store(lost);
    XSetIOErrorHandler(OnConnectionLost);
}

}  // namespace tavrel::platform
