// The Escape key taken from a real X server (Xvfb), pressed as a keyboard
// presses it (through the server's test extension), while another client's
// window has the keyboard focus: with Caps Lock and Num Lock each on and off,
// and with another client holding the key.
#include "platform/x11/X11KeyGrab.h"
#include "tests/support/TestDirs.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

// After the test framework's headers: Xlib's macros (None, Bool) would
// rename what they declare.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <string>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

constexpr auto kServerTimeout = 20s;  // the X server handling input, on a busy machine

// Another program on the display: a window of its own with the keyboard
// focus, which counts the keys it gets, and a keyboard to press keys with.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~OtherClient()
    {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Opens the window and gives it the focus, as a window manager does for
    // the window a user clicked.
    bool Open()
    {
        if (d_ == nullptr) return false;
        const int s = DefaultScreen(d_);
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 10, 10, 200, 100, 0, BlackPixel(d_, s),
                                      WhitePixel(d_, s));
        XSelectInput(d_, window_, KeyPressMask | StructureNotifyMask);
        XMapWindow(d_, window_);
        XFlush(d_);
        const bool mapped = WaitUntil(
            [&] {
                XEvent e;
                return XCheckTypedWindowEvent(d_, window_, MapNotify, &e) != False;
            },
            kServerTimeout);
        if (!mapped) return false;
        XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
        XSync(d_, False);
        return true;
    }

    KeyCode Code(KeySym sym) const { return XKeysymToKeycode(d_, sym); }

    // Presses and lets go of a key; returns once the server has the request.
    bool Tap(KeySym sym)
    {
        const KeyCode code = Code(sym);
        if (code == 0) return false;
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XSync(d_, False);
        return true;
    }

    // Taps Escape, then a plain key; once the plain key has reached the
    // focused window, the server has dealt with the Escape before it, so the
    // Escape presses counted there are final.
    bool TapEscape()
    {
        if (!Tap(XK_Escape) || !Tap(XK_a)) return false;
        return WaitUntil(
            [&] {
                Count();
                return plainKeys_ > 0;
            },
            kServerTimeout);
    }

    // The Escape presses that reached the focused window since the last call.
    int TakeEscapes()
    {
        Count();
        const int n = escapes_;
        escapes_ = 0;
        plainKeys_ = 0;
        return n;
    }

    // The locked modifier of a lock key (Caps Lock: Lock; Num Lock: the
    // modifier that the keymap gives it); 0 when there is none.
    unsigned ModifierOfLock(KeySym lockKey) const { return XkbKeysymToModifiers(d_, lockKey); }
    bool Locked(unsigned mask) const
    {
        XkbStateRec state{};
        return XkbGetState(d_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & mask) == mask;
    }
    // Turns a lock on or off by pressing its key, as a user does.
    bool SetLock(KeySym lockKey, bool on)
    {
        const unsigned mask = ModifierOfLock(lockKey);
        if (mask == 0) return false;
        if (Locked(mask) != on && !Tap(lockKey)) return false;
        return WaitUntil([&] { return Locked(mask) == on; }, kServerTimeout);
    }

    // A passive grab of Escape on the root window with these modifiers, as a
    // desktop's own shortcut takes it; false when the server refused it.
    bool GrabEscape(unsigned modifiers)
    {
        failed_ = false;
        XErrorHandler old = XSetErrorHandler(&OtherClient::Failed);
        XGrabKey(d_, Code(XK_Escape), modifiers, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
        XSync(d_, False);
        XSetErrorHandler(old);
        return !failed_;
    }
    void UngrabEscape(unsigned modifiers)
    {
        XUngrabKey(d_, Code(XK_Escape), modifiers, DefaultRootWindow(d_));
        XSync(d_, False);
    }

private:
    static int Failed(Display*, XErrorEvent*)
    {
        failed_ = true;
        return 0;
    }
    void Count()
    {
        const KeyCode escape = Code(XK_Escape), plain = Code(XK_a);
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != KeyPress) continue;
            if (e.xkey.keycode == escape) ++escapes_;
            if (e.xkey.keycode == plain) ++plainKeys_;
        }
    }

    static inline bool failed_ = false;
    Display* d_;
    Window window_ = 0;
    int escapes_ = 0;
    int plainKeys_ = 0;
};

class EscapeGrab : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start()) << server_.Error();
        std::string why;
        grab_ = platform::X11EscapeGrab::Open(server_.Display().c_str(), &why);
        ASSERT_NE(grab_, nullptr) << why;
        other_ = std::make_unique<OtherClient>(server_.Display());
        ASSERT_TRUE(other_->Open());
    }

    // Taps Escape once; the count of presses the grab took, and the count
    // that reached the focused window instead.
    struct Reached {
        int grab = 0;
        int window = 0;
    };
    Reached TapEscape()
    {
        Reached r;
        EXPECT_TRUE(other_->TapEscape()) << "the keys reach the server";
        r.window = other_->TakeEscapes();
        // A press the focused window got never reaches the grab: no wait then.
        if (r.window == 0) WaitUntil([&] { return (r.grab += grab_->TakePresses()) > 0; }, kServerTimeout);
        r.grab += grab_->TakePresses();
        return r;
    }

    // The other program can take the key in every combination of modifiers.
    // Its request may reach the server before the one that gave the key
    // back, so it tries until the server has that one.
    bool GivenBack()
    {
        if (!WaitUntil([&] { return other_->GrabEscape(AnyModifier); }, kServerTimeout)) return false;
        other_->UngrabEscape(AnyModifier);
        return true;
    }

    test::XvfbServer server_{640, 480};
    std::unique_ptr<platform::X11EscapeGrab> grab_;
    std::unique_ptr<OtherClient> other_;
};

// A user who left Caps Lock or Num Lock on presses Escape as anyone else:
// the grab has it, and the window with the focus does not.
TEST_F(EscapeGrab, EscapeIsTakenWithEitherLockOnOrOff)
{
    ASSERT_NE(other_->ModifierOfLock(XK_Caps_Lock), 0u);
    ASSERT_NE(other_->ModifierOfLock(XK_Num_Lock), 0u) << "the server's keymap gives Num Lock no modifier";
    ASSERT_TRUE(grab_->Take());
    EXPECT_TRUE(grab_->Held());
    EXPECT_TRUE(grab_->Take()) << "taken again while held";

    struct Case {
        bool caps, num;
    };
    // Each lock turned on and off again in turn, then both at once.
    const Case cases[] = {{false, false}, {true, false}, {false, false}, {false, true},
                          {false, false}, {true, true},  {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Caps Lock ") + (c.caps ? "on" : "off") + ", Num Lock " + (c.num ? "on" : "off"));
        ASSERT_TRUE(other_->SetLock(XK_Caps_Lock, c.caps));
        ASSERT_TRUE(other_->SetLock(XK_Num_Lock, c.num));
        const Reached r = TapEscape();
        EXPECT_EQ(r.grab, 1) << "presses the grab took";
        EXPECT_EQ(r.window, 0) << "presses that reached the focused window";
    }

    // Given back, with a lock on: Escape goes to the focused window again,
    // and nothing of it is counted, now or when the key is taken again.
    grab_->Give();
    EXPECT_FALSE(grab_->Held());
    ASSERT_TRUE(GivenBack());
    for (const bool caps : {true, false}) {
        SCOPED_TRACE(caps ? "given back, Caps Lock on" : "given back, Caps Lock off");
        ASSERT_TRUE(other_->SetLock(XK_Caps_Lock, caps));
        EXPECT_TRUE(other_->TapEscape());
        EXPECT_EQ(other_->TakeEscapes(), 1) << "the focused window has the key";
    }
    EXPECT_EQ(grab_->TakePresses(), 0);
    ASSERT_TRUE(grab_->Take());
    EXPECT_EQ(grab_->TakePresses(), 0) << "presses from before the key was taken";
    EXPECT_EQ(TapEscape().grab, 1);
}

// While another program holds Escape, in any combination of modifiers, the
// key is not taken and that program keeps its presses; once it lets go, the
// key is taken. The key given back leaves nothing held: the other program
// can take it for every combination.
TEST_F(EscapeGrab, AKeyHeldByAnotherProgramIsNotTakenUntilItLetsGo)
{
    const unsigned numLock = other_->ModifierOfLock(XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    struct Case {
        const char* what;
        unsigned modifiers;
    };
    const Case cases[] = {
        {"with any modifiers", AnyModifier},
        {"alone", 0},
        {"with Caps Lock on", LockMask},
        {"with Num Lock on", numLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(other_->GrabEscape(c.modifiers)) << "the other program takes the key";
        EXPECT_FALSE(grab_->Take()) << "the key is not taken from another program";
        EXPECT_FALSE(grab_->Held());
        EXPECT_EQ(grab_->TakePresses(), 0);

        other_->UngrabEscape(c.modifiers);
        ASSERT_TRUE(grab_->Take()) << "taken once the other program let go";
        EXPECT_TRUE(grab_->Held());
        EXPECT_FALSE(other_->GrabEscape(AnyModifier)) << "held now, so the other program cannot take it";
        EXPECT_EQ(TapEscape().grab, 1);

        grab_->Give();
        EXPECT_FALSE(grab_->Held());
        EXPECT_TRUE(GivenBack()) << "given back in every combination";
    }
}

// Two grabs of the same display (a second panel started beside the first):
// the one that has the key keeps it, the other is refused until it is given.
TEST_F(EscapeGrab, ASecondGrabOfTheDisplayWaitsForTheFirst)
{
    std::string why;
    auto second = platform::X11EscapeGrab::Open(server_.Display().c_str(), &why);
    ASSERT_NE(second, nullptr) << why;
    ASSERT_TRUE(grab_->Take());
    EXPECT_FALSE(second->Take());
    EXPECT_EQ(TapEscape().grab, 1);
    EXPECT_EQ(second->TakePresses(), 0);
    grab_.reset();  // a grab that ends gives the key back
    EXPECT_TRUE(WaitUntil([&] { return second->Take(); }, kServerTimeout));
}

TEST(EscapeGrabOpen, WithoutADisplayThereIsNoGrabAndAReason)
{
    std::string why;
    EXPECT_EQ(platform::X11EscapeGrab::Open("no display at all", &why), nullptr);
    EXPECT_NE(why, "");
}

}  // namespace
}  // namespace tavrel
