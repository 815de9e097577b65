// The panel's live views on a private X server, with the real driver that the
// panel starts from its own folder and the simulated sensor on a
// pseudo-terminal: a played touch shows on the Graph, Monitor and
// Sensitivity tabs, a timed change runs through the three buttons, and the
// tabs are photographed into the test output folder for a person to look at.

#include "driver/host/StatusCatalogue.h"
#include "panel/controls/KX5_GaugeXY.h"
#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_GraphItem.h"
#include "panel/frames/KXG5_GraphWidget.h"
#include "panel/frames/KXG5_MainWindow.h"
#include "panel/frames/KXG5_MonitorWidget.h"
#include "panel/frames/KXG5_SenseAWidget.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // the driver started and its search done, sanitizers included
constexpr auto kTouchTimeout = 8s;   // one played touch to reach the panel
constexpr auto kReplyTimeout = 10s;  // a trigger to reach the driver and its answer the panel
constexpr auto kRestTime = 3s;       // the sensor seen at rest before the first touch
constexpr int kChannels = 16;        // per axis, as the simulator sends by default

// A touch centred on a channel of each axis, for the simulator.
std::string Touch(int channelX, int channelY, int fromMs, int toMs)
{
    const auto at = [](int channel) { return std::to_string((channel + 0.5) / kChannels); };
    return at(channelX) + "," + at(channelY) + "," + std::to_string(fromMs) + "," + std::to_string(toMs) + ",60";
}
// Where the default calibration puts a touch on that channel, as a fraction
// of the screen.
double ScreenAt(int channel) { return 4.0 / 3.0 * channel / (kChannels - 1) - 1.0 / 6.0; }

// The row with the largest value; -1 without rows.
int Peak(const TKX5_Graph* g)
{
    int best = -1;
    for (int i = 0; i < g->Length(); ++i)
        if (best < 0 || g->Item(i)->Position() > g->Item(best)->Position()) best = i;
    return best;
}

class LiveViewsWithDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        // The driver runs on this X server too, off the session bus, which a
        // test machine may not have.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ASSERT_TRUE(test::StartQtOn(x_));
        executor_ = std::make_unique<platform::QtExecutor>(&test::App());

        sim_ = std::make_unique<test::SimSensor>(std::vector<std::string>{
            "--port", "3", "--baud", "19200", "--dir", test::SerialDir().string(), "--control", control_.string()});
        if (!sim_->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(control_); }, test::kStartTimeout));

        fs::create_directories(folder_);
        const fs::path built = test::ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(fs::exists(built)) << built;
        fs::copy_file(built, folder_ / "Tavrel_Driver");

        // What the test reads of the driver, registered before the panel
        // starts sharing.
        valid_ = AddShareVar(probes_, {"Comm", "Valid", "Bool", 1, false});
        pressValue_ = AddShareVar(probes_, {"Sense", "PressValue", "Float", 1, false});
        pressThresh_ = AddShareVar(probes_, {"Sense", "PressThresh", "Float", 1, false});
        pressRatio_ = AddShareVar(probes_, {"Sense", "PressRatio", "Float", 1, false});
        fixedThreshold_ = AddShareVar(probes_, {"Sense", "FixedThreshold", "Float", 1, false});
        changeBusy_ = AddShareVar(probes_, {"Sense", "ChangeBusy", "Bool", 1, false});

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
            test::WaitUntil([&] { return ::kill(launcher_.last, 0) != 0 && errno == ESRCH; }, test::kExitTimeout);
        }
        if (sim_) sim_->Stop();
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        return test::RunEventsUntil(pred, timeout);
    }
    void RunFor(std::chrono::milliseconds time)
    {
        RunUntil([] { return false; }, time);
    }
    void Show(int tab)
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }
    // Touches from one player: their times count from their arrival.
    bool Play(const std::vector<std::string>& touches)
    {
        std::vector<std::string> args = {"--control", control_.string()};
        for (const std::string& t : touches) {
            args.push_back("--play");
            args.push_back(t);
        }
        test::ChildProcess play(test::ProgramDir() / "tavrel-simsensor", args,
                                test::ChildStreams().StderrTo(test::CaseDir() / "play.err"));
        return play.Wait(test::kExitTimeout) == 0;
    }
    // The driver has found the sensor and has seen it at rest for a while: a
    // touch from the very first scans would be learnt as resting level.
    bool AtRest()
    {
        if (!RunUntil([&] { return valid_->ValueBool(); }, kFoundTimeout)) return false;
        auto restSince = std::chrono::steady_clock::now();
        return RunUntil(
            [&] {
                const float m = pressValue_->ValueFloat();
                const auto now = std::chrono::steady_clock::now();
                if (!(m > 0.0f && m < 20.0f)) restSince = now;
                return now - restSince > kRestTime;
            },
            kFoundTimeout);
    }
    void Photograph(const char* name)
    {
        const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
        fs::create_directories(out);
        const QRect r = window_->frameGeometry();
        const QPixmap shot = window_->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        const fs::path file = out / name;
        EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
        RecordProperty(name, file.string());
    }

    test::XvfbServer x_{1024, 768};
    fs::path control_ = test::CaseDir() / "sim.ctl";
    fs::path folder_ = test::CaseDir() / "prog";
    std::unique_ptr<test::SimSensor> sim_;
    TShareVarPoly probes_;
    TShareVarBase* valid_ = nullptr;
    TShareVarBase* pressValue_ = nullptr;
    TShareVarBase* pressThresh_ = nullptr;
    TShareVarBase* pressRatio_ = nullptr;
    TShareVarBase* fixedThreshold_ = nullptr;
    TShareVarBase* changeBusy_ = nullptr;
    // Made once the display is set: it makes the application.
    std::unique_ptr<platform::QtExecutor> executor_;
    struct Launcher : platform::ProgramLauncher {
        platform::LaunchResult Start(const fs::path& program, const std::vector<std::string>& args) override
        {
            platform::LaunchResult r = real.Start(program, args);
            if (r.Started) last = r.Pid;
            return r;
        }
        platform::SpawnProgramLauncher real;
        pid_t last = -1;
    } launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

TEST_F(LiveViewsWithDriver, APlayedTouchShowsOnEveryLiveTabAndATimedChangeRunsFromThePanel)
{
    ASSERT_TRUE(AtRest()) << "sensor valid " << valid_->ValueBool() << ", level " << pressValue_->ValueFloat();

    // Graph: the touch as a peak on its channel of each axis.
    Show(tab_Graph);
    TKX5_Graph* x = window_->GraphWidget()->Graph1();
    TKX5_Graph* y = window_->GraphWidget()->Graph2();
    ASSERT_TRUE(Play({Touch(5, 11, 0, 3000)}));
    const auto peaked = [&] {
        return x->Length() == kChannels && y->Length() == kChannels && Peak(x) == 5 && Peak(y) == 11 &&
               x->Item(5)->Position() > 30.0f && y->Item(11)->Position() > 30.0f;
    };
    EXPECT_TRUE(RunUntil(peaked, kTouchTimeout))
        << "X: " << x->Length() << " bars, peak " << Peak(x) << "; Y: " << y->Length() << " bars, peak " << Peak(y);
    RunFor(300ms);
    Photograph("panel_graph_tab.png");
    EXPECT_TRUE(RunUntil([&] { return pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout)) << "lifted";

    // Monitor: the trace follows a finger that slides down and up again,
    // where the calibration puts it.
    Show(tab_Monitor);
    TKX5_GaugeXY* gauge = window_->MonitorWidget()->Gauge();
    const int path[][2] = {{3, 4}, {4, 6}, {5, 8}, {6, 10}, {7, 11}, {8, 11}, {9, 10}, {10, 8}, {11, 6}, {12, 4}};
    std::vector<std::string> slide;
    for (int i = 0; i < 10; ++i) slide.push_back(Touch(path[i][0], path[i][1], 300 * i, 300 * (i + 1)));
    ASSERT_TRUE(Play(slide));
    const auto tracedAt = [&](int channelX, int channelY) {
        return gauge->LastType() > 0 && std::fabs(gauge->LastX() - ScreenAt(channelX)) < 0.04 &&
               std::fabs(gauge->LastY() - ScreenAt(channelY)) < 0.04;
    };
    EXPECT_TRUE(RunUntil([&] { return tracedAt(3, 4); }, kTouchTimeout))
        << "last " << gauge->LastX() << "," << gauge->LastY() << " type " << gauge->LastType();
    EXPECT_TRUE(RunUntil([&] { return tracedAt(12, 4); }, kTouchTimeout))
        << "last " << gauge->LastX() << "," << gauge->LastY() << " type " << gauge->LastType();
    RunFor(300ms);
    Photograph("panel_monitor_tab.png");
    EXPECT_TRUE(RunUntil([&] { return pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout)) << "lifted";

    // Sensitivity: a timed change through the three buttons.
    Show(tab_Sense);
    TKXGF5_SenseAWidget* sense = window_->SenseAWidget();
    ASSERT_TRUE(RunUntil([&] { return sense->FixedThreshold()->value() == 210; }, kReplyTimeout))
        << "the driver's 290 shown: " << sense->FixedThreshold()->value();
    // The press level is the fixed threshold times the press ratio, which the
    // ratio slider's echo has put at the centre of its step.
    const float ratio = pressRatio_->ValueFloat();
    EXPECT_EQ(ratio, 0.105f);
    const float levelBefore = pressThresh_->ValueFloat();
    EXPECT_EQ(levelBefore, 290.0f * ratio);
    const float levelChanged = 490.5f * ratio;
    EXPECT_FALSE(sense->FixedThreshold()->isEnabled());

    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return changeBusy_->ValueBool() && sense->FixedThreshold()->isEnabled(); },
                         kReplyTimeout))
        << "the change runs and the sliders are free";
    EXPECT_TRUE(sense->KeepChangesButton()->isEnabled());
    sense->FixedThreshold()->setFocus();
    QTest::keyClick(sense->FixedThreshold(), Qt::Key_Home);  // the highest threshold
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelChanged; }, kReplyTimeout))
        << "the driver's press level follows: " << pressThresh_->ValueFloat();
    ASSERT_TRUE(Play({Touch(8, 8, 0, 2000)}));
    RunUntil([&] { return pressValue_->ValueFloat() > 30.0f; }, kTouchTimeout);
    RunFor(300ms);
    Photograph("panel_sensitivity_tab.png");

    QTest::mouseClick(sense->DiscardChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !changeBusy_->ValueBool() && !sense->FixedThreshold()->isEnabled(); },
                         kReplyTimeout));
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelBefore; }, kReplyTimeout))
        << "discarded: " << pressThresh_->ValueFloat();
    EXPECT_EQ(fixedThreshold_->ValueFloat(), 290.0f);
    EXPECT_TRUE(RunUntil([&] { return sense->FixedThreshold()->value() == 210; }, kReplyTimeout))
        << "the slider back at the driver's value";

    // Kept: the new level stays after the change ends.
    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return sense->FixedThreshold()->isEnabled(); }, kReplyTimeout));
    sense->FixedThreshold()->setFocus();
    QTest::keyClick(sense->FixedThreshold(), Qt::Key_Home);
    QTest::mouseClick(sense->KeepChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !changeBusy_->ValueBool(); }, kReplyTimeout));
    RunFor(1500ms);
    EXPECT_EQ(fixedThreshold_->ValueFloat(), 490.5f);
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelChanged; }, kReplyTimeout))
        << pressThresh_->ValueFloat();
}

}  // namespace
}  // namespace tavrel
