// The whole system on a private X server: the real driver process finds the
// simulated sensor by itself, on a pseudo-terminal as COM3 or as the USB
// sensor, and the simulator's touches move the X pointer and press and
// release its left button where the default calibration puts them. A driver
// that ends by a hang-up, for a driver started after its runtime directory
// was removed, or dies, leaves no button pressed, and the driver that the
// panel starts outlives the panel's terminal.

#include "platform/NamedObjects.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/host/XProbe.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrel::test::WaitUntil;

constexpr auto kFoundTimeout = 60s;  // a search from its first row, sanitizers included
constexpr auto kTouchTimeout = 8s;   // one played touch to reach the pointer
constexpr auto kTwoTouches = 4500ms; // the two overlapping touches played, and a little more

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Where the default calibration puts a touch centred on a channel: the peak
// finder puts it at channel / (channels - 1) of the sensor exactly, and the
// calibration maps a sensor fraction s to 4/3 s - 1/6 of the screen.
double PixelAt(int channel, int screen)
{
    const double s = static_cast<double>(channel) / (tavrel::test::kSimChannels - 1);
    return (4.0 / 3.0 * s - 1.0 / 6.0) * screen;
}

using tavrel::test::PlaySimTouches;
using tavrel::test::SimSensor;
using tavrel::test::SimTouch;

class DriverE2E : public tavrel::test::DriverFolder {
protected:
    void SetUp() override
    {
        DriverFolder::SetUp();
        if (!tavrel::test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_.Start()) << x_.Error();
        // The driver runs on this X server, as on a desktop, and off the
        // session bus, which a test machine may not have.
        setenv("DISPLAY", x_.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        probe_ = std::make_unique<tavrel::test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());
        // A user who has switched the touch output on.
        tavrel::platform::IniFile ini(Settings());
        ini.WriteBool("Output", "EnabledBoo1", true);
        ini.UpdateFile();
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    bool Near(const tavrel::test::XProbe::Pointer& p, double x, double y, double tolerance) const
    {
        return std::fabs(p.x - x) <= tolerance && std::fabs(p.y - y) <= tolerance;
    }
    // Plays a firm touch until the pointer is pressed at its pixel: the
    // first ones may come while the driver still searches or its baselines
    // settle.
    bool PressLands(int channelX, int channelY)
    {
        const double x = PixelAt(channelX, kWidth);
        const double y = PixelAt(channelY, kHeight);
        const auto deadline = std::chrono::steady_clock::now() + kFoundTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!PlaySimTouches(control_, {SimTouch(channelX, channelY, 0, 3000)})) return false;
            if (WaitUntil(
                    [&] {
                        const auto p = probe_->QueryPointer();
                        return p.buttons == tavrel::test::XProbe::kLeft && Near(p, x, y, 4.0);
                    },
                    kTouchTimeout))
                return true;
        }
        return false;
    }
    std::string Where() const
    {
        const auto p = probe_->QueryPointer();
        return "pointer at " + std::to_string(p.x) + "," + std::to_string(p.y) + " buttons " +
               std::to_string(p.buttons);
    }
    // The driver has found the sensor, and its baselines have seen the
    // sensor at rest.
    void WaitAtRest(tavrel::test::Driver& driver, int port, int baud)
    {
        tavrel::test::PeerProcess panel(
            {"Comm/Port:Int", "Comm/Baud:Int", "Comm/Valid:Bool", "Comm/Rate:Int", "Sense/PressValue:Float"});
        ASSERT_TRUE(panel.Ready());
        // The search, for as long as it moves on: a loaded machine stretches it.
        tavrel::test::SearchWatch search(port, baud);
        WaitUntil([&] { return search.Over(panel.Read(0), panel.Read(1), panel.Read(2) == 1 && panel.Read(3) > 0); },
                  tavrel::test::SearchWatch::kLongestSearch);
        ASSERT_TRUE(search.Found()) << "port " << panel.Read(0) << " baud " << panel.Read(1) << "\n" << driver.Errors();
        tavrel::test::SensorAtRest atRest;
        ASSERT_TRUE(WaitUntil([&] { return atRest(panel.ReadNumber(4)); }, kFoundTimeout))
            << "the sensor at rest shows " << panel.ReadNumber(4);
    }
    // A touch held on the serial sensor, its press on the X server: true
    // once the left button is down and the touch goes on for a long while.
    bool HoldATouch(tavrel::test::Driver& driver)
    {
        WaitAtRest(driver, 3, 4);
        if (HasFatalFailure()) return false;
        // The first press may come late while the baselines settle.
        if (!PressLands(5, 6)) return false;
        if (!WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout)) return false;
        if (!PlaySimTouches(control_, {SimTouch(5, 6, 0, 60000)})) return false;
        return WaitUntil([&] { return probe_->QueryPointer().buttons == tavrel::test::XProbe::kLeft; },
                         kTouchTimeout);
    }
    // Short touches at one place until one clicks: the first ones may come
    // while the baselines still settle.
    void ClickOnceSettled(tavrel::test::Driver& driver)
    {
        tavrel::test::XProbe::Press press;
        bool clicked = false;
        for (int attempt = 0; attempt < 6 && !clicked; ++attempt) {
            ASSERT_TRUE(PlaySimTouches(control_, {SimTouch(5, 6, 0, 1000)}));
            clicked = probe_->NextPress(press, kTouchTimeout);
        }
        ASSERT_TRUE(clicked) << Where() << "\n" << driver.Errors();
    }
    void StartSerialSensor(std::optional<SimSensor>& sim)
    {
        sim.emplace(std::vector<std::string>{"--port", "3", "--baud", "19200", "--dir",
                                             tavrel::test::SerialDir().string(), "--control", control_.string()});
        if (!sim->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
    }

    void RunTouches(int port, int baud)
    {
        tavrel::test::Driver driver(exe_);
        WaitAtRest(driver, port, baud);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(PressLands(5, 6)) << Where() << "\n" << driver.Errors();
        EXPECT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout))
            << "lifting releases: " << Where();

        // A second touch below the first: the pointer stays on the upper one
        // and never goes to the middle between them.
        ASSERT_TRUE(PlaySimTouches(control_, {SimTouch(5, 6, 0, 4000), SimTouch(5, 12, 1000, 3000)}));
        const double upperY = PixelAt(6, kHeight);
        const double middleY = PixelAt(9, kHeight);
        int pressedSamples = 0;
        double farthest = 0.0;
        std::string away;
        const auto t0 = std::chrono::steady_clock::now();
        // Watched for the touches' whole length and on until the press has
        // come and gone: a loaded machine may deliver it late.
        const bool pressedAndReleased = WaitUntil(
            [&] {
                const auto p = probe_->QueryPointer();
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
                if (p.buttons == tavrel::test::XProbe::kLeft) {
                    ++pressedSamples;
                    const double d = std::fabs(p.y - upperY);
                    if (d > farthest) {
                        farthest = d;
                        away = std::to_string(p.x) + "," + std::to_string(p.y) + " at " +
                               std::to_string(ms.count()) + " ms";
                    }
                }
                return ms >= kTwoTouches && pressedSamples > 0 && p.buttons == 0;
            },
            kTwoTouches + 2 * kTouchTimeout);
        EXPECT_GT(pressedSamples, 0) << Where();
        EXPECT_TRUE(pressedAndReleased) << Where();
        EXPECT_LT(farthest, (middleY - upperY) / 2) << "the pointer went towards the lower touch: " << away;

        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    }

    tavrel::test::XvfbServer x_{kWidth, kHeight};
    std::unique_ptr<tavrel::test::XProbe> probe_;
    fs::path control_ = tavrel::test::CaseDir() / "sim.ctl";
};

TEST_F(DriverE2E, TouchesOnTheSerialSensorMoveAndPressTheXPointer)
{
    SimSensor sim({"--port", "3", "--baud", "19200", "--dir", tavrel::test::SerialDir().string(), "--control",
                   control_.string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
    RunTouches(3, 4);  // COM3 at 19200
}

// Held touches in the middle of the sensor at the simulator's default
// strength, as the README plays them: each gives exactly one press of the
// left button, never a double click.
TEST_F(DriverE2E, EachHeldTouchPressesTheButtonOnce)
{
    SimSensor sim({"--port", "3", "--baud", "19200", "--dir", tavrel::test::SerialDir().string(), "--control",
                   control_.string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
    tavrel::test::Driver driver(exe_);
    WaitAtRest(driver, 3, 4);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PressLands(5, 6)) << Where() << "\n" << driver.Errors();
    ASSERT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout)) << Where();
    ASSERT_TRUE(probe_->CreateCatcher());

    constexpr int kTouches = 9;
    constexpr int kEveryMs = 1600;
    std::vector<std::string> touches;
    for (int i = 0; i < kTouches; ++i) {
        touches.push_back("0.5,0.5," + std::to_string(i * kEveryMs) + "," + std::to_string(i * kEveryMs + 1000));
    }
    ASSERT_TRUE(tavrel::test::PlaySimTouches(control_, touches));
    const auto lastLifted = std::chrono::steady_clock::now() + std::chrono::milliseconds((kTouches - 1) * kEveryMs + 1000);
    int presses = 0;
    tavrel::test::XProbe::Press press;
    // Events reach this connection before the reply of a later query, so
    // once the pointer shows the last touch lifted every press is queued.
    const bool done = WaitUntil(
        [&] {
            while (probe_->NextPress(press, 0ms)) ++presses;
            return std::chrono::steady_clock::now() >= lastLifted && probe_->QueryPointer().buttons == 0;
        },
        std::chrono::milliseconds(kTouches * kEveryMs) + 2 * kTouchTimeout);
    while (probe_->NextPress(press, 0ms)) ++presses;
    EXPECT_TRUE(done) << Where();
    EXPECT_EQ(presses, kTouches) << "one press a touch";

    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
}

// With "Activate On Touch." the driver's history spans 10 s, and a finger
// held longer is learnt as the resting level. When it lifts, its channels
// read below that level until the baselines take the sensor at rest again:
// the driver presses nothing and moves the pointer nowhere meanwhile (it
// once clicked beside the lifted finger, at the screen's edge, and put the
// pointer in the corner).
TEST_F(DriverE2E, ATouchHeldLongerThanTheHistoryGivesNoPressWhenLifted)
{
    {
        tavrel::platform::IniFile ini(Settings());
        ini.WriteInteger("Output", "PressTypeInt1", 2);  // "Activate On Touch."
        ini.UpdateFile();
    }
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    tavrel::test::Driver driver(exe_);
    WaitAtRest(driver, 3, 4);
    if (HasFatalFailure()) return;
    tavrel::test::PeerProcess panel({"Grapher0/Length:Int", "Grapher0/Diff:Float:66", "Grapher1/Length:Int",
                                     "Grapher1/Diff:Float:66", "Sense/TouchThresh:Float"});
    ASSERT_TRUE(panel.Ready());
    ASSERT_TRUE(probe_->CreateCatcher());
    // The lowest and the highest channel of both axes' profiles, against
    // their baselines.
    const double level = panel.ReadNumber(4);
    ASSERT_GT(level, 0.0);
    auto range = [&] {
        std::pair<double, double> r{0.0, 0.0};
        for (size_t axis : {size_t{0}, size_t{2}}) {
            const int n = panel.Read(axis);
            if (n <= 0 || n > 66) continue;
            for (double v : panel.ReadNumbers(axis + 1, n)) r = {std::min(r.first, v), std::max(r.second, v)};
        }
        return r;
    };
    auto atRest = [&] {
        const auto [low, high] = range();
        return low > -level / 4 && high < level / 2;
    };

    ClickOnceSettled(driver);
    if (HasFatalFailure()) return;
    tavrel::test::XProbe::Press press;
    ASSERT_TRUE(WaitUntil(atRest, kTouchTimeout)) << "that touch lifted";
    while (probe_->NextPress(press, 0ms)) {
    }

    // The long touch clicks where it lands.
    constexpr int kHoldMs = 18000;
    const auto played = std::chrono::steady_clock::now();
    ASSERT_TRUE(PlaySimTouches(control_, {SimTouch(5, 6, 0, kHoldMs)}));
    ASSERT_TRUE(probe_->NextPress(press, kTouchTimeout)) << Where() << "\n" << driver.Errors();
    EXPECT_NEAR(press.x, PixelAt(5, kWidth), 4.0);
    EXPECT_NEAR(press.y, PixelAt(6, kHeight), 4.0);

    // The held finger is learnt as the resting level while it is still down:
    // the profiles come back to rest. The pointer stays where it is from
    // then on.
    ASSERT_TRUE(WaitUntil(atRest, std::chrono::milliseconds(kHoldMs) + kTouchTimeout))
        << "the held finger was never learnt as the resting level";
    const tavrel::test::XProbe::Pointer before = probe_->QueryPointer();
    ASSERT_LT(std::chrono::steady_clock::now(), played + std::chrono::milliseconds(kHoldMs))
        << "learnt only after the lift";

    // Past the lift, until the profiles show the sensor at rest again, and a
    // little beyond (the published profile may lag the chain).
    std::string moved;
    int restReads = 0;
    const bool settled = WaitUntil(
        [&] {
            const auto p = probe_->QueryPointer();
            if (moved.empty() && (p.x != before.x || p.y != before.y || p.buttons != 0))
                moved = std::to_string(p.x) + "," + std::to_string(p.y) + " buttons " + std::to_string(p.buttons);
            restReads = atRest() ? restReads + 1 : 0;
            return restReads >= 20 && std::chrono::steady_clock::now() > played + std::chrono::milliseconds(kHoldMs + 2000);
        },
        std::chrono::milliseconds(kHoldMs) + std::chrono::seconds(30));
    EXPECT_TRUE(settled) << "the baselines never learnt the sensor at rest again";
    EXPECT_EQ(moved, "") << "the pointer left " << before.x << "," << before.y << " after the lift";
    int away = 0;
    while (probe_->NextPress(press, 0ms)) {
        ++away;
        ADD_FAILURE() << "a press at " << press.x << "," << press.y << " after the lift";
    }
    EXPECT_EQ(away, 0);

    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
}

// After a finger held longer than the history (10 s with "Activate On
// Touch."), short taps a second or more after its lift each click where they
// land, as the same taps do on the sensor at rest, also where the finger lay;
// the lift itself clicks nowhere. The taps are 300 ms each and are played in
// one go with the long touch, so that their times count from its lift.
class DriverE2ELongTouch : public DriverE2E {
protected:
    void TapsAfterALongTouchEachClick(bool usb)
    {
        {
            tavrel::platform::IniFile ini(Settings());
            ini.WriteInteger("Output", "PressTypeInt1", 2);  // "Activate On Touch."
            if (usb) ini.WriteBool("Comm", "AutoDetectUSBBoo1", true);
            ini.UpdateFile();
        }
        std::optional<SimSensor> sim;
        if (usb) {
            sim.emplace(std::vector<std::string>{"--usb", "--dir", tavrel::test::DeviceDir().string(), "--rate", "50",
                                                 "--control", control_.string()});
            if (!sim->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
            ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
        } else {
            StartSerialSensor(sim);
            if (IsSkipped() || HasFatalFailure()) return;
        }
        tavrel::test::Driver driver(exe_);
        WaitAtRest(driver, usb ? 9 : 3, usb ? 3 : 4);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(probe_->CreateCatcher());
        ClickOnceSettled(driver);
        if (HasFatalFailure()) return;
        tavrel::test::XProbe::Press press;
        ASSERT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout)) << Where();
        std::this_thread::sleep_for(1500ms);  // the settling touch is over
        while (probe_->NextPress(press, 0ms)) {
        }

        struct Tap {
            int afterMs;  // after the lift
            int channelX, channelY;
        };
        const Tap taps[] = {{1000, 11, 10}, {3000, 11, 10}, {5000, 5, 6}, {7000, 10, 8}};
        // The taps from `startMs` on, and the press each gives, in order.
        auto tapAndCount = [&](const char* when, int startMs, std::vector<std::string> touches) {
            for (const Tap& t : taps)
                touches.push_back(SimTouch(t.channelX, t.channelY, startMs + t.afterMs, startMs + t.afterMs + 300));
            const auto played = std::chrono::steady_clock::now();
            ASSERT_TRUE(PlaySimTouches(control_, touches));
            size_t next = 0;
            bool first = touches.size() > std::size(taps);  // the long touch clicks first
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(startMs + 8000) + kTouchTimeout;
            while (probe_->NextPress(press, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                end - std::chrono::steady_clock::now()))) {
                if (first) {
                    first = false;
                    EXPECT_NEAR(press.x, PixelAt(5, kWidth), 12.0) << when << ": the long touch";
                    EXPECT_NEAR(press.y, PixelAt(6, kHeight), 12.0) << when << ": the long touch";
                    continue;
                }
                if (next >= std::size(taps)) {
                    ADD_FAILURE() << when << ": a press at " << press.x << "," << press.y << " after the last tap";
                    continue;
                }
                // A short tap clicks before the position filter has quite
                // settled: a few pixels off, far less than a channel apart.
                const Tap& t = taps[next++];
                EXPECT_NEAR(press.x, PixelAt(t.channelX, kWidth), 12.0) << when << ": tap " << next;
                EXPECT_NEAR(press.y, PixelAt(t.channelY, kHeight), 12.0) << when << ": tap " << next;
                if (next == std::size(taps)) break;
            }
            EXPECT_FALSE(first) << when << ": the long touch did not click";
            EXPECT_EQ(next, std::size(taps)) << when << ": taps that clicked, " << Where();
            // Until the last tap is over, and the sensor at rest a while.
            std::this_thread::sleep_until(played + std::chrono::milliseconds(startMs + taps[std::size(taps) - 1].afterMs + 1300));
        };

        tapAndCount("on the sensor at rest", 0, {});
        if (HasFatalFailure()) return;
        constexpr int kHoldMs = 18000;
        tapAndCount("after a long touch", kHoldMs, {SimTouch(5, 6, 0, kHoldMs)});
        // Nothing more once the last tap has gone.
        EXPECT_FALSE(probe_->NextPress(press, 1500ms)) << "a press at " << press.x << "," << press.y;

        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    }
};

TEST_F(DriverE2ELongTouch, TapsAfterTheLiftOfALongTouchEachClickOnTheSerialSensor)
{
    TapsAfterALongTouchEachClick(false);
}

TEST_F(DriverE2ELongTouch, TapsAfterTheLiftOfALongTouchEachClickOnTheUsbSensor)
{
    TapsAfterALongTouchEachClick(true);
}

// After each of a row of touches held longer than the history (11 s with
// "Activate On Touch."), one touch follows: elsewhere 0.3, 0.6, 1 and 2 s
// after the lift, and where the finger lay 0.1 s after it. Each presses
// once where it lands, and the lifts press nothing, while the link's
// measured rate moves by one now and then as the simulator's scans fall
// into its counting windows (which lengthens the history just as a finger
// lifts). Serial and USB sensors of 16 and 32 channels an axis, the finger
// on a channel or between two. The touches are played in one go, so that
// their times count from one another.
class DriverE2ETouchAfterLift : public DriverE2E {
protected:
    struct Sensor {
        bool usb;
        int channels;  // an axis
        bool between;  // the held finger between two channels of each axis
    };
    void EachTouchAfterALiftPressesOnce(const Sensor& s)
    {
        {
            tavrel::platform::IniFile ini(Settings());
            ini.WriteInteger("Output", "PressTypeInt1", 2);  // "Activate On Touch."
            if (s.usb) ini.WriteBool("Comm", "AutoDetectUSBBoo1", true);
            ini.UpdateFile();
        }
        const std::string channels = std::to_string(s.channels) + "," + std::to_string(s.channels);
        std::optional<SimSensor> sim;
        if (s.usb) {
            sim.emplace(std::vector<std::string>{"--usb", "--dir", tavrel::test::DeviceDir().string(), "--rate", "40",
                                                 "--channels", channels, "--control", control_.string()});
        } else {
            sim.emplace(std::vector<std::string>{"--port", "3", "--baud", "19200", "--dir",
                                                 tavrel::test::SerialDir().string(), "--channels", channels,
                                                 "--control", control_.string()});
        }
        if (!sim->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
        tavrel::test::Driver driver(exe_);
        WaitAtRest(driver, s.usb ? 9 : 3, s.usb ? 3 : 4);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(probe_->CreateCatcher());
        ClickOnceSettled(driver);
        if (HasFatalFailure()) return;
        tavrel::test::XProbe::Press press;
        ASSERT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout)) << Where();
        std::this_thread::sleep_for(1500ms);  // the settling touch is over
        while (probe_->NextPress(press, 0ms)) {
        }

        // Places in channels of each axis, as the peak finder counts them.
        struct Place {
            double x, y;
        };
        const double n = s.channels / 16.0;
        const Place held = s.between ? Place{6 * n - 0.5, 5 * n - 0.5} : Place{5 * n + (n > 1 ? 1 : 0), 6 * n};
        const Place elsewhere{11 * n, 10 * n};
        auto touch = [&](const Place& p, int fromMs, int toMs) {
            const auto at = [&](double channel) { return std::to_string((channel + 0.5) / s.channels); };
            return at(p.x) + "," + at(p.y) + "," + std::to_string(fromMs) + "," + std::to_string(toMs) + ",60";
        };
        auto pixel = [&](double channel, int screen) {
            return (4.0 / 3.0 * channel / (s.channels - 1) - 1.0 / 6.0) * screen;
        };

        constexpr int kHoldMs = 11000;
        constexpr int kTapMs = 300;
        struct Tap {
            int afterLiftMs;
            bool samePlace;
        };
        const Tap taps[] = {{300, false}, {100, true}, {600, false}, {1000, false}, {2000, false}};
        std::vector<std::string> touches;
        std::vector<std::pair<Place, std::string>> expected;  // each press in order, and what gives it
        int t = 0;
        for (const Tap& tap : taps) {
            touches.push_back(touch(held, t, t + kHoldMs));
            expected.push_back({held, "the long touch before the tap at +" + std::to_string(tap.afterLiftMs) + " ms"});
            const int from = t + kHoldMs + tap.afterLiftMs;
            touches.push_back(touch(tap.samePlace ? held : elsewhere, from, from + kTapMs));
            expected.push_back({tap.samePlace ? held : elsewhere,
                                std::string("the tap ") + (tap.samePlace ? "where it lay" : "elsewhere") + " at +" +
                                    std::to_string(tap.afterLiftMs) + " ms"});
            t = from + kTapMs + 1500;
        }
        tavrel::test::PeerProcess panel({"Comm/Rate:Int"});
        ASSERT_TRUE(panel.Ready());
        ASSERT_TRUE(PlaySimTouches(control_, touches));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(t) + kTouchTimeout;
        size_t next = 0;
        std::vector<int> rates;
        while (std::chrono::steady_clock::now() < end) {
            const int rate = panel.Read(0);
            if (rates.empty() || rates.back() != rate) rates.push_back(rate);
            if (!probe_->NextPress(press, 200ms)) continue;
            if (next >= expected.size()) {
                ADD_FAILURE() << "a press at " << press.x << "," << press.y << " after the last tap";
                continue;
            }
            const auto& [place, what] = expected[next++];
            // A short tap clicks before the position filter has quite
            // settled: a few pixels off, far less than the distance between
            // the two places.
            EXPECT_NEAR(press.x, pixel(place.x, kWidth), 24.0) << what;
            EXPECT_NEAR(press.y, pixel(place.y, kHeight), 24.0) << what;
        }
        EXPECT_EQ(next, expected.size()) << "presses; the next one missing: "
                                         << (next < expected.size() ? expected[next].second : "none");
        std::string seen;
        for (int r : rates) seen += " " + std::to_string(r);
        EXPECT_GE(rates.size(), 3u) << "the link's rate did not move:" << seen;

        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    }
};

TEST_F(DriverE2ETouchAfterLift, SerialSixteenChannelsTheFingerBetweenTwo)
{
    EachTouchAfterALiftPressesOnce({false, 16, true});
}

TEST_F(DriverE2ETouchAfterLift, SerialThirtyTwoChannelsTheFingerOnAChannel)
{
    EachTouchAfterALiftPressesOnce({false, 32, false});
}

TEST_F(DriverE2ETouchAfterLift, UsbThirtyTwoChannelsTheFingerBetweenTwo)
{
    EachTouchAfterALiftPressesOnce({true, 32, true});
}

TEST_F(DriverE2ETouchAfterLift, UsbSixteenChannelsTheFingerOnAChannel)
{
    EachTouchAfterALiftPressesOnce({true, 16, false});
}

// A hang-up (the terminal the driver belongs to closed) during a held touch
// ends the driver as SIGTERM does: the X button is let go, the driver leaves
// the sharing group and exits 0.
TEST_F(DriverE2E, AHangUpDuringAHeldTouchLetsTheButtonGo)
{
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    tavrel::test::Driver driver(exe_);
    ASSERT_TRUE(HoldATouch(driver)) << Where() << "\n" << driver.Errors();
    tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
    ASSERT_TRUE(panel.Ready());
    ASSERT_EQ(panel.Counts(), "1 1");

    driver.Signal(SIGHUP);
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    EXPECT_EQ(probe_->QueryPointer().buttons, 0u) << "the touch still held, the button let go: " << Where();
    EXPECT_EQ(panel.Counts(), "0 1") << "the driver left the group";
}

// What a driver that ended the clean way leaves in its runtime directory:
// the guard's lock files and the pointer display count. Anything else (the
// group's objects, a count's change record) the next driver would have to
// clear.
std::string LeftBehind()
{
    std::string left;
    for (const auto& e : fs::directory_iterator(tavrel::test::RuntimeDir())) {
        const std::string name = e.path().filename().string();
        if (name != ".lock" && name != "KX5_INST" && name != "PointerDisplayCount") left += name + " ";
    }
    return left;
}

// Whether the process holds the single-instance guard.
bool HoldsTheGuard(pid_t pid)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(e.path(), ec).filename() == "KX5_INST") return true;
    return false;
}

// The pointer display count as the file holds it; kUnreadable when it holds
// none.
constexpr int kUnreadable = -12345;
int ReadCount()
{
    std::ifstream in(tavrel::test::RuntimeDir() / "PointerDisplayCount");
    int value = 0;
    in >> value;
    return in ? value : kUnreadable;
}

// The change records that pointer displays keep beside the count while they
// live.
std::vector<std::string> CountChangeRecords()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tavrel::test::RuntimeDir())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("PointerDisplayCount.", 0) == 0) names.push_back(name);
    }
    return names;
}

// The X server gone under a driver that holds the button with "Drag And
// Drop" (a logout, an X restart), with a pointer hidden once by someone:
// the driver ends as on SIGTERM, saying why in one line: the group left, the
// count given back and its change record gone. It used to end at once with
// exit 1, the group marked as it was and the count left changed.
TEST_F(DriverE2E, AnXServerThatGoesAwayUnderAHeldTouchEndsTheDriverTheCleanWay)
{
    {
        std::ofstream(tavrel::test::RuntimeDir() / "PointerDisplayCount") << "-1\n";
    }
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    tavrel::test::Driver driver(exe_);
    tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
    ASSERT_TRUE(panel.Ready());
    ASSERT_TRUE(HoldATouch(driver)) << Where() << "\n" << driver.Errors();
    ASSERT_EQ(panel.Counts(), "1 1");
    ASSERT_EQ(ReadCount(), 0) << "the pointer shows while the driver runs";

    probe_.reset();  // its own connection would end this test with the server
    x_.Kill();
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    EXPECT_EQ(panel.Counts(), "0 1") << "the driver left the group";
    EXPECT_EQ(ReadCount(), -1) << "the count is given back";
    EXPECT_EQ(CountChangeRecords(), std::vector<std::string>{});
    const std::string errors = driver.Errors();
    EXPECT_NE(errors.find("driver: the X display \"" + x_.Display()), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << "the count, then why it ends:\n" << errors;
}

// The X server killed at moments of the driver's start: whatever the
// moment, the driver either ends by itself the clean way, or runs on
// without a display until SIGTERM ends it; never an abort, and the count is
// given back. Killed while Qt connected to it, the driver used to abort; a
// little later, to end with exit 1 and the count left changed.
TEST_F(DriverE2E, AnXServerThatGoesAwayDuringTheStartNeverAbortsTheDriver)
{
    probe_.reset();
    for (const int afterMs : {0, 30, 60, 100, 200, 400}) {
        SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms into the start");
        {
            std::ofstream(tavrel::test::RuntimeDir() / "PointerDisplayCount") << "-1\n";
        }
        ASSERT_TRUE(x_.Start()) << x_.Error();
        setenv("DISPLAY", x_.Display().c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");  // as a user starts it
        tavrel::test::Driver driver(exe_);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        x_.Kill();
        tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
        ASSERT_TRUE(panel.Ready());
        // Ended by itself, or its heart beats: then it runs on without a
        // display, as one started without.
        ASSERT_TRUE(WaitUntil([&] { return !driver.Running() || panel.Read(0) >= 1; }, tavrel::test::kStartTimeout))
            << driver.Errors();
        if (driver.Running()) driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
        EXPECT_EQ(ReadCount(), -1) << driver.Errors();
        EXPECT_EQ(CountChangeRecords(), std::vector<std::string>{});
    }
}

// An X server that takes the connection and never answers (stopped, or a
// forwarded display whose far end is gone), with no platform chosen or with
// the X one: the driver waits a few seconds for it, then runs as without a
// display and says so, and its heart beats; SIGTERM ends it at any moment,
// the wait included. It used to wait for ever, holding the single-instance
// guard, deaf to SIGTERM.
TEST_F(DriverE2E, AnXServerThatNeverAnswersHoldsUpNeitherStartNorEnd)
{
    probe_.reset();  // nothing is asked of the server from here on
    x_.Signal(SIGSTOP);
    for (const char* platform : {"", "xcb"}) {
        SCOPED_TRACE(std::string("QT_QPA_PLATFORM \"") + platform + "\"");
        if (*platform == '\0')
            unsetenv("QT_QPA_PLATFORM");
        else
            setenv("QT_QPA_PLATFORM", platform, 1);
        {
            tavrel::test::Driver waiting(exe_);
            // It holds the guard: its signals are watched, and it waits for
            // the display or runs.
            ASSERT_TRUE(WaitUntil([&] { return HoldsTheGuard(waiting.Pid()); }, tavrel::test::kStartTimeout));
            waiting.Signal(SIGTERM);
            EXPECT_TRUE(waiting.ExitsCleanly(tavrel::test::kExitTimeout)) << "SIGTERM during the wait";
        }
        tavrel::test::Driver driver(exe_);
        {
            tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
            ASSERT_TRUE(panel.Ready());
            EXPECT_TRUE(WaitUntil([&] { return panel.Read(0) >= 2; }, tavrel::test::kStartTimeout))
                << "the heart beats: " << panel.Read(0) << "\n" << driver.Errors();
        }
        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
        const std::string errors = driver.Errors();
        EXPECT_NE(errors.find("no pointer output is available (the X display \"" + x_.Display() +
                              "\" took the connection but did not answer"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// The X server stopped (a frozen session, a forwarded display whose far end
// hangs) under a running driver while touches move and press the pointer:
// the driver's heart beats on, SIGTERM ends it the clean way with the server
// still stopped, a new driver starts, and the server, answering again, gets
// no click late. The driver used to be held in the pointer's write for as
// long as the server stayed stopped, deaf to SIGTERM, holding the guard so
// that no other driver could start, and its queued clicks came late.
TEST_F(DriverE2E, AnXServerStoppedUnderMovingTouchesHoldsUpNeitherTheDriverNorTheNext)
{
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    {
        std::ofstream(tavrel::test::RuntimeDir() / "PointerDisplayCount") << "-1\n";
    }
    tavrel::test::Driver driver(exe_);
    WaitAtRest(driver, 3, 4);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PressLands(5, 6)) << Where() << "\n" << driver.Errors();
    ASSERT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, kTouchTimeout)) << Where();
    ASSERT_TRUE(probe_->CreateCatcher());
    tavrel::test::XProbe::Press press;
    while (probe_->NextPress(press, 200ms)) {
    }

    // Taps along a row for a long while, each a press and many moves.
    std::vector<std::string> taps;
    for (int i = 0; i < 60; ++i) taps.push_back(SimTouch(3 + i % 10, 6, i * 1000, i * 1000 + 600));
    ASSERT_TRUE(PlaySimTouches(control_, taps));
    ASSERT_TRUE(probe_->NextPress(press, kFoundTimeout)) << Where() << "\n" << driver.Errors();
    x_.Signal(SIGSTOP);

    {
        tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
        ASSERT_TRUE(panel.Ready());
        const int beat = panel.Read(0);
        EXPECT_TRUE(WaitUntil([&] { return panel.Read(0) >= beat + 5; }, 30s))
            << "the heart stopped at " << panel.Read(0) << "\n" << driver.Errors();
    }
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    EXPECT_EQ(ReadCount(), -1) << "the count is given back";
    EXPECT_EQ(LeftBehind(), "");

    {
        tavrel::test::Driver next(exe_);
        ASSERT_TRUE(WaitUntil([&] { return HoldsTheGuard(next.Pid()); }, tavrel::test::kStartTimeout))
            << next.Errors();
        {
            tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
            ASSERT_TRUE(panel.Ready());
            EXPECT_TRUE(WaitUntil([&] { return panel.Read(0) >= 2; }, 2 * tavrel::test::kStartTimeout))
                << "the next driver's heart beats: " << panel.Read(0) << "\n" << next.Errors();
        }
        next.Signal(SIGTERM);
        EXPECT_TRUE(next.ExitsCleanly(tavrel::test::kExitTimeout)) << next.Errors();
    }

    x_.Signal(SIGCONT);
    ASSERT_TRUE(WaitUntil([&] { return probe_->QueryPointer().x >= 0; }, kTouchTimeout));
    EXPECT_FALSE(probe_->NextPress(press, 2s)) << "a click came late, at " << press.x << "," << press.y;
}

// The X server stopped, or killed, at moments of the driver's start, the
// display's probe passed or not: the driver ends with exit 0 by itself or on
// SIGTERM within a few seconds, and leaves nothing that the next driver
// would have to clear. Stopped, it used to stay deaf to SIGTERM until the
// server answered again; killed, it sometimes ended with exit 1, or left
// the group's objects behind.
TEST_F(DriverE2E, AnXServerStoppedOrKilledAtMomentsOfTheStartLeavesNothingBehind)
{
    probe_.reset();
    x_.Stop();
    unsetenv("QT_QPA_PLATFORM");  // as a user starts it
    const auto runFor = [&](int sig, int afterMs) {
        SCOPED_TRACE(std::string(sig == SIGSTOP ? "stopped " : "killed ") + std::to_string(afterMs) +
                     " ms into the start");
        {
            std::ofstream(tavrel::test::RuntimeDir() / "PointerDisplayCount") << "-1\n";
        }
        ASSERT_TRUE(x_.Start()) << x_.Error();
        setenv("DISPLAY", x_.Display().c_str(), 1);
        tavrel::test::Driver driver(exe_);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        x_.Signal(sig);
        // Some time to go on, to end by itself or to be held.
        std::this_thread::sleep_for(1s);
        if (driver.Running()) driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
        EXPECT_EQ(ReadCount(), -1) << driver.Errors();
        EXPECT_EQ(LeftBehind(), "") << driver.Errors();
        const std::string errors = driver.Errors();
        EXPECT_EQ(errors.find("Reinstalling the application"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("has no XTest"), std::string::npos) << errors;
        x_.Stop();
    };
    for (const int afterMs : {0, 50, 150, 300, 500, 800, 1200, 1700, 2300, 3000}) {
        runFor(SIGKILL, afterMs);
        runFor(SIGSTOP, afterMs);
        if (HasFatalFailure()) return;
    }
}

// A driver killed while it held the button cannot let it go; the next driver
// does, at its start.
TEST_F(DriverE2E, ADriverStartingLetsGoOfAButtonItsPredecessorLeftDown)
{
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    {
        tavrel::test::Driver killed(exe_);
        ASSERT_TRUE(HoldATouch(killed)) << Where() << "\n" << killed.Errors();
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.ExitsCleanly(tavrel::test::kExitTimeout), false);
    }
    sim->Stop();  // no sensor: the next driver cannot press on its own
    ASSERT_EQ(probe_->QueryPointer().buttons, tavrel::test::XProbe::kLeft) << "the killed driver's press stays";

    tavrel::test::Driver next(exe_);
    EXPECT_TRUE(WaitUntil([&] { return probe_->QueryPointer().buttons == 0; }, tavrel::test::kStartTimeout))
        << Where() << "\n" << next.Errors();
    next.Signal(SIGTERM);
    EXPECT_TRUE(next.ExitsCleanly(tavrel::test::kExitTimeout)) << next.Errors();
}

// The runtime directory removed during a held touch, and a driver started
// there before this one looked (here the test holds the new guard as that
// driver would, without touching the button): this driver ends as SIGTERM
// ends it, lets the button go although the touch is still held, and leaves
// the group that a panel attached before the removal still sees.
TEST_F(DriverE2E, ADriverEndingForOneStartedInARemadeRuntimeDirectoryLetsTheButtonGo)
{
    std::optional<SimSensor> sim;
    StartSerialSensor(sim);
    if (IsSkipped() || HasFatalFailure()) return;
    // A panel of before the removal, attached from the start.
    tavrel::test::PeerProcess panel({"Status/HeartBeat:Int"});
    ASSERT_TRUE(panel.Ready());
    tavrel::test::Driver driver(exe_);
    ASSERT_TRUE(HoldATouch(driver)) << Where() << "\n" << driver.Errors();

    driver.Signal(SIGSTOP);
    EXPECT_TRUE(tavrel::test::RemoveFolderInUse(tavrel::test::RuntimeDir()));
    const auto newGuard = tavrel::platform::InstanceLock::TryAcquire("KX5_INST");
    driver.Signal(SIGCONT);
    ASSERT_TRUE(newGuard);
    EXPECT_TRUE(driver.ExitsCleanly(tavrel::test::kExitTimeout)) << driver.Errors();
    EXPECT_EQ(probe_->QueryPointer().buttons, 0u) << "the touch still held, the button let go: " << Where();
    EXPECT_EQ(panel.Counts(), "0 1") << "the driver left the group";
}

// The orphans of this process's children become its own children; those
// still there at the end (a driver that outlived its panel) are ended. The
// children this process had before (the X server) are left alone.
class AdoptOrphans {
public:
    AdoptOrphans() : before_(Children()) { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans()
    {
        for (pid_t pid : Children()) {
            if (std::find(before_.begin(), before_.end(), pid) != before_.end()) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
    // The children of every thread of this process.
    static std::vector<pid_t> Children()
    {
        std::vector<pid_t> pids;
        DIR* tasks = ::opendir("/proc/self/task");
        if (tasks == nullptr) return pids;
        while (const dirent* e = ::readdir(tasks)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            pid_t pid = 0;
            while (in >> pid) pids.push_back(pid);
        }
        ::closedir(tasks);
        return pids;
    }

private:
    std::vector<pid_t> before_;
};

// The panel started from a terminal, and the terminal closed: the panel goes
// with it, the driver that the panel started runs on.
TEST_F(DriverE2E, TheDriverOutlivesThePanelsTerminal)
{
    const fs::path panelBuilt = tavrel::test::ProgramDir() / "Tavrel_Control";
    ASSERT_TRUE(fs::exists(panelBuilt)) << panelBuilt;
    const fs::path panelExe = folder_ / "Tavrel_Control";
    fs::copy_file(panelBuilt, panelExe);
    WithoutSensorSearch();

    AdoptOrphans adopt;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);

    // The panel leads a session whose controlling terminal is the
    // pseudo-terminal, as a shell's foreground job would be.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, (tavrel::test::CaseDir() / "panel.err").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // A shell starts its job with the terminal's signals at their defaults,
    // whatever this runner inherited (under nohup SIGHUP is ignored).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, hangup;
    sigemptyset(&none);
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &hangup);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = panelExe.string();
    char* argv[] = {arg0.data(), nullptr};
    pid_t panel = -1;
    const int rc = ::posix_spawn(&panel, panelExe.c_str(), &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0);

    tavrel::test::PeerProcess peer({"Status/HeartBeat:Int", "Status/Terminate:Int"});
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(WaitUntil([&] { return peer.Counts().rfind("1 ", 0) == 0 && peer.Read(0) > 0; },
                          tavrel::test::kStartTimeout))
        << "the panel started the driver: " << peer.Counts();

    ::close(master);  // the terminal window closed
    int status = 0;
    const bool panelGone = WaitUntil([&] { return ::waitpid(panel, &status, WNOHANG) == panel; },
                                     tavrel::test::kExitTimeout);
    if (!panelGone) {
        ::kill(panel, SIGKILL);
        ::waitpid(panel, &status, 0);
    }
    EXPECT_TRUE(panelGone) << "the panel goes with its terminal";

    const int beat = peer.Read(0);
    EXPECT_TRUE(WaitUntil([&] { return peer.Read(0) >= beat + 3; }, tavrel::test::kReplyTimeout))
        << "the driver beats on: " << peer.Read(0) - beat << " beats";
    EXPECT_EQ(peer.Counts().substr(0, 2), "1 ") << "and is still the group's master";

    // Ended as the panel would end it.
    peer.Write(1, 1);
    EXPECT_TRUE(WaitUntil([&] { return peer.Counts().rfind("0 ", 0) == 0; }, tavrel::test::kExitTimeout))
        << peer.Counts();
}

TEST_F(DriverE2E, TouchesOnTheUsbSensorMoveAndPressTheXPointer)
{
    {
        tavrel::platform::IniFile ini(Settings());
        ini.WriteBool("Comm", "AutoDetectUSBBoo1", true);
        ini.UpdateFile();
    }
    SimSensor sim({"--usb", "--dir", tavrel::test::DeviceDir().string(), "--rate", "50", "--control",
                   control_.string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(control_); }, tavrel::test::kStartTimeout));
    RunTouches(9, 3);  // the USB sensor
}

}  // namespace
