#include "platform/x11/X11MouseInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdlib>

namespace tavrel::platform {

struct X11MouseInput::Connection {
    Display* display = nullptr;
    ~Connection()
    {
        if (display != nullptr) XCloseDisplay(display);
    }
};

int AbsoluteToPixel(int32_t v, int size)
{
    if (size <= 0) return 0;
    // 64-bit product: 65535 * a large screen overflows nothing.
    int64_t p = static_cast<int64_t>(v) * size / 65536;
    if (p < 0) p = 0;
    if (p > size - 1) p = size - 1;
    return static_cast<int>(p);
}

std::unique_ptr<X11MouseInput> X11MouseInput::Open(const char* displayName, std::string* error)
{
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay(displayName);
    if (c->display == nullptr) {
        if (error != nullptr) {
            const char* name = XDisplayName(displayName);
            if (name != nullptr && *name != '\0') {
                *error = std::string("cannot open X display \"") + name + "\"";
            } else {
                // Nothing was tried: no display was named at all.
                const bool unset = displayName == nullptr && std::getenv("DISPLAY") == nullptr;
                *error = unset ? "no X display is set: DISPLAY is not set" : "no X display is set: DISPLAY is empty";
            }
        }
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c->display, &eventBase, &errorBase, &major, &minor)) {
        if (error != nullptr) *error = std::string("the X display \"") + DisplayString(c->display) + "\" has no XTest";
        return nullptr;
    }
    // Our own events must not be held back by another client's grab.
    XTestGrabControl(c->display, True);
    const int screen = DefaultScreen(c->display);
    const int width = DisplayWidth(c->display, screen);
    const int height = DisplayHeight(c->display, screen);
    return std::unique_ptr<X11MouseInput>(new X11MouseInput(std::move(c), width, height));
}

bool X11MouseInput::DisplayOpens(const char* displayName)
{
    Connection c;
    c.display = XOpenDisplay(displayName);
    return c.display != nullptr;
}

X11MouseInput::X11MouseInput(std::unique_ptr<Connection> c, int width, int height)
    : c_(std::move(c)), width_(width), height_(height)
{
}

X11MouseInput::~X11MouseInput() = default;

void X11MouseInput::Send(uint32_t flags, int32_t dx, int32_t dy)
{
    Display* d = c_->display;
    // The order of a combined event is move, then the buttons as the system
    // call takes them: left down, left up, right down, right up.
    if ((flags & kMove) != 0 && (flags & kAbsolute) != 0)
        XTestFakeMotionEvent(d, DefaultScreen(d), AbsoluteToPixel(dx, width_), AbsoluteToPixel(dy, height_),
                             CurrentTime);
    if ((flags & kLeftDown) != 0) XTestFakeButtonEvent(d, 1, True, CurrentTime);
    if ((flags & kLeftUp) != 0) XTestFakeButtonEvent(d, 1, False, CurrentTime);
    if ((flags & kRightDown) != 0) XTestFakeButtonEvent(d, 3, True, CurrentTime);
    if ((flags & kRightUp) != 0) XTestFakeButtonEvent(d, 3, False, CurrentTime);
    XFlush(d);
}

}  // namespace tavrel::platform
