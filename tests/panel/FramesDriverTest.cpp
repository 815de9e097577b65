// The Connection, Mouse and Edge Gain tabs against a real driver that has
// found the simulated sensor on COM1: the panel shows where the sensor is,
// its press type reaches the driver and moves the X pointer, and an edge gain
// reaches the driver's variable. And the Mouse tab of a panel that started
// before the driver.

#include "panel/controls/KX5_Panel.h"
#include "panel/frames/comms/KXG5_CommsWidgets.h"
#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/host/XProbe.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/XvfbServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // the driver's search, sanitizers included
constexpr auto kTouchTimeout = 8s;   // one played touch to reach the pointer
constexpr int kChannels = 16;        // the simulated sensor's, per axis

// A touch centred on a channel: the default calibration maps the sensor
// fraction s of that channel to 4/3 s - 1/6 of the screen.
std::string TouchOn(int channelX, int channelY)
{
    const auto at = [](int c) { return std::to_string((c + 0.5) / kChannels); };
    return at(channelX) + "," + at(channelY) + ",0,3000,60";
}
double PixelAt(int channel, int screen)
{
    const double s = static_cast<double>(channel) / (kChannels - 1);
    return (4.0 / 3.0 * s - 1.0 / 6.0) * screen;
}

class FramesWithDriver : public test::DriverFolder {
protected:
    void SetUp() override
    {
        DriverFolder::SetUp();
        test::App();
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_.Start()) << x_.Error();
        // The driver's pointer output goes to this server; the panel stays
        // offscreen.
        setenv("DISPLAY", x_.Display().c_str(), 1);
        probe_ = std::make_unique<test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    void ShowTab(int tab)
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        ASSERT_EQ(window_->PageMain()->currentIndex(), tab);
    }
    bool Play(const std::string& touch)
    {
        test::ChildProcess play(test::ProgramDir() / "tavrel-simsensor", {"--control", control_.string(), "--play", touch},
                                test::ChildStreams().StderrTo(test::CaseDir() / "play.err"));
        return play.Wait(test::kExitTimeout) == 0;
    }

    test::XvfbServer x_;
    std::unique_ptr<test::XProbe> probe_;
    fs::path control_ = test::CaseDir() / "sim.ctl";
    platform::QtExecutor executor_{&test::App()};
    test::RecordingLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

TEST_F(FramesWithDriver, ThePanelShowsTheLinkAndTunesTheDriver)
{
    {
        // A double-click radius of the user's own, to see it before any change.
        platform::IniFile ini(Settings());
        ini.WriteInteger("Output", "DC_RadiusPixelsInt1", 40);
        ini.UpdateFile();
    }
    test::SimSensor sim({"--port", "1", "--baud", "9600", "--dir", test::SerialDir().string(), "--control",
                         control_.string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    // The driver runs before the panel starts, as after a panel's restart.
    test::Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten()) << driver.Errors();
    test::PeerProcess peer({"Output/PressType:Int", "Output/Enabled:Bool", "Edge/TopGain:Float", "Comm/Port:Int"});
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(peer.WaitFor(3, 1, kFoundTimeout)) << "the driver found COM1\n" << driver.Errors();

    launcher_.succeed = true;  // a second driver would leave at once
    window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_}, folder_ / "Tavrel_Control");
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    // Connection: found, and where.
    ShowTab(tab_Comms);
    TKX5_Panel* memo = window_->CommsAWidget()->CommsStatusMemo();
    const std::vector<std::string> found = {"", "Touchscreen", "Found on", "Com 1", " "};
    ASSERT_TRUE(test::RunEventsUntil([&] { return memo->Captions().Lines() == found; }, kFoundTimeout));
    EXPECT_EQ(memo->Color(), 0x00FF00u);
    TKXGF5_CommsBWidget* details = window_->CommsBWidget();
    EXPECT_TRUE(details->SerialPanel()->isVisible());
    EXPECT_FALSE(details->UsbPanel()->isVisible());
    QTest::mouseClick(details->SerialAdvancedCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(details->Group(gb_SerialAdvanced)->isVisible());
    ASSERT_TRUE(test::RunEventsUntil([&] { return details->ValueLabel(lb_SerialBaudRate)->text() == "9600"; },
                                     test::kReplyTimeout));
    EXPECT_EQ(details->ValueLabel(lb_SerialSensorSize)->text(), "32");

    // Mouse: the driver's radius shows without any change of it, and a
    // press type switches the output on and moves the pointer.
    ShowTab(tab_Output);
    TKXGF5_OutputAWidget* mouse = window_->OutputAWidget();
    // The frame's poll brings the driver's value, on its own time.
    EXPECT_TRUE(test::RunEventsUntil([&] { return mouse->DoubleClickRadiusLabel()->text() == "40"; },
                                     test::kReplyTimeout))
        << mouse->DoubleClickRadiusLabel()->text().toStdString();
    QTest::mouseClick(mouse->PressTypeButtons().Button(1), Qt::LeftButton);
    EXPECT_TRUE(peer.WaitFor(0, 1)) << "Output/PressType";
    EXPECT_TRUE(peer.WaitFor(1, 1)) << "Output/Enabled";
    const double x = PixelAt(5, 1024), y = PixelAt(6, 768);
    const auto near = [&] {
        const auto p = probe_->QueryPointer();
        return std::fabs(p.x - x) <= 4.0 && std::fabs(p.y - y) <= 4.0;
    };
    // The first touches may come while the baselines still settle.
    bool moved = false;
    for (auto until = std::chrono::steady_clock::now() + kFoundTimeout; !moved && std::chrono::steady_clock::now() < until;) {
        ASSERT_TRUE(Play(TouchOn(5, 6)));
        moved = test::RunEventsUntil(near, kTouchTimeout);
    }
    EXPECT_TRUE(moved) << "pointer at " << probe_->QueryPointer().x << "," << probe_->QueryPointer().y;

    // Edge Gain: the top slider to its "Max" end.
    ShowTab(tab_Edge);
    QSlider* top = window_->EdgeWidget()->Slider(TKXGF5_EdgeWidget::e_Top);
    top->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(top->value(), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return std::fabs(peer.ReadNumber(2) - 1.99) < 1e-5; }, test::kReplyTimeout))
        << peer.ReadNumber(2);
    // The next tick leaves what the slider wrote.
    test::RunEventsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(top->value(), 0);
    EXPECT_NEAR(peer.ReadNumber(2), 1.99, 1e-5);

    window_.reset();
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(test::kExitTimeout)) << driver.Errors();
}

// The panel first and the driver later, as ./run starts them: until a driver
// is there the Mouse tab shows no radius of its own, and then the driver's,
// which the driver loaded from its settings without signalling a change.
TEST_F(FramesWithDriver, TheMouseTabShowsTheRadiusOfADriverThatStartsAfterThePanel)
{
    {
        platform::IniFile ini(Settings());
        ini.WriteInteger("Output", "DC_RadiusPixelsInt1", 40);
        ini.UpdateFile();
    }
    launcher_.succeed = true;  // the panel's start of the driver takes its time
    window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_}, folder_ / "Tavrel_Control");
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ShowTab(tab_Output);
    TKXGF5_OutputAWidget* mouse = window_->OutputAWidget();
    QLabel* radius = mouse->DoubleClickRadiusLabel();

    // The frame's polls have run without a driver once they greyed the
    // double-click controls (no driver offers a double-click).
    ASSERT_TRUE(test::RunEventsUntil(
        [&] { return mouse->DoubleClickEnableCheckBox()->testAttribute(Qt::WA_ForceDisabled); }, kFoundTimeout));
    EXPECT_EQ(radius->text(), "25") << "the caption as shipped while no driver has a radius";
    EXPECT_TRUE(mouse->DoubleClickAreaCaption()->testAttribute(Qt::WA_ForceDisabled))
        << "\"Double-click area\" greys with the control it names";

    test::Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten()) << driver.Errors();
    EXPECT_TRUE(test::RunEventsUntil([&] { return radius->text() == "40"; }, kFoundTimeout))
        << radius->text().toStdString();

    window_.reset();
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(test::kExitTimeout)) << driver.Errors();
}

}  // namespace
}  // namespace tavrel
