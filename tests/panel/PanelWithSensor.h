#pragma once

// The whole system for a panel test on a private X server: the simulated
// serial sensor on a pseudo-terminal (COM3, 19200 baud) with a pipe for
// touches, the real driver copied into a folder of the test's own, and the
// panel's window in this process started from that folder, so that it starts
// the driver itself.

#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test {

class PanelWithSensor : public ::testing::Test {
protected:
    explicit PanelWithSensor(int width = 1024, int height = 768)
        : width_{width}, height_{height}, x_{Screen(width, height)} {}

    // The X server, the simulator and the program folder; the panel comes
    // with OpenPanel, so that a test can prepare the folder and its own
    // variables first. Skips without Xvfb or the simulator.
    void StartSensor()
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        // The driver runs on this X server too, off the session bus, which a
        // test machine may not have.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        std::signal(SIGPIPE, SIG_IGN);  // a peer that died is a failed read, not a crash
        // The application stays on the server it was made on, for the rest
        // of the program: later cases use that one again.
        if (x_.Display().empty()) {
            if (QCoreApplication::instance() != nullptr) {
                GTEST_SKIP() << "needs a screen of " << width_ << " x " << height_
                             << ", and this program's application is on a screen of another size: run the case "
                                "in a process of its own, as ctest does";
            }
            ASSERT_TRUE(StartQtOn(x_));
        }
        setenv("DISPLAY", x_.Display().c_str(), 1);
        executor_ = std::make_unique<platform::QtExecutor>(&App());

        sim_ = std::make_unique<SimSensor>(std::vector<std::string>{
            "--port", "3", "--baud", "19200", "--dir", SerialDir().string(), "--control", control_.string()});
        if (!sim_->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(control_); }, kStartTimeout));

        std::filesystem::create_directories(folder_);
        const std::filesystem::path built = ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, folder_ / "Tavrel_Driver");
    }
    void OpenPanel()
    {
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{*executor_, launcher_},
                                                      folder_ / "Tavrel_Control");
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        window_.reset();
        if (launcher_.last > 0) {
            ::kill(launcher_.last, SIGTERM);
            WaitUntil([&] { return ::kill(launcher_.last, 0) != 0 && errno == ESRCH; }, kExitTimeout);
        }
        sim_.reset();
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Runs the panel's event loop, and so its timers, until pred holds.
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        return RunEventsUntil(pred, timeout);
    }
    bool Play(const std::vector<std::string>& touches) { return PlaySimTouches(control_, touches); }
    void ShowTab(int tab)
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }

    // One server a screen size for the rest of the program: the application
    // stays on the server it was made on, and later cases use that one again.
    static XvfbServer& Screen(int width, int height)
    {
        static std::map<std::pair<int, int>, std::unique_ptr<XvfbServer>> servers;
        auto& server = servers[{width, height}];
        if (!server) server = std::make_unique<XvfbServer>(width, height);
        return *server;
    }
    int width_;
    int height_;
    XvfbServer& x_;
    std::filesystem::path folder_ = CaseDir() / "prog";
    std::filesystem::path control_ = CaseDir() / "sim.ctl";
    std::unique_ptr<SimSensor> sim_;
    // Made once the display is set: the application connects to it.
    std::unique_ptr<platform::QtExecutor> executor_;
    WatchedLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

}  // namespace tavrel::test
