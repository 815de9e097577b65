#pragma once

#include "platform/MouseInput.h"

#include <memory>
#include <string>

namespace tavrel::platform {

// The system's mouse input on an X server, through the XTest extension: an
// absolute move goes to pixel dx * width / 65536 (and likewise for dy) of the
// default screen, left and right buttons are X buttons 1 and 3. Relative moves
// are not used by the driver and are dropped. Every event is flushed at once.
class X11MouseInput final : public MouseInput {
public:
    // Connects to the display (nullptr: $DISPLAY). Returns nullptr and says
    // why in *error when there is no display or it lacks XTest.
    static std::unique_ptr<X11MouseInput> Open(const char* displayName, std::string* error);
    // Whether the display (nullptr: $DISPLAY) can be opened at all, with or
    // without XTest.
    static bool DisplayOpens(const char* displayName);
    ~X11MouseInput() override;

    void Send(uint32_t flags, int32_t dx, int32_t dy) override;

    int ScreenWidth() const { return width_; }
    int ScreenHeight() const { return height_; }

private:
    struct Connection;
    X11MouseInput(std::unique_ptr<Connection> c, int width, int height);

    std::unique_ptr<Connection> c_;
    int width_;
    int height_;
};

// Absolute position on the 0..65535 scale to a pixel of a screen of the given
// size: v * size / 65536, clamped to the screen.
int AbsoluteToPixel(int32_t v, int size);

}  // namespace tavrel::platform
