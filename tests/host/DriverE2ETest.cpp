// The whole system on a private X server: the real driver process finds the
// simulated sensor by itself, on a pseudo-terminal as COM3 or as the USB
// sensor, and the simulator's touches move the X pointer and press and
// release its left button where the default calibration puts them.

#include "tests/host/DriverProcessSupport.h"
#include "tests/host/XProbe.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
        ASSERT_TRUE(WaitUntil(
            [&] {
                return panel.Read(0) == port && panel.Read(1) == baud && panel.Read(2) == 1 && panel.Read(3) > 0;
            },
            kFoundTimeout))
            << "port " << panel.Read(0) << " baud " << panel.Read(1) << "\n" << driver.Errors();
        tavrel::test::SensorAtRest atRest;
        ASSERT_TRUE(WaitUntil([&] { return atRest(panel.ReadNumber(4)); }, kFoundTimeout))
            << "the sensor at rest shows " << panel.ReadNumber(4);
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
