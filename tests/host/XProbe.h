#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel::test {

// A client of an X server that looks at what the tests' programs did: the
// pointer, windows' places and pixels, and button presses on a window of its
// own. No X types here, so that Qt and the tests need no X headers.
class XProbe {
public:
    static constexpr unsigned kLeft = 1u << 8;   // Button1Mask
    static constexpr unsigned kRight = 1u << 10;  // Button3Mask

    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    bool Open() const;

    struct Pointer {
        int x = -1, y = -1;
        unsigned buttons = 0;  // kLeft, kRight
    };
    Pointer QueryPointer() const;
    // Waits until the pointer is at (x, y) with exactly these buttons held.
    bool WaitForPointer(int x, int y, unsigned buttons, std::chrono::milliseconds timeout) const;

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
        bool operator==(const Geometry&) const = default;
    };
    // A window's place on the root window and whether it is mapped.
    Geometry WindowGeometry(uint64_t window) const;
    // The pixel at (x, y) of a window as 0xRRGGBB.
    uint32_t Pixel(uint64_t window, int x, int y) const;
    // Asks the window to close, as a window manager does for its close box.
    void SendDeleteWindow(uint64_t window) const;

    // A user's input, through the server's test extension, so that it goes
    // where the server sends real input: a left click at (x, y) of the root
    // window, and a tap of the key of a keysym name ("Escape") to the window
    // that has the keyboard focus. Each returns once the server has it.
    bool Click(int x, int y) const;
    bool TapKey(const char* keysymName) const;
    // Gives a window the keyboard focus, as a window manager's alt-tab does.
    void FocusWindow(uint64_t window) const;

    // A window that covers the whole screen below all others and records the
    // presses of buttons on it.
    bool CreateCatcher();
    struct Press {
        unsigned button = 0;
        int x = -1, y = -1;
    };
    // The next button press the catcher received, within the time-out.
    bool NextPress(Press& press, std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::test
