#include "platform/x11/X11MouseInput.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <poll.h>
#include <sys/socket.h>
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

constexpr std::chrono::milliseconds kEndWait{1000};  // for the server to take the last events
constexpr std::size_t kMostWaiting = 256;           // events kept while the server is behind
constexpr int kReadPollMs = 10;                      // between looks for the server's answer

struct Event {
    uint32_t flags;
    int32_t dx, dy;
    std::chrono::steady_clock::time_point at;
    bool MoveOnly() const
    {
        return (flags & ~(MouseInput::kMove | MouseInput::kAbsolute)) == 0 && (flags & MouseInput::kMove) != 0;
    }
};

}  // namespace

// The output's thread and what it shares with Send.
struct X11MouseInput::Writer {
    std::unique_ptr<Connection> c;
    int width = 0;
    int height = 0;
    std::thread thread;

    std::mutex m;
    std::condition_variable cv;
    std::deque<Event> queue;                        // under m
    bool stopping = false;                          // under m
    std::chrono::steady_clock::time_point stopBy;  // under m
    bool finished = false;                          // under m
    bool broken = false;                            // under m
    // The buttons as the events that were sent, dropped ones included, leave
    // them; under m.
    bool wantLeft = false, wantRight = false;
    std::atomic<bool> waiting{false};

    // The buttons as the events that went out left them; thread only.
    bool heldLeft = false, heldRight = false;

    static void Apply(uint32_t flags, bool& left, bool& right)
    {
        if ((flags & kLeftDown) != 0) left = true;
        if ((flags & kLeftUp) != 0) left = false;
        if ((flags & kRightDown) != 0) right = true;
        if ((flags & kRightUp) != 0) right = false;
    }
    // An event dropped before it went out still says what the buttons are to be.
    void Forget(const Event& e) { Apply(e.flags, wantLeft, wantRight); }

    void Write(const Event& e)
    {
        xcb_connection_t* x = c->c;
        // The order of a combined event is move, then the buttons as the
        // system call takes them: left down, left up, right down, right up.
        if ((e.flags & kMove) != 0 && (e.flags & kAbsolute) != 0)
            xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c->root,
                                static_cast<int16_t>(AbsoluteToPixel(e.dx, width)),
                                static_cast<int16_t>(AbsoluteToPixel(e.dy, height)), 0);
        const auto button = [x](uint8_t type, uint8_t number) {
            xcb_test_fake_input(x, type, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        };
        if ((e.flags & kLeftDown) != 0) button(XCB_BUTTON_PRESS, 1);
        if ((e.flags & kLeftUp) != 0) button(XCB_BUTTON_RELEASE, 1);
        if ((e.flags & kRightDown) != 0) button(XCB_BUTTON_PRESS, 3);
        if ((e.flags & kRightUp) != 0) button(XCB_BUTTON_RELEASE, 3);
        Apply(e.flags, heldLeft, heldRight);
    }

    void Run()
    {
        xcb_connection_t* x = c->c;
        bool asked = false;      // the server has yet to answer the request sent after the last batch:
        unsigned int answer = 0;  // that request
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            if (asked) {
                lock.unlock();
                void* reply = nullptr;
                xcb_generic_error_t* error = nullptr;
                const bool answered = xcb_poll_for_reply(x, answer, &reply, &error) != 0;
                std::free(reply);
                std::free(error);
                lock.lock();
                if (answered) {
                    asked = false;
                    waiting.store(false);
                }
            }
            if (xcb_connection_has_error(x) != 0) break;
            // Nothing is asked for, yet the server sends every client some
            // events (keyboard mapping changes, errors): read and dropped, so
            // they do not pile up.
            lock.unlock();
            while (xcb_generic_event_t* e = xcb_poll_for_event(x)) std::free(e);
            lock.lock();

            const auto now = std::chrono::steady_clock::now();
            while (!queue.empty() && now - queue.front().at > kStaleAfter) {
                Forget(queue.front());
                queue.pop_front();
            }
            // A button that went out pressed and was let go by an event that
            // had to be dropped: let go before what follows, or on its own
            // once the server answers when nothing follows.
            const bool releaseLeft = heldLeft && !wantLeft;
            const bool releaseRight = heldRight && !wantRight;
            const bool toSend = !queue.empty() || releaseLeft || releaseRight;
            if (stopping && (!toSend || (asked && now >= stopBy))) break;
            if (!asked && toSend) {
                std::deque<Event> batch;
                batch.swap(queue);
                for (const Event& e : batch) Forget(e);
                lock.unlock();
                if (releaseLeft) Write(Event{kLeftUp, 0, 0, now});
                if (releaseRight) Write(Event{kRightUp, 0, 0, now});
                for (const Event& e : batch) Write(e);
                answer = xcb_get_input_focus(x).sequence;
                asked = true;
                waiting.store(true);
                xcb_flush(x);
                lock.lock();
                continue;
            }
            if (asked) {
                lock.unlock();
                pollfd p{xcb_get_file_descriptor(x), POLLIN, 0};
                ::poll(&p, 1, kReadPollMs);
                lock.lock();
            } else {
                cv.wait(lock, [this] { return stopping || !queue.empty(); });
            }
        }
        if (xcb_connection_has_error(x) != 0) broken = true;
        queue.clear();
        finished = true;
        cv.notify_all();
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
            if (xcb_connection_has_error(c->c) != 0) {
                // Gone while it was asked about XTest: no answer says it has none.
                opened->displayOpens = false;
                opened->error = "the X display \"" + shown + "\" went away while it was opened";
            } else if (xtest == nullptr || xtest->present == 0 || s.rem == 0) {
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
    : w_(std::make_shared<Writer>()), width_(width), height_(height)
{
    w_->c = std::move(c);
    w_->width = width;
    w_->height = height;
    // The thread shares the writer: should it ever be left behind at the end,
    // what it uses stays valid.
    w_->thread = std::thread([w = w_] { w->Run(); });
}

X11MouseInput::~X11MouseInput()
{
    {
        std::lock_guard<std::mutex> lock(w_->m);
        w_->stopping = true;
        w_->stopBy = std::chrono::steady_clock::now() + kEndWait;
    }
    w_->cv.notify_all();
    const auto finished = [this](std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(w_->m);
        return w_->cv.wait_for(lock, wait, [this] { return w_->finished; });
    };
    // The thread waits for nothing but a server's answer, and that for
    // kEndWait at most; a write that blocks all the same is broken off.
    if (!finished(kEndWait + std::chrono::milliseconds(500))) {
        ::shutdown(xcb_get_file_descriptor(w_->c->c), SHUT_RDWR);
        if (!finished(std::chrono::milliseconds(1000))) {
            // A process forked from this one has no such thread to wait for.
            w_->thread.detach();
            return;
        }
    }
    w_->thread.join();
}

void X11MouseInput::Send(uint32_t flags, int32_t dx, int32_t dy)
{
    const Event e{flags, dx, dy, std::chrono::steady_clock::now()};
    {
        std::lock_guard<std::mutex> lock(w_->m);
        if (w_->broken) return;
        std::deque<Event>& q = w_->queue;
        if (e.MoveOnly() && !q.empty() && q.back().MoveOnly()) {
            q.back() = e;  // only the latest position counts
        } else {
            if (q.size() >= kMostWaiting) {
                w_->Forget(q.front());
                q.pop_front();
            }
            q.push_back(e);
        }
    }
    w_->cv.notify_all();
}

bool X11MouseInput::WaitingForTheServer() const { return w_->waiting.load(); }

}  // namespace tavrel::platform
