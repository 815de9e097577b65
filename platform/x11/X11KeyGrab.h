#pragma once

#include "platform/KeyGrab.h"

#include <memory>
#include <string>

namespace tavrel::platform {

// The Escape key of an X display, grabbed on the root window with every
// combination of modifiers, on a connection of its own.
class X11EscapeGrab final : public KeyGrab {
public:
    // Connects to the display (nullptr: $DISPLAY); nullptr with the reason in
    // *error when there is none or it has no Escape key.
    static std::unique_ptr<X11EscapeGrab> Open(const char* displayName, std::string* error);
    ~X11EscapeGrab() override;

    bool Take() override;
    void Give() override;
    bool Held() const override { return held_; }
    int TakePresses() override;

private:
    struct Connection;
    explicit X11EscapeGrab(std::unique_ptr<Connection> c);

    std::unique_ptr<Connection> c_;
    bool held_ = false;
};

}  // namespace tavrel::platform
