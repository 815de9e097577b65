// The panel's window in this process, offscreen, with the real driver program
// started by it from its own folder: presence, stop, start, a start right
// after a stop, a killed driver, closing the panel, a save that cannot happen
// (no driver, a full disk), and a group that is busy as the panel starts.

#include "panel/frames/comms/KXG5_CommsB.h"
#include "panel/frames/comms/KXG5_StatusWidget.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/IniFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "shared/ShareBlocks.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/SmallDisk.h"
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
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
        // The panel's prompts are answered as they come up.
        QObject::connect(&answer_, &QTimer::timeout, [this] { AnswerDialog(); });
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
        answer_.stop();
        window_.reset();
        // A case that took the panel to its exit ended the event loops.
        test::LetEventLoopsRunAgain();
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

    // Answers every modal dialog: YES to the save and exit prompts (or NO to
    // the save prompt when saveYes_ is false), OK to the notice that a save
    // did not happen, and writes down which came up and what the notice said.
    void AnswerDialog()
    {
        QWidget* d = QApplication::activeModalWidget();
        if (d == nullptr) return;
        if (d == window_->SaveDialog()) {
            shown_.push_back("save prompt");
            if (saveYes_) window_->SaveDialog()->accept();
            else window_->SaveDialog()->reject();
        } else if (d == window_->NotSavedDialog()) {
            std::string text;
            for (QLabel* l : window_->NotSavedDialog()->Labels())
                if (!l->text().isEmpty()) text += (text.empty() ? "" : " ") + l->text().toStdString();
            shown_.push_back("notice: " + text);
            window_->NotSavedDialog()->accept();
        } else if (d == window_->ExitDialog()) {
            shown_.push_back("exit prompt");
            window_->ExitDialog()->accept();
        }
    }
    // Changes a saved setting from the panel, the requested priority, and
    // waits until the driver reports the settings dirty.
    bool MakeDirty()
    {
        window_->Logic().KXGF5_CommsB.SetReqPriorityLevel(1);
        return test::RunEventsUntil([&] { return window_->Logic().KXGF5_Status.IsDirty(); }, kStartTimeout);
    }
    std::string Settings() const { return (folder_ / "Tavrel.INI").string(); }

    fs::path folder_ = test::CaseDir() / "prog";
    QTimer answer_;
    std::vector<std::string> shown_;
    bool saveYes_ = true;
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
    saveYes_ = false;  // the driver's search may have left the settings dirty
    answer_.start(20);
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

    // Reset leaves it running, and the indicator says that the driver took it.
    QTest::mouseClick(window_->StatusWidget()->ResetDriverButton(), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Reset"; }, kStartTimeout)) << Indicator();
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout)) << Indicator();
    EXPECT_TRUE(Alive(launcher_.last));
}

// "Reset Driver" while the driver cannot take it (stopped), and then it dies
// there: the indicator leaves the reset for "Driver Not Present" once the
// dead driver's heart is seen standing still, and Start brings a driver that
// shows as present, with nothing of the old reset.
TEST_F(PanelWithDriver, ADriverThatDiesDuringAResetShowsNotPresentAndStartBringsOneBack)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout)) << Indicator();
    const pid_t first = launcher_.last;
    ShowConnectionTab();
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    QTest::mouseClick(window_->StatusWidget()->ResetDriverButton(), Qt::LeftButton);
    EXPECT_EQ(Indicator(), "Resetting Driver");
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(test::RunEventsUntil([&] { return !Alive(first); }, kLeaveTimeout));
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout))
        << Indicator();
    EXPECT_EQ(window_->StatusWidget()->BeatPanel()->palette().color(QPalette::Window), QColor(255, 0, 0));

    QTest::mouseClick(window_->StatusWidget()->StartDriverButton(), Qt::LeftButton);
    ASSERT_NE(launcher_.last, first);
    std::vector<std::string> seen;
    EXPECT_TRUE(test::RunEventsUntil(
        [&] {
            if (seen.empty() || seen.back() != Indicator()) seen.push_back(Indicator());
            return Indicator() == "Driver Present";
        },
        kStartTimeout))
        << Indicator();
    for (const std::string& caption : seen)
        EXPECT_TRUE(caption == "Driver Not Present" || caption == "Driver Present") << caption;
}

// Stop, then Start half a second later: the Start waits until the stopped
// driver is gone and then launches one, so a driver runs afterwards.
TEST_F(PanelWithDriver, StopThenStartHalfASecondLaterEndsWithARunningDriver)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    const pid_t first = launcher_.last;
    ShowConnectionTab();
    saveYes_ = false;  // the driver's search may have left the settings dirty
    answer_.start(20);
    QTest::mouseClick(window_->StatusWidget()->StopDriverButton(), Qt::LeftButton);
    test::RunEventsUntil([&] { return false; }, 500ms);
    QTest::mouseClick(window_->StatusWidget()->StartDriverButton(), Qt::LeftButton);

    EXPECT_TRUE(test::RunEventsUntil([&] { return !Alive(first); }, kLeaveTimeout)) << "the stopped driver ended";
    ASSERT_TRUE(test::RunEventsUntil([&] { return launcher_.last != first && Alive(launcher_.last); }, kLeaveTimeout))
        << "a new driver was started";
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    // Its heart beats: a second panel reads the count rising.
    test::PeerProcess peer({"Status/HeartBeat:Int"});
    ASSERT_TRUE(peer.Ready());
    int beat = peer.Read(0);
    ASSERT_NE(beat, test::PeerProcess::kNoAnswer);
    EXPECT_TRUE(test::RunEventsUntil([&] { return peer.Read(0) > beat; }, kLeaveTimeout));
    EXPECT_EQ(Indicator(), "Driver Present");
    EXPECT_EQ(launcher_.starts, 2) << "one launch for the Start click, once the old driver had gone";
}

// The settings were changed and the driver then went away: Save and Exit
// offers no save that nobody could make, and says that nothing was saved.
TEST_F(PanelWithDriver, SaveAndExitWithTheDriverGoneSavesNothingAndSaysSo)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    ASSERT_TRUE(MakeDirty());
    ::kill(launcher_.last, SIGTERM);
    ASSERT_TRUE(test::RunEventsUntil([&] { return !Alive(launcher_.last); }, kLeaveTimeout));
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout));
    ASSERT_TRUE(window_->Logic().KXGF5_Status.IsDirty()) << "the gone driver's last word";
    const std::string before = test::ReadWholeFile(Settings());

    answer_.start(20);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown_, (std::vector<std::string>{"notice: The settings have not been saved: no driver is running.",
                                                "exit prompt"}));
    EXPECT_TRUE(test::RunEventsUntil([&] { return window_->TerminateRequested(); }, kLeaveTimeout));
    EXPECT_EQ(test::ReadWholeFile(Settings()), before);
}

// The settings are changed, the disk of the program folder is full, and
// the user answers YES to the save: the panel learns that the driver could
// not save, says so, and its exit leaves the changes in the driver instead
// of reloading the old file over them.
class PanelWithDriverOnAFullDisk : public PanelWithDriver {
protected:
    void SetUp() override
    {
        const fs::path built = test::ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(fs::exists(built)) << built;
        disk_ = std::make_unique<test::SmallDisk>(folder_, fs::file_size(built) + 512 * 1024);
        if (!disk_->Works()) GTEST_SKIP() << disk_->Error() << " (needs the right to mount, as root has)";
        PanelWithDriver::SetUp();
    }
    void TearDown() override
    {
        PanelWithDriver::TearDown();
        disk_.reset();
    }

    std::unique_ptr<test::SmallDisk> disk_;
};

TEST_F(PanelWithDriverOnAFullDisk, AFailedSaveIsToldAndTheExitKeepsTheChanges)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    ASSERT_TRUE(test::RunEventsUntil(
        [&] { return platform::IniFile(Settings()).SectionExists("Product"); }, kStartTimeout));
    ASSERT_TRUE(MakeDirty());
    ASSERT_TRUE(disk_->Fill());
    const std::string before = test::ReadWholeFile(Settings());
    const pid_t driver = launcher_.last;

    answer_.start(20);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown_, (std::vector<std::string>{"save prompt",
                                                "notice: The settings have not been saved: the driver could not "
                                                "write its settings file. The driver keeps the new settings.",
                                                "exit prompt"}));
    EXPECT_TRUE(test::RunEventsUntil([&] { return window_->TerminateRequested(); }, kLeaveTimeout));
    window_.reset();
    EXPECT_EQ(test::ReadWholeFile(Settings()), before) << "the file keeps the old values";
    ASSERT_TRUE(Alive(driver)) << "the driver runs on";

    // The driver still holds the changed setting: no reload came.
    test::PeerProcess peer({"Status/ReqPriorityLevel:Int"});
    ASSERT_TRUE(peer.Ready());
    EXPECT_EQ(peer.Read(0), 1);
}

// The runtime directory removed under the panel and its driver (a session
// manager, a cleaner of /tmp): the panel leaves the removed group for the one
// that the driver makes again, and shows that driver; a panel started then
// finds both of them in one group. Nothing more was launched.
TEST_F(PanelWithDriver, AfterTheRuntimeDirectoryIsRemovedThePanelAndANewOneReachTheOneDriver)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    const pid_t driver = launcher_.last;
    ASSERT_TRUE(test::RemoveFolderInUse(test::RuntimeDir()));
    ASSERT_TRUE(test::RunEventsUntil([&] { return fs::exists(test::RuntimeDir() / "MemGrp"); }, kLeaveTimeout));
    test::PeerProcess second({"Status/HeartBeat:Int"});
    ASSERT_TRUE(second.Ready());
    EXPECT_TRUE(test::RunEventsUntil([&] { return second.Counts() == "1 2"; }, kLeaveTimeout))
        << "master and both panels in one group: " << second.Counts();
    const int beat = second.Read(0);
    EXPECT_TRUE(test::RunEventsUntil([&] { return second.Read(0) > beat; }, kLeaveTimeout));
    // The panel counts the driver present once its own ticks have seen that
    // heart move in the group it joined, which may come a tick or two later.
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kLeaveTimeout)) << Indicator();
    EXPECT_TRUE(Alive(driver));
    EXPECT_EQ(launcher_.starts, 1);
}

TEST_F(PanelWithDriver, AKilledDriverShowsAsNotPresent)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    ::kill(launcher_.last, SIGKILL);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout));
    EXPECT_TRUE(test::RunEventsUntil([&] { return !Alive(launcher_.last); }, kLeaveTimeout)) << "no zombie stays";
}

// A driver stopped by a signal keeps its mark while its heart stands
// still: within a few seconds it shows as not present, and once it goes on
// as present again.
TEST_F(PanelWithDriver, ASuspendedDriverIsNotPresentUntilItGoesOn)
{
    ASSERT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kStartTimeout));
    const pid_t driver = launcher_.last;
    ASSERT_EQ(::kill(driver, SIGSTOP), 0);
    struct GoOn {
        pid_t pid;
        ~GoOn() { ::kill(pid, SIGCONT); }
    } goOn{driver};
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Not Present"; }, kLeaveTimeout));
    EXPECT_EQ(window_->StatusWidget()->BeatPanel()->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_TRUE(window_->Logic().KXGF5_Status.DriverMarked()) << "it is still in the group";

    ASSERT_EQ(::kill(driver, SIGCONT), 0);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Indicator() == "Driver Present"; }, kLeaveTimeout));
    EXPECT_EQ(window_->StatusWidget()->BeatPanel()->palette().color(QPalette::Window), QColor(0, 255, 0));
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
    test::LetEventLoopsRunAgain();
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

// No driver at all, and a faulty peer sets the group's master mark: the
// heart that never beats shows no driver, within a few seconds.
TEST_F(PanelBesideABusyGroup, AMasterMarkWithoutAHeartbeatIsNoDriver)
{
    fs::remove(folder_ / "Tavrel_Driver");  // nothing to start
    OpenPanel();
    ASSERT_FALSE(HasFatalFailure());
    TKXGF5_Main& logic = window_->Logic();
    ASSERT_TRUE(test::RunEventsUntil([&] { return logic.ShareManager1.GetActive(); }, kStartTimeout));
    test::ProtocolPeer faulty;
    ASSERT_TRUE(faulty.Poke(shareblock::kMasterOffset, 1));
    ASSERT_TRUE(test::RunEventsUntil([&] { return logic.KXGF5_Status.DriverMarked(); }, kStartTimeout));
    const int marked = ticks_;
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return ticks_ >= marked + 2 && Indicator() == "Driver Not Present"; }, kLeaveTimeout))
        << Indicator();
    EXPECT_TRUE(logic.KXGF5_Status.DriverMarked()) << "the mark stays";
    ASSERT_TRUE(faulty.Poke(shareblock::kMasterOffset, 0));
}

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
