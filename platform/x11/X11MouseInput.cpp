#include "platform/x11/X11MouseInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tavrel::platform {

// On xcb rather than Xlib: Xlib ends the whole program when the connection
// breaks, xcb only marks the connection broken.
struct X11MouseInput::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection()
    {
        if (c != nullptr) xcb_disconnect(c);
    }
};

namespace {

// The name as the user gave it, for messages.
std::string ShownName(const char* displayName)
{
    if (displayName != nullptr) return displayName;
    const char* env = std::getenv("DISPLAY");
    return env != nullptr ? env : "";
}

// One attempt to open the display, made on a thread of its own so that the
// caller can stop waiting. Whoever comes last of the two frees it; a
// connection that answers after the caller gave up is closed.
struct Attempt {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<X11MouseInput::Opened> result;
};

}  // namespace

int AbsoluteToPixel(int32_t v, int size)
{
    if (size <= 0) return 0;
    // 64-bit product: 65535 * a large screen overflows nothing.
    int64_t p = static_cast<int64_t>(v) * size / 65536;
    if (p < 0) p = 0;
    if (p > size - 1) p = size - 1;
    return static_cast<int>(p);
}

X11MouseInput::Opened X11MouseInput::Connect(const char* displayName, std::chrono::milliseconds wait)
{
    const std::string shown = ShownName(displayName);
    const bool fromEnv = displayName == nullptr;
    if (shown.empty()) {
        // Nothing to try: no display was named at all.
        Opened none;
        const bool unset = fromEnv && std::getenv("DISPLAY") == nullptr;
        none.error = unset ? "no X display is set: DISPLAY is not set" : "no X display is set: DISPLAY is empty";
        return none;
    }
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, shown, fromEnv] {
        // One attempt at a time: the X authority lookup in a connect keeps
        // its file name in a buffer of its own, shared by every thread. One
        // still held by a display that does not answer holds up the next one
        // only until its caller stops waiting.
        static std::mutex connecting;
        std::unique_lock<std::mutex> one(connecting);
        auto opened = std::make_unique<Opened>();
        auto c = std::make_unique<Connection>();
        int screenNumber = 0;
        c->c = xcb_connect(fromEnv ? nullptr : shown.c_str(), &screenNumber);
        if (xcb_connection_has_error(c->c) != 0) {
            opened->error = "cannot open X display \"" + shown + "\"";
        } else {
            opened->displayOpens = true;
            const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c->c, &xcb_test_id);
            xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c->c));
            for (int i = 0; i < screenNumber && s.rem > 0; ++i) xcb_screen_next(&s);
            if (xtest == nullptr || xtest->present == 0 || s.rem == 0) {
                opened->error = "the X display \"" + shown + "\" has no XTest";
            } else {
                c->root = s.data->root;
                // Our own events must not be held back by another client's grab.
                xcb_test_grab_control(c->c, 1);
                xcb_flush(c->c);
                const int width = s.data->width_in_pixels;
                const int height = s.data->height_in_pixels;
                opened->mouse.reset(new X11MouseInput(std::move(c), width, height));
            }
        }
        one.unlock();
        std::lock_guard<std::mutex> lock(attempt->m);
        if (attempt->abandoned) return;  // the display answered too late: let go of it
        attempt->result = std::move(opened);
        attempt->done = true;
        attempt->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(attempt->m);
    if (!attempt->cv.wait_for(lock, wait, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        Opened silent;
        silent.error = "the X display \"" + shown + "\" took the connection but did not answer within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                       " seconds";
        return silent;
    }
    return std::move(*attempt->result);
}

std::unique_ptr<X11MouseInput> X11MouseInput::Open(const char* displayName, std::string* error)
{
    Opened opened = Connect(displayName);
    if (error != nullptr) *error = opened.error;
    return std::move(opened.mouse);
}

X11MouseInput::X11MouseInput(std::unique_ptr<Connection> c, int width, int height)
    : c_(std::move(c)), width_(width), height_(height)
{
}

X11MouseInput::~X11MouseInput() = default;

void X11MouseInput::Send(uint32_t flags, int32_t dx, int32_t dy)
{
    xcb_connection_t* c = c_->c;
    if (xcb_connection_has_error(c) != 0) return;
    // The order of a combined event is move, then the buttons as the system
    // call takes them: left down, left up, right down, right up.
    if ((flags & kMove) != 0 && (flags & kAbsolute) != 0)
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c_->root,
                            static_cast<int16_t>(AbsoluteToPixel(dx, width_)),
                            static_cast<int16_t>(AbsoluteToPixel(dy, height_)), 0);
    const auto button = [c](uint8_t type, uint8_t number) {
        xcb_test_fake_input(c, type, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    if ((flags & kLeftDown) != 0) button(XCB_BUTTON_PRESS, 1);
    if ((flags & kLeftUp) != 0) button(XCB_BUTTON_RELEASE, 1);
    if ((flags & kRightDown) != 0) button(XCB_BUTTON_PRESS, 3);
    if ((flags & kRightUp) != 0) button(XCB_BUTTON_RELEASE, 3);
    xcb_flush(c);
    // Nothing is asked for, yet the server sends every client some events
    // (keyboard mapping changes, errors): read and dropped, so they do not
    // pile up.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

}  // namespace tavrel::platform
