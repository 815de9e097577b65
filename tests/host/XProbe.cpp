/*
 * Looks at and drives an X server through one Xlib connection, which all methods share through the
 * Impl. Queries ask the server directly, while simulated input goes through the XTest extension.
 * Waiting is done by repeating a check that doesn't block until it holds or time runs out. Open()
 * must be true before anything else is called, and CreateCatcher() must come before NextPress().
 */
#include "tests/host/XProbe.h"

#include "tests/support/TestDirs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tavrel::test {

// A null display means the connection failed; a catcher of 0 means none was created, as 0 is no
// valid window id.
struct XProbe::Impl {
    Display* d = nullptr;
    Window catcher = 0;
};

XProbe::XProbe(const std::string& display) : impl_(std::make_unique<Impl>())
{
    impl_->d = XOpenDisplay(display.c_str());
}

// The window goes first, since destroying it needs the connection that is closed next.
XProbe::~XProbe()
{
    if (impl_->d == nullptr) return;
    if (impl_->catcher != 0) XDestroyWindow(impl_->d, impl_->catcher);
    XCloseDisplay(impl_->d);
}

bool XProbe::Open() const { return impl_->d != nullptr; }

XProbe::Pointer XProbe::QueryPointer() const
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    Pointer p;
    // The mask also carries modifier keys: left button with Shift is 0x101 and is cut to 0x100, so
    // callers can compare buttons exactly. If the query fails, p keeps -1, -1 and no buttons.
    if (XQueryPointer(impl_->d, DefaultRootWindow(impl_->d), &root, &child, &rx, &ry, &wx, &wy, &mask))
        p = {rx, ry, mask & (Button1Mask | Button2Mask | Button3Mask)};
    return p;
}

bool XProbe::WaitForPointer(int x, int y, unsigned buttons, std::chrono::milliseconds timeout) const
{
    return WaitUntil(
        [&] {
            const Pointer p = QueryPointer();
            return p.x == x && p.y == y && p.buttons == buttons;
        },
        timeout);
}

XProbe::Geometry XProbe::WindowGeometry(uint64_t window) const
{
    Geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(impl_->d, static_cast<Window>(window), &a)) return g;
    Window child = 0;
    int rx = 0, ry = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; translating the window's own origin gives its place on the root.
    XTranslateCoordinates(impl_->d, static_cast<Window>(window), DefaultRootWindow(impl_->d), 0, 0, &rx, &ry,
                          &child);
    g = {rx, ry, a.width, a.height, a.map_state == IsViewable};
    return g;
}

uint32_t XProbe::Pixel(uint64_t window, int x, int y) const
{
    XImage* image = XGetImage(impl_->d, static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
    // Real pixels are cut to 24 bits below, so this value can't be mistaken for one.
    if (image == nullptr) return 0xFFFFFFFFu;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<uint32_t>(p & 0xFFFFFFu);
}

// The request is a WM_PROTOCOLS message with WM_DELETE_WINDOW as its first value. With an empty
// event mask the server sends it to the client that created the window.
void XProbe::SendDeleteWindow(uint64_t window) const
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(window);
    e.xclient.message_type = XInternAtom(impl_->d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(impl_->d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(impl_->d, static_cast<Window>(window), False, NoEventMask, &e);
    XFlush(impl_->d);
}

bool XProbe::Click(int x, int y) const
{
    Display* d = impl_->d;
    // The motion comes first because the button events carry no position and act where the pointer
    // is.
    if (!XTestFakeMotionEvent(d, -1, x, y, CurrentTime)) return false;
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
}

bool XProbe::TapKey(const char* keysymName) const
{
    Display* d = impl_->d;
    const KeySym sym = XStringToKeysym(keysymName);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    // Either the name is unknown or no key of the current keyboard map produces it; nothing has
    // been sent yet.
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return true;
}

void XProbe::FocusWindow(uint64_t window) const
{
    XSetInputFocus(impl_->d, static_cast<Window>(window), RevertToParent, CurrentTime);
    XSync(impl_->d, False);
}

bool XProbe::CreateCatcher()
{
    Display* d = impl_->d;
    const int s = DefaultScreen(d);
    impl_->catcher = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0,
                                         BlackPixel(d, s), WhitePixel(d, s));
    // Events are selected before the window is mapped; otherwise the MapNotify awaited below could
    // be missed.
    XSelectInput(d, impl_->catcher, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(d, impl_->catcher);
    XLowerWindow(d, impl_->catcher);
    XFlush(d);
    return WaitUntil(
        [&] {
            XEvent e;
            return XCheckTypedWindowEvent(d, impl_->catcher, MapNotify, &e) != False;
        },
        std::chrono::seconds(20));
}

bool XProbe::NextPress(Press& press, std::chrono::milliseconds timeout)
{
    Display* d = impl_->d;
    return WaitUntil(
        [&] {
            XEvent e;
            // Takes only a ButtonPress out of the queue, so repeated calls return successive
            // presses and releases stay queued. On a time-out press is left unchanged.
            if (!XCheckTypedWindowEvent(d, impl_->catcher, ButtonPress, &e)) return false;
            press = {e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root};
            return true;
        },
        timeout);
}

}  // namespace tavrel::test
