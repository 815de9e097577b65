// The panel's window in this process, offscreen, with the real driver program
// started by it from its own folder: presence, stop, start, a killed driver,
// closing the panel, and a group that is busy as the panel starts.

#include "panel/frames/KXG5_MainWindow.h"
#include "panel/frames/KXG5_StatusWidget.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/TestDirs.h"

#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kStartTimeout = 30s;  // a driver start and its joining, sanitizers included
constexpr auto kLeaveTimeout = 20s;  // a driver stopped or killed is seen gone

bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

class PanelWithDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareFolder();
        if (!HasFatalFailure()) OpenPanel();
    }
    void PrepareFolder()
    {
        test::App();
        fs::create_directories(folder_);
        const fs::path built = test::ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(fs::exists(built)) << built;
        fs::copy_file(built, folder_ / "Tavrel_Driver");
    }
    // The panel starts, and starts the driver.
    void OpenPanel()
    {
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_},
                                                      folder_ / "Tavrel_Control");
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QObject::connect(&window_->SlowTimer(), &QTimer::timeout, [this] { ++ticks_; });
        ticks_ = 0;
    }
    void TearDown() override
    {
        window_.reset();
        if (Alive(launcher_.last)) {
            ::kill(launcher_.last, SIGKILL);
            test::WaitUntil([&] { return !Alive(launcher_.last); }, kLeaveTimeout);
        }
    }

    std::string Indicator() const { return window_->StatusWidget()->BeatPanel()->text().toStdString(); }
    void ShowConnectionTab()
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    }

    fs::path folder_ = test::CaseDir() / "prog";
    platform::QtExecutor executor_{&test::App()};
    test::WatchedLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
    int ticks_ = 0;
};

TEST_F(PanelWithDriver, StartsTheDriverShowsItPresentAndStopsIt)
{
    ASSERT_EQ(launcher_.starts, 1);
    ASSERT_GT(launcher_.last, 0) << "the driver in the panel's folder was started";
    const pid_t first = launcher_.last;
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout)) << Indicator();
    RecordProperty("ticks_until_present", ticks_);
    EXPECT_EQ(window_->StatusWidget()->BeatPanel()->palette().color(QPalette::Window), QColor(0, 255, 0));

    ShowConnectionTab();
    const int stopTick = ticks_;
    QTest::mouseClick(window_->StatusWidget()->StopDriverButton(), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return !Alive(first); }, kLeaveTimeout)) << "the driver ended and was reaped";
    EXPECT_GE(ticks_, stopTick + 1) << "Terminate goes out on the tick after the click";
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout));
    EXPECT_EQ(window_->StatusWidget()->BeatPanel()->palette().color(QPalette::Window), QColor(255, 0, 0));

    // Start brings it back.
    QTest::mouseClick(window_->StatusWidget()->StartDriverButton(), Qt::LeftButton);
    ASSERT_EQ(launcher_.starts, 2);
    ASSERT_NE(launcher_.last, first);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));

    // Reset leaves it running.
    QTest::mouseClick(window_->StatusWidget()->ResetDriverButton(), Qt::LeftButton);
    test::RunEventsUntil([&] { return false; }, 1500ms);
    EXPECT_TRUE(Alive(launcher_.last));
    EXPECT_EQ(Indicator(), "Driver Present");
}

TEST_F(PanelWithDriver, AKilledDriverShowsAsNotPresent)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    ::kill(launcher_.last, SIGKILL);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout));
    EXPECT_TRUE(test::RunEventsUntil([&] { return !Alive(launcher_.last); }, kLeaveTimeout)) << "no zombie stays";
}

TEST_F(PanelWithDriver, ClosingThePanelLeavesTheDriverRunning)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    window_->SlowTimer().stop();
    // Exit through the prompts, YES to each: the panel keeps the driver's
    // search on, which may leave the settings dirty, so a save prompt may
    // come before the exit prompt.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
    });
    answer.start(20);
    window_->Logic().QueryExit();
    answer.stop();
    window_->Tick();
    window_->Tick();
    EXPECT_TRUE(window_->TerminateRequested());
    window_.reset();
    test::RunEventsUntil([&] { return false; }, 1500ms);
    EXPECT_TRUE(Alive(launcher_.last)) << "the driver runs on";
    ::kill(launcher_.last, SIGTERM);
    EXPECT_TRUE(test::WaitUntil([&] { return !Alive(launcher_.last); }, kLeaveTimeout));
}

// The group busy as the panel starts: its mutex held by a peer, or the
// runtime directory's lock held, for a few seconds. The panel's first attempt
// to join fails; it tries again each second and shows the driver once the
// group is free.
class PanelBesideABusyGroup : public PanelWithDriver {
protected:
    void SetUp() override { PrepareFolder(); }

    void ShowsTheDriverOnceFree(const std::function<void()>& free)
    {
        OpenPanel();
        ASSERT_FALSE(HasFatalFailure());
        TKXGF5_Main& logic = window_->Logic();
        ASSERT_TRUE(test::RunEventsUntil([&] { return logic.SharingStarted(); }, kStartTimeout));
        EXPECT_FALSE(logic.ShareManager1.GetActive()) << "the first attempt meets the busy group";
        const int tried = ticks_;
        ASSERT_TRUE(test::RunEventsUntil([&] { return ticks_ >= tried + 2; }, kStartTimeout));
        EXPECT_EQ(Indicator(), "Driver Not Present");
        free();
        EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout))
            << Indicator();
        EXPECT_TRUE(logic.ShareManager1.GetActive());
    }
};

TEST_F(PanelBesideABusyGroup, JoinsOnceAPeerReleasesTheGroupMutex)
{
    test::ProtocolPeer holder;
    ASSERT_EQ(holder.Ask("lock"), "locked");
    ShowsTheDriverOnceFree([&] { ASSERT_EQ(holder.Ask("unlock"), "unlocked"); });
}

TEST_F(PanelBesideABusyGroup, JoinsOnceTheDirectoryLockIsFree)
{
    fs::create_directories(test::RuntimeDir());
    fs::permissions(test::RuntimeDir(), fs::perms::owner_all);
    // A lock of its own open file, which the panel's opens in this process
    // meet as they would another process's.
    int fd = ::open((test::RuntimeDir() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ShowsTheDriverOnceFree([&] {
        ::close(fd);
        fd = -1;
    });
    if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace tavrel
