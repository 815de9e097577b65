#pragma once

// The Qt application of a screenshot test, on a private X server (Xvfb)
// instead of offscreen, so that windows are drawn as a desktop draws them.

#include "tests/panel/QtTestApp.h"
#include "tests/support/XvfbServer.h"

#include <cstdlib>

namespace tavrel::test {

// Starts xvfb and makes the test's Qt application use it; false, with the
// reason in xvfb.Error(), when the server does not come up. Call it before
// anything else creates the application.
inline bool StartQtOnXvfb(XvfbServer& xvfb)
{
    if (!xvfb.Start()) return false;
    ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    App();
    return true;
}

}  // namespace tavrel::test
