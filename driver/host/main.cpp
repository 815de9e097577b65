// Tavrel_Driver: the touch driver. Refuses to run a second copy, then builds
// the host form and the right-click window and runs the event loop until a
// Terminate command, SIGTERM, SIGINT or SIGHUP ends it, a driver started in a
// runtime directory made anew after its own was removed takes its place, or
// its X display goes away, each the same clean way: the link closed, no
// button left pressed, the sharing group left, the pointer display count
// given back. Exits 0, except when it has no usable runtime directory (1,
// said on standard error).

#include "contract/StatusCatalogue.h"
#include "driver/host/KX5_ProcessFrm.h"
#include "driver/host/KX5_ProcessWindow.h"
#include "driver/host/RightClickUnit.h"
#include "platform/MouseInput.h"
#include "platform/NamedObjects.h"
#include "platform/PointerDisplay.h"
#include "platform/PosixDeviceInterface.h"
#include "platform/ProcessPriority.h"
#include "platform/ProgramPath.h"
#include "platform/SerialPort.h"
#include "platform/StandardStreams.h"
#include "platform/TickClock.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtScreenSize.h"
#include "platform/qt/QtStart.h"
#include "platform/x11/X11MouseInput.h"
#include "platform/x11/XlibDisplayLoss.h"

#include <QApplication>
#include <QTimer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <semaphore.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Until the driver has something to undo at its end (the pointer display
// count changed, the sharing group joined), an ending signal ends it at once:
// its start may be held up where no event loop runs.
volatile std::sig_atomic_t g_endAtOnce = 1;

// Told of every end asked for by a signal, for the end's watch (below).
sem_t g_endAsked;

extern "C" void OnEndSignal(int)
{
    if (g_endAtOnce != 0) ::_exit(0);
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    ::sem_post(&g_endAsked);
    errno = saved;
}

bool InstallEndSignals()
{
    if (::sem_init(&g_endAsked, 0, 0) != 0) return false;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // SIGHUP comes when a terminal the driver still belongs to closes.
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0 &&
           ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

// Without an X display the driver runs all the same; its pointer events go
// nowhere.
class NoMouseInput final : public tavrel::platform::MouseInput {
public:
    void Send(uint32_t, int32_t, int32_t) override {}
};

// The X server's pointer, or nothing, said once on standard error.
// *displayOpens tells whether the X display answered at all: one that does
// not answer within a few seconds counts as none.
std::unique_ptr<tavrel::platform::MouseInput> OpenPointerOutput(bool* displayOpens)
{
    using tavrel::platform::X11MouseInput;
    X11MouseInput::Opened opened = X11MouseInput::Connect(nullptr);
    *displayOpens = opened.displayOpens;
    if (opened.mouse) return std::move(opened.mouse);
    std::fprintf(stderr, "driver: no pointer output is available (%s); touches will not move the pointer\n",
                 opened.error.c_str());
    return std::make_unique<NoMouseInput>();
}

std::string DisplayName()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

std::thread::id g_mainThread;

// Whoever ends the driver, the main thread or the end's watch, holds this to
// the process's end: never both at once.
std::mutex g_endLock;
// When the main thread last ran its event loop, in steady milliseconds.
std::atomic<int64_t> g_mainLastSeen{0};
// Takes the end for the main thread; once is enough.
void TakeTheEnd()
{
    static bool held = false;
    if (held) return;
    g_endLock.lock();
    held = true;
}

// The clean end's essentials, for the end's watch: nothing of it speaks to a
// display.
std::function<void()> g_endWithoutTheMainThread;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The end's watch. An end asked for by a signal is the main thread's, which
// may be held in a call to an X server that stopped reading (Qt's own
// connection, at the start or in a window's update): when its event loop has
// not run for kMainHeld, the watch makes the clean end's essentials in its
// place (the group left, the pointer display count given back) and ends the
// driver, whose lock the kernel then drops. An end under way that does not
// finish within kEndTakes, as one held by such a server in Qt's own end,
// is cut short the same way, its essentials made by then.
constexpr int64_t kMainHeldMs = 3000;
// Far above what an end takes on a loaded machine: one cut short leaves its
// objects to the next driver.
constexpr int64_t kEndTakesMs = 30000;

void WatchTheEnd()
{
    while (::sem_wait(&g_endAsked) != 0) {
    }
    const int64_t asked = SteadyMs();
    for (;;) {
        const int64_t now = SteadyMs();
        if (now - g_mainLastSeen.load() >= kMainHeldMs && g_endLock.try_lock()) {
            std::fprintf(stderr, "driver: the main thread is held (by an X display that does not answer?); the "
                                 "driver ends without it\n");
            // Bounded too: leaving the group waits for a poll thread that
            // may itself wait for the held main thread.
            static std::atomic<bool> made{false};
            std::thread([] {
                if (g_endWithoutTheMainThread) g_endWithoutTheMainThread();
                made = true;
            }).detach();
            for (int i = 0; i < 50 && !made; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::fflush(nullptr);
            ::_exit(0);
        }
        if (now - asked >= kEndTakesMs) {
            std::fprintf(stderr, "driver: the end did not finish within %lld seconds; the driver ends at once\n",
                         static_cast<long long>(kEndTakesMs / 1000));
            std::fflush(nullptr);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// From a thread other than the main one: the end is asked of the main thread
// as on SIGTERM, and this thread waits for it.
[[noreturn]] void AskTheEndAndWait()
{
    const char byte = 1;
    if (::write(g_signalPipe[1], &byte, 1) < 0) {}
    ::sem_post(&g_endAsked);
    for (;;) ::pause();
}

// The driver's end when its X display goes away, once it has something to
// undo; empty before.
std::function<void(const std::string&)> g_endForLostDisplay;

// Xlib found the display's connection broken, maybe before Qt said so. On
// the main thread the clean end runs here; elsewhere it is asked of the main
// thread as on SIGTERM, and this thread waits for the end.
void OnXlibLostTheDisplay()
{
    // Before there is anything to undo, the driver ends at once, on
    // whichever thread found it.
    if (g_endAtOnce != 0) {
        std::fprintf(stderr, "driver: the X display \"%s\" went away; the driver ends\n", DisplayName().c_str());
        std::fflush(nullptr);
        ::_exit(0);
    }
    if (std::this_thread::get_id() != g_mainThread && g_signalPipe[1] >= 0) AskTheEndAndWait();
    if (g_endForLostDisplay) g_endForLostDisplay("its connection broke");
    std::fprintf(stderr, "driver: the X display \"%s\" went away; the driver ends\n", DisplayName().c_str());
    std::fflush(nullptr);
}

int RunDriver(int argc, char** argv)
{
    using namespace tavrel;

    // From the first moment: a SIGTERM during the start ends the driver
    // cleanly once it runs, and an output that went away ends nothing.
    platform::KeepRunningWithoutOutput();
    const bool endSignalsWatched = InstallEndSignals();

    // Every named object lives in the runtime directory; without it there is
    // neither the single-instance guard nor sharing, so the driver refuses to
    // run rather than run unguarded and unreachable.
    std::string dirError, dirRemedy;
    const auto runtimeDir = platform::RuntimeDirectory(&dirError, &dirRemedy);
    if (!runtimeDir) {
        std::fprintf(stderr, "driver: %s; not starting: %s.\n", dirError.c_str(), dirRemedy.c_str());
        return 1;
    }

    // One driver at a time. The lock is held until the process ends; the
    // kernel drops it when the process dies, so a killed driver blocks no one.
    std::string lockError;
    std::unique_ptr<platform::InstanceLock> instance = platform::InstanceLock::TryAcquire(kDriverInstanceLock, &lockError);
    if (!instance) {
        if (lockError.empty()) return 0;  // another driver runs: leave without a word
        std::fprintf(stderr,
                     "driver: no single-instance guard (%s); a driver already running is recognised by its "
                     "sharing group instead\n",
                     lockError.c_str());
    }

    // Without a display, or with one named that cannot be opened (an X
    // server not up yet) or that does not answer (a stopped one), the driver
    // still reads the sensor and serves the panel; only the pointer stays
    // where it is.
    // Xlib's own handler of a broken connection ends the program with exit 1;
    // ours is in place before anything connects (and again after Qt's start,
    // which puts its own in place).
    platform::WhenXlibLosesTheDisplay(OnXlibLostTheDisplay);
    bool displayOpens = false;
    std::unique_ptr<platform::MouseInput> mouse = OpenPointerOutput(&displayOpens);
    platform::ChooseOffscreenWithoutDisplay(displayOpens);
    platform::DropRuntimeDirWarning();
    platform::ChooseLeanEventLoop();
    const std::thread::id mainThread = std::this_thread::get_id();
    g_mainThread = mainThread;
    // A display that goes away while Qt connects to it, or Qt unable to go
    // on at all: once there is something to undo, the clean end; before,
    // nothing is to be undone and the driver ends rather than abort.
    platform::WhenQtWouldEnd([mainThread, displayOpens](platform::QtEnd how, const std::string& text) {
        // Found on another thread once there is something to undo: the end
        // is asked of the main thread, and the end's watch sees it done.
        if (std::this_thread::get_id() != mainThread && g_endAtOnce == 0) AskTheEndAndWait();
        if (g_endForLostDisplay) g_endForLostDisplay(text);
        // A display that answered a moment ago and answers no more went away
        // while Qt connected to it: nothing is wrong with Qt.
        if (how == platform::QtEnd::kFatal && displayOpens &&
            !platform::X11MouseInput::Connect(nullptr, std::chrono::milliseconds(1000)).displayOpens)
            std::fprintf(stderr, "driver: the X display \"%s\" went away while Qt connected to it; the driver ends\n",
                         DisplayName().c_str());
        else if (how == platform::QtEnd::kFatal)
            std::fprintf(stderr, "driver: Qt cannot start (%s); the driver ends\n",
                         text.substr(0, text.find('\n')).c_str());
        else
            std::fprintf(stderr, "driver: the X display \"%s\" went away (%s); the driver ends\n",
                         DisplayName().c_str(), text.c_str());
        std::fflush(nullptr);
        ::_exit(0);
    });
    QApplication app(argc, argv);
    // Again: Qt's start puts its own in place, which warns (see above) and
    // then ends the program with exit 1 on whatever thread found the fault.
    platform::WhenXlibLosesTheDisplay(OnXlibLostTheDisplay);
    if (!endSignalsWatched) std::fprintf(stderr, "driver: cannot watch SIGTERM, SIGINT and SIGHUP\n");

    platform::QtExecutor executor(&app);
    platform::SystemTickClock clock;
    std::optional<platform::FilePointerDisplay> pointer(std::in_place, *runtimeDir);
    // A driver that did not end cleanly (killed, or one of an older build
    // that a hang-up ended at once) may have left a button down; this one
    // holds none yet. Only a driver that holds the guard is sure to be the
    // one that runs: one without it may yet stand down beside a running
    // driver, whose press it must not let go of.
    if (instance) mouse->Send(platform::MouseInput::kLeftUp | platform::MouseInput::kRightUp, 0, 0);
    platform::SystemProcessPriority priority;
    platform::QtScreenSize screen;
    platform::PosixDeviceInterfaces devices;
    const TKX5_ProcessPlatform services{executor, clock, *pointer, *mouse, priority, screen,
                                        [] { return std::make_unique<platform::PosixSerialPort>(); }, devices};

    const std::filesystem::path programPath = platform::ProgramPath(argc > 0 ? argv[0] : "");
    if (programPath.empty()) {
        // Its settings file lives beside it: a guessed folder would be read
        // and written in its place.
        std::fprintf(stderr, "driver: cannot find the folder of its own program file (is /proc mounted?); start it "
                             "by its full path\n");
        return 1;
    }

    // From here on an end has things to undo: it goes through the event loop,
    // or, when that is held, through the end's watch.
    QTimer alive;
    alive.setInterval(200);
    QObject::connect(&alive, &QTimer::timeout, [] { g_mainLastSeen.store(SteadyMs()); });
    alive.start();
    g_mainLastSeen.store(SteadyMs());
    std::unique_ptr<TKX5_ProcessForm> form;
    g_endWithoutTheMainThread = [&form, &pointer] {
        if (form) form->ShareManager.SetActive(false);
        pointer.reset();
    };
    if (endSignalsWatched) std::thread(WatchTheEnd).detach();
    g_endAtOnce = 0;
    TKX5_ProcessWindow window;
    form = std::make_unique<TKX5_ProcessForm>(services, programPath, &window);
    form->SetInstanceGuarded(instance != nullptr);
    if (instance) form->SetGuardRenewal([&instance](std::string* error) { return instance->Renew(error); });
    TRightClickForm rightClickForm(screen);

    // The X display gone while the driver runs (its X server ended, the
    // session closed): Qt would end the driver at once, with the group
    // marked as it was and the pointer display count not given back. It ends
    // as on SIGTERM instead, here and now, as Qt cannot go on; the driver
    // that the next panel starts serves the next display.
    // Only what speaks to no X display is undone: a window destroyed now
    // would reach the display's dead connection, whose fault handler ends the
    // program at once, midway, with the count not yet given back. Qt may
    // say its warning again on the way.
    // A call from within an end under way (Xlib finding the fault again)
    // goes on with what is left of it, as the outer one cannot go on.
    g_endForLostDisplay = [&](const std::string& text) {
        static bool said = false;
        TakeTheEnd();
        if (!said) {
            said = true;
            std::fprintf(stderr, "driver: the X display \"%s\" went away (%s); the driver ends\n",
                         DisplayName().c_str(), text.c_str());
        }
        window.CloseForm();
        if (form) {
            const std::unique_ptr<TKX5_ProcessForm> ending = std::move(form);
        }
        pointer.reset();
        std::fflush(nullptr);
        ::_exit(0);
    };

    std::unique_ptr<QSocketNotifier> endSignal;
    if (g_signalPipe[0] >= 0) {
        endSignal = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(endSignal.get(), &QSocketNotifier::activated, &window, [&window] {
            TakeTheEnd();
            char buf[16];
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            window.CloseForm();
        });
    }

    window.Attach(form.get());
    app.exec();
    // Ended by a signal, the lock is held already; by a command, it is taken
    // here, and the end's watch bounds the rest as for a signal: what follows
    // may speak to a display that stopped reading.
    TakeTheEnd();
    ::sem_post(&g_endAsked);
    platform::ForgetQtEnd();
    endSignal.reset();
    // The clean end's essentials first; then, as Qt's own end speaks to the
    // display, the driver ends without it.
    form.reset();
    pointer.reset();
    mouse.reset();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    tavrel::platform::OpenMissingStandardStreams();
    try {
        return RunDriver(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "driver: stopped by an unknown failure\n");
    }
    return 0;
}
