// The Connection, Mouse, Edge Gain and Monitor tabs on a real X server (Xvfb)
// with a driver that has found the simulated sensor, photographed into the
// test output folder for a person to look at.

#include "panel/controls/KX5_Panel.h"
#include "panel/frames/comms/KXG5_CommsWidgets.h"
#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

// Drives the whole panel against a real driver process, with a simulated sensor on its serial
// line, and saves one picture per tab. The X server comes up before Qt starts on it, and the
// driver is copied beside the panel's program path before the window is built. After that each tab
// goes through the same round: a click on the tab, a few real control changes, a stretch of
// running events, then a picture. The window is destroyed before the driver it was used with is
// told to end.
constexpr auto kFoundTimeout = 60s;  // the driver's search, sanitizers included

TEST(FramesScreenshot, TheTabsWithTheDriverLinked)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOn(xvfb));
    // No D-Bus transport is called "disabled", so a connection to the session bus fails here
    // instead of reaching the desktop of whoever runs the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    const fs::path folder = test::CaseDir() / "prog";
    fs::create_directories(folder);
    const fs::path built = test::ProgramDir() / "Tavrel_Driver";
    ASSERT_TRUE(fs::exists(built)) << built;
    // Without options copy_file throws when the target exists, so the case folder has to start
    // without a driver.
    fs::copy_file(built, folder / "Tavrel_Driver");
    test::SimSensor sim({"--port", "1", "--baud", "9600", "--dir", test::SerialDir().string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";

    platform::QtExecutor executor(&test::App());
    test::WatchedLauncher launcher;
    auto window = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor, launcher}, folder / "Tavrel_Control");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTabBar* bar = window->PageMain()->tabBar();
    const auto show = [&](int tab) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // The condition is never true, so events run for the full 300 ms.
        test::RunEventsUntil([] { return false; }, 300ms);
    };
    const auto save = [&](const std::string& name) {
        // Paint now and let Qt work off its pending events, because the picture is taken from the
        // screen and not from the widget.
        window->repaint();
        QCoreApplication::processEvents();
        const fs::path file = test::SaveScreen(window->screen(), name);
        EXPECT_FALSE(file.empty()) << name;
        RecordProperty(name, file.string());
    };

    show(tab_Comms);
    // The whole text has to match, the empty first line and the single blank at the end included;
    // "Com 1" belongs to the simulator's port 1.
    const std::vector<std::string> found = {"", "Touchscreen", "Found on", "Com 1", " "};
    EXPECT_TRUE(test::RunEventsUntil([&] { return window->CommsAWidget()->CommsStatusMemo()->Captions().Lines() == found; },
                         kFoundTimeout));
    QTest::mouseClick(window->CommsBWidget()->SerialAdvancedCheckBox(), Qt::LeftButton);
    // Not checked: toInt gives 0 until a number shows, and after 5 s the picture is taken anyway.
    test::RunEventsUntil([&] { return window->CommsBWidget()->ValueLabel(lb_SerialScanRate)->text().toInt() > 0; }, 5s);
    save("panel_tab_connection");

    show(tab_Output);
    QTest::mouseClick(window->OutputAWidget()->PressTypeButtons().Button(4), Qt::LeftButton);
    QTest::mouseClick(window->OutputAWidget()->DoubleClickEnableCheckBox(), Qt::LeftButton);
    test::RunEventsUntil([] { return false; }, 1200ms);
    save("panel_tab_mouse");

    show(tab_Edge);
    // Top counts from the far end, so 75 is a gain of (100 - 75) / 50 = 0.5, while Right at 40 is
    // 40 / 50 = 0.8.
    window->EdgeWidget()->Slider(TKXGF5_EdgeWidget::e_Top)->setValue(75);
    window->EdgeWidget()->Slider(TKXGF5_EdgeWidget::e_Right)->setValue(40);
    test::RunEventsUntil([] { return false; }, 1200ms);
    save("panel_tab_edge_gain");

    show(tab_Monitor);
    QTest::mouseClick(window->LinearityWidget()->AdvancedCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return window->LinearityWidget()->LinearityGroupBox()->isVisible(); }, 5s));
    window->LinearityWidget()->DeWiggleSlider()->setValue(30);
    test::RunEventsUntil([] { return false; }, 300ms);
    save("panel_tab_monitor");

    window.reset();
    // The guard matters: kill with 0 would signal this test's whole process group, and with -1
    // every process it may signal.
    if (launcher.last > 0) {
        ::kill(launcher.last, SIGTERM);
        // Signal 0 delivers nothing and just asks whether the process exists; an ended one counts
        // until it is reaped.
        test::WaitUntil([&] { return ::kill(launcher.last, 0) != 0; }, test::kExitTimeout);
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tavrel
