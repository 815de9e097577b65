#pragma once

namespace tavrel::platform {

// One key of the whole display, taken from whichever window has the keyboard
// for as long as it is held, so that a press of it reaches this program
// wherever the pointer or the focus has gone. Polled on the main thread.
class KeyGrab {
public:
    virtual ~KeyGrab() = default;
    // Takes the key; false when it cannot (no display, or another program
    // holds it). Taking it again while held does nothing.
    virtual bool Take() = 0;
    // Gives the key back to the display.
    virtual void Give() = 0;
    virtual bool Held() const = 0;
    // The presses of the key since the last call while it was held.
    virtual int TakePresses() = 0;
};

}  // namespace tavrel::platform
