/*
 * Grabs the Escape key for a whole X screen over a connection of its own and counts the presses.
 * Open connects, then finds the screen's root window and the keycode; Take asks the server for the
 * grab, TakePresses drains the events that have arrived, and Give, which the destructor also
 * calls, releases the key. held_ records a granted grab, so a repeated Take or Give does nothing.
 */
#include "platform/x11/X11KeyGrab.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace tavrel::platform {

namespace {

constexpr uint32_t kEscapeKeysym = 0xff1b;

// The first keycode whose symbols hold the keysym; 0 when none does.
xcb_keycode_t KeycodeOf(xcb_connection_t* c, uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends count: keycodes 8 to 255 make 248, which still fits the uint8_t of the request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
                                       nullptr);
    if (r == nullptr) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int perCode = r->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    // The table lists perCode symbols for each keycode in turn: with a first keycode of 8 and 7
    // symbols each, index 10 belongs to keycode 8 + 10 / 7 = 9.
    for (int i = 0; i < count * perCode && found == 0; ++i)
        if (syms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perCode);
    std::free(r);
    return found;
}

}  // namespace

struct X11EscapeGrab::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t key = 0;
    ~Connection()
    {
        if (c != nullptr) xcb_disconnect(c);
    }
};

std::unique_ptr<X11EscapeGrab> X11EscapeGrab::Open(const char* displayName, std::string* error)
{
    auto conn = std::make_unique<Connection>();
    int screenNumber = 0;
    conn->c = xcb_connect(displayName, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for. On each
    // early return Connection's destructor disconnects.
    if (xcb_connection_has_error(conn->c) != 0) {
        if (error != nullptr) *error = "cannot open the X display for the Escape key";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn->c));
    // The screen number comes from the display name: ":0.1" gives 1, so one step.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        if (error != nullptr) *error = "the X display has no such screen";
        return nullptr;
    }
    conn->root = it.data->root;
    conn->key = KeycodeOf(conn->c, kEscapeKeysym);
    if (conn->key == 0) {
        if (error != nullptr) *error = "the X display's keyboard has no Escape key";
        return nullptr;
    }
    return std::unique_ptr<X11EscapeGrab>(new X11EscapeGrab(std::move(conn)));
}

X11EscapeGrab::X11EscapeGrab(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

X11EscapeGrab::~X11EscapeGrab() { Give(); }

bool X11EscapeGrab::Take()
{
    if (held_) return true;
    // With any modifiers, so that a Caps Lock or Num Lock left on changes
    // nothing; refused while another program grabs the key.
    xcb_generic_error_t* e =
        xcb_request_check(c_->c, xcb_grab_key_checked(c_->c, 1, c_->root, XCB_MOD_MASK_ANY, c_->key,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e != nullptr) {
        std::free(e);
        return false;
    }
    held_ = true;
    TakePresses();  // nothing from before counts
    return true;
}

void X11EscapeGrab::Give()
{
    if (!held_) return;
    xcb_ungrab_key(c_->c, c_->key, c_->root, XCB_MOD_MASK_ANY);
    // Without the flush the release could wait in the client's buffer while the key stays grabbed.
    xcb_flush(c_->c);
    held_ = false;
}

int X11EscapeGrab::TakePresses()
{
    int presses = 0;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_->c)) {
        // The top bit only marks events made with SendEvent, so it is masked off before the type
        // is compared.
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t*>(ev)->detail == c_->key)
            ++presses;
        std::free(ev);
    }
    // The queue is emptied either way, so presses left over after Give are discarded.
    return held_ ? presses : 0;
}

}  // namespace tavrel::platform
