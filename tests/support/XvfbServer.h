#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace tavrel::test {

// A private X server for one test: Xvfb on a display number that it picks
// itself (-displayfd), one screen of the given size at 24 bits, no TCP. The
// server ends with the object. Tests that need it skip when Xvfb is not
// installed:
//
//     if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
//     test::XvfbServer x;
//     ASSERT_TRUE(x.Start()) << x.Error();
class XvfbServer {
public:
    XvfbServer(int width = 1024, int height = 768) : width_(width), height_(height) {}
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Whether an Xvfb program is on the PATH.
    static bool Installed();

    // Starts the server and waits until it accepts clients. False, with the
    // reason in Error(), when Xvfb is missing or did not come up in time.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends the server as asked (SIGTERM; a stopped one is resumed for it).
    void Stop();
    // Ends it as a crash or a killed session does: SIGKILL.
    void Kill();
    // SIGSTOP makes an X server that takes connections and never answers;
    // SIGCONT makes it answer again.
    void Signal(int sig);

    // ":N", for XOpenDisplay or $DISPLAY.
    const std::string& Display() const { return display_; }
    const std::string& Error() const { return error_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_;
    int height_;
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace tavrel::test
