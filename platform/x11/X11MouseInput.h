#pragma once

#include "platform/MouseInput.h"

#include <chrono>
#include <memory>
#include <string>

namespace tavrel::platform {

// The system's mouse input on an X server, through the XTest extension: an
// absolute move goes to pixel dx * width / 65536 (and likewise for dy) of the
// default screen, left and right buttons are X buttons 1 and 3. Relative moves
// are not used by the driver and are dropped.
// Send never waits for the server: the events go out on a thread of the
// output's own, one batch at a time, the next only once the server has
// answered the last. A server that stops reading (stopped, or a forwarded
// display whose far end hangs) thus costs the pointer output only; what could
// not go out within kStaleAfter is dropped rather than delivered late at an
// old position, and a button that went down before the server stopped is let
// go when it answers again if it was let go meanwhile. Of moves waiting to go
// out only the latest counts. An X server that goes away (ended, or the
// session closed) ends nothing: the events after it go nowhere.
class X11MouseInput final : public MouseInput {
public:
    // How long a display is waited for when it is opened: an X server that
    // takes the connection and never answers (stopped, or a forwarded display
    // whose far end is gone) would otherwise hold the caller for ever.
    static constexpr std::chrono::milliseconds kAnswerWait{5000};
    // The age at which an event that has not gone out is dropped.
    static constexpr std::chrono::milliseconds kStaleAfter{1000};

    struct Opened {
        std::unique_ptr<X11MouseInput> mouse;  // nullptr without a pointer output, and then:
        std::string error;                     // why, naming the display
        bool displayOpens = false;             // whether the display answered, with or without XTest
    };
    // Connects to the display (nullptr: $DISPLAY), waiting at most `wait`
    // for it to answer. A display that answers later is let go of then.
    static Opened Connect(const char* displayName, std::chrono::milliseconds wait = kAnswerWait);
    // The same, for a caller that needs only the output.
    static std::unique_ptr<X11MouseInput> Open(const char* displayName, std::string* error);
    // Sends what is still waiting if the server answers within about a
    // second, and never waits much longer than that.
    ~X11MouseInput() override;

    void Send(uint32_t flags, int32_t dx, int32_t dy) override;

    int ScreenWidth() const { return width_; }
    int ScreenHeight() const { return height_; }
    // Whether the server has yet to answer the last events that went out:
    // what is sent meanwhile waits for it, and is dropped when it grows stale.
    bool WaitingForTheServer() const;

private:
    struct Connection;
    struct Writer;
    X11MouseInput(std::unique_ptr<Connection> c, int width, int height);

    std::shared_ptr<Writer> w_;
    int width_;
    int height_;
};

// Absolute position on the 0..65535 scale to a pixel of a screen of the given
// size: v * size / 65536, clamped to the screen.
int AbsoluteToPixel(int32_t v, int size);

}  // namespace tavrel::platform
