// Calibration from the panel, end to end on a private X server: the panel in
// this process starts the real driver, which finds the simulated serial
// sensor; the start panel shows the full-screen targets, the simulator
// touches them in turn, and the driver's new mapping puts a later touch on
// its target. ESC and the centre target cancel and give the old mapping back
// bit for bit.

#include "driver/processing/KX5_Calibrate.h"
#include "panel/controls/KX5_Panel.h"
#include "panel/controls/KX5_TargetGauge.h"
#include "panel/frames/KXG5_CalibScreenForm.h"
#include "panel/frames/KXG5_CalibWidget.h"
#include "panel/frames/KXG5_MainWindow.h"
#include "platform/IniFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/host/XProbe.h"
#include "tests/panel/QtTestApp.h"
#include "tests/support/XvfbServer.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // a driver start and a search from its first row
constexpr auto kRunTimeout = 40s;    // the three targets touched in turn
constexpr auto kTouchTimeout = 8s;
constexpr auto kRestTime = 3s;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kChannels = 16;

// A touch centred on a channel, which the peak finder puts exactly on it.
std::string Touch(int channelX, int channelY, int fromMs, int toMs)
{
    const auto at = [](int c) { return std::to_string((static_cast<float>(c) + 0.5f) / kChannels); };
    return at(channelX) + "," + at(channelY) + "," + std::to_string(fromMs) + "," + std::to_string(toMs) + ",60";
}

class LastChildLauncher : public platform::ProgramLauncher {
public:
    platform::LaunchResult Start(const fs::path& program, const std::vector<std::string>& args) override
    {
        platform::LaunchResult r = real_.Start(program, args);
        if (r.Started) last = r.Pid;
        return r;
    }
    pid_t last = -1;

private:
    platform::SpawnProgramLauncher real_;
};

// The peer's variables, by position.
enum PeerVar : size_t { pv_Port, pv_Baud, pv_Valid, pv_Rate, pv_Press, pv_State, pv_Busy, pv_RefFirst };
const char* const kRefs[] = {"Ref_TL_A", "Ref_TL_B", "Ref_TR_A", "Ref_TR_B", "Ref_BL_A", "Ref_BL_B"};

class CalibE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_.Start()) << x_.Error();
        setenv("DISPLAY", x_.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        std::signal(SIGPIPE, SIG_IGN);
        executor_ = std::make_unique<platform::QtExecutor>(&test::App());
        probe_ = std::make_unique<test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());

        fs::create_directories(folder_);
        fs::copy_file(test::ProgramDir() / "Tavrel_Driver", folder_ / "Tavrel_Driver");
        platform::IniFile ini(folder_ / "Tavrel.INI");
        ini.WriteBool("Output", "EnabledBoo1", true);  // a user who has switched the touch output on
        ini.UpdateFile();

        sim_ = std::make_unique<test::SimSensor>(std::vector<std::string>{
            "--port", "3", "--baud", "19200", "--dir", test::SerialDir().string(), "--control", control_.string()});
        if (!sim_->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(control_); }, test::kStartTimeout));

        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{*executor_, launcher_},
                                                      folder_ / "Tavrel_Control");
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        screen_ = window_->CalibScreen();

        std::vector<std::string> vars = {"Comm/Port:Int", "Comm/Baud:Int", "Comm/Valid:Bool", "Comm/Rate:Int",
                                         "Sense/PressValue:Float", "Calib/State:Int", "Calib/Busy:Bool"};
        for (const char* r : kRefs) vars.push_back(std::string("Calibrate/") + r + ":Float");
        peer_ = std::make_unique<test::PeerProcess>(vars);
        ASSERT_TRUE(peer_->Ready());
        WaitAtRest();
    }
    void TearDown() override
    {
        peer_.reset();
        window_.reset();
        if (launcher_.last > 0) {
            ::kill(launcher_.last, SIGTERM);
            test::WaitUntil([&] { return ::kill(launcher_.last, 0) != 0 && errno == ESRCH; }, test::kExitTimeout);
        }
        sim_.reset();
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Runs the panel's event loop until pred holds.
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        return test::WaitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return pred();
            },
            timeout);
    }
    // The driver has found the sensor and seen it at rest for a few seconds,
    // so that its baselines do not take a touch for the resting level.
    void WaitAtRest()
    {
        ASSERT_TRUE(RunUntil(
            [&] {
                return peer_->Read(pv_Port) == 3 && peer_->Read(pv_Baud) == 4 && peer_->Read(pv_Valid) == 1 &&
                       peer_->Read(pv_Rate) > 0;
            },
            kFoundTimeout))
            << "port " << peer_->Read(pv_Port) << " baud " << peer_->Read(pv_Baud);
        auto restSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunUntil(
            [&] {
                const double m = peer_->ReadNumber(pv_Press);
                const auto now = std::chrono::steady_clock::now();
                if (!(m > 0.0 && m < 20.0)) restSince = now;
                return now - restSince > kRestTime;
            },
            kFoundTimeout));
    }
    bool Play(const std::vector<std::string>& touches)
    {
        std::vector<std::string> args = {"--control", control_.string()};
        for (const std::string& t : touches) {
            args.push_back("--play");
            args.push_back(t);
        }
        test::ChildProcess play(test::ProgramDir() / "tavrel-simsensor", args,
                                test::ChildStreams().StderrTo(test::CaseDir() / "play.err"));
        return RunUntil([&] { return !play.Running(); }, test::kExitTimeout);
    }
    std::vector<double> Mapping()
    {
        std::vector<double> refs;
        for (size_t i = 0; i < std::size(kRefs); ++i) refs.push_back(peer_->ReadNumber(pv_RefFirst + i));
        return refs;
    }
    void StartFromTheTab(const char* photo = nullptr)
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Calib).center());
        TKX5_Panel* start = window_->CalibWidget()->StartCalibrationPanel();
        ASSERT_TRUE(start->isVisible());
        if (photo != nullptr) Photograph(photo);
        QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
        ASSERT_TRUE(screen_->isVisible());
        ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_TopLeft && Shows(0); }, kTouchTimeout))
            << "the driver collects the top-left target: state " << peer_->Read(pv_State);
    }
    // Exactly this target (and the cancel box) shows.
    bool Shows(int target) const
    {
        for (int i = 0; i < 3; ++i)
            if (screen_->Gauge(i)->isVisible() != (i == target)) return false;
        return screen_->Gauge(kCalibCancelGauge)->isVisible();
    }
    void Photograph(const std::string& name)
    {
        QCoreApplication::processEvents();
        const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
        fs::create_directories(out);
        const fs::path file = out / name;
        EXPECT_TRUE(window_->screen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG")) << file;
    }

    test::XvfbServer x_{kWidth, kHeight};
    std::unique_ptr<test::XProbe> probe_;
    fs::path folder_ = test::CaseDir() / "prog";
    fs::path control_ = test::CaseDir() / "sim.ctl";
    std::unique_ptr<test::SimSensor> sim_;
    // Made once the display is set: the application connects to it.
    std::unique_ptr<platform::QtExecutor> executor_;
    LastChildLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
    TKXGF5_CalibScreenForm* screen_ = nullptr;
    std::unique_ptr<test::PeerProcess> peer_;
};

TEST_F(CalibE2E, ThreeTargetsTouchedInTurnGiveTheNewMapping)
{
    const std::vector<double> before = Mapping();
    StartFromTheTab("panel_calibration_tab.png");
    EXPECT_EQ(screen_->geometry(), QRect(0, 0, kWidth, kHeight)) << "the screen is covered";
    Photograph("calibration_top_left.png");

    // Top-left, top-right and bottom-left corners of the sensor, each held
    // until its target is complete, with a lift between them.
    ASSERT_TRUE(Play({Touch(2, 2, 0, 3000), Touch(13, 2, 4000, 7000), Touch(2, 13, 8000, 11000)}));
    bool sawTopRight = false, sawBottomLeft = false;
    const bool done = RunUntil(
        [&] {
            if (!sawTopRight && Shows(1) && screen_->Gauge(1)->Position() > 20) {
                sawTopRight = true;
                Photograph("calibration_top_right.png");
            }
            if (!sawBottomLeft && Shows(2) && screen_->Gauge(2)->Position() > 20) {
                sawBottomLeft = true;
                Photograph("calibration_bottom_left.png");
            }
            return !screen_->isVisible() && peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0;
        },
        kRunTimeout);
    ASSERT_TRUE(done) << "state " << peer_->Read(pv_State) << ", screen shown " << screen_->isVisible();
    EXPECT_TRUE(sawTopRight);
    EXPECT_TRUE(sawBottomLeft);
    const std::vector<double> after = Mapping();
    EXPECT_NE(after, before);

    // Saved on request, and a later touch on the bottom-left corner lands on
    // the bottom-left target (the window of the panel is above it).
    window_->Logic().KXGF5_Status.RequestSave();
    ASSERT_TRUE(RunUntil(
        [&] {
            platform::IniFile ini(folder_ / "Tavrel.INI");
            return std::fabs(ini.ReadFloat("Calibrate", "Ref_BL_AFlo1", -1) - after[4]) < 1e-6;
        },
        kTouchTimeout));
    ASSERT_TRUE(Play({Touch(2, 13, 0, 3000)}));
    const double x = 0.1 * kWidth, y = 0.9 * kHeight;
    EXPECT_TRUE(RunUntil(
        [&] {
            const auto p = probe_->QueryPointer();
            return std::fabs(p.x - x) <= 6 && std::fabs(p.y - y) <= 6;
        },
        kTouchTimeout))
        << "pointer at " << probe_->QueryPointer().x << "," << probe_->QueryPointer().y;
}

TEST_F(CalibE2E, EscapeAndTheCentreTargetCancelAndRestoreTheMapping)
{
    const std::vector<double> before = Mapping();

    // ESC while the first target is collected: the screen goes at once.
    StartFromTheTab();
    ASSERT_TRUE(Play({Touch(2, 2, 0, 800)}));
    RunUntil([&] { return screen_->Gauge(0)->Position() > 5; }, kTouchTimeout);
    QTest::keyClick(screen_, Qt::Key_Escape);
    EXPECT_FALSE(screen_->isVisible());
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);

    // Holding the middle of the sensor fills the cancel box.
    RunUntil([&] { return false; }, 1500ms);  // lifted, so the next start sees no press
    StartFromTheTab();
    Photograph("calibration_cancel_box.png");
    ASSERT_TRUE(Play({Touch(7, 7, 0, 4000)}));
    EXPECT_TRUE(RunUntil([&] { return !screen_->isVisible(); }, kRunTimeout)) << "the driver cancelled";
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);
}

}  // namespace
}  // namespace tavrel
