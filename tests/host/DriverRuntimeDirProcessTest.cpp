// The runtime directory removed under a running driver and the simulated
// sensor it serves, as a session manager or a cleaner of /tmp does: afterwards
// one driver serves the sensor, and a panel started then reaches it. The
// runtime directory exchanged to and fro in a tight loop, by its own user or
// by another one who owns the folder above it.

#include "platform/NamedObjects.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tavrel::test {
namespace {

constexpr auto kSearchTimeout = 40s;  // the sensor search finds the simulator on COM1, sanitizers included

// A panel's view: the link, the heartbeat, and one saved setting that only
// the panel changes.
const std::vector<std::string> kPanelVars = {"Comm/Valid:Bool", "Comm/AutoDetectBusy:Bool", "Status/HeartBeat:Int",
                                             "Output/DC_RadiusPixels:Int"};
enum PanelVar { pvValid, pvBusy, pvHeartBeat, pvSetting };

// A process that exchanges two folders as the given user, as fast as it can,
// until it is stopped or has made `most` exchanges. Only system calls after
// the fork: the test is threaded.
class Exchanger {
public:
    Exchanger(uid_t user, const fs::path& a, const fs::path& b, long most = 50'000'000)
        : a_(a.string()), b_(b.string())
    {
        const char* pa = a_.c_str();
        const char* pb = b_.c_str();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        if (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(1);
        for (long n = 0; n < most; ++n) ::renameat2(AT_FDCWD, pa, AT_FDCWD, pb, RENAME_EXCHANGE);
        ::_exit(0);
    }
    ~Exchanger() { Stop(); }
    void Stop()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    Exchanger(const Exchanger&) = delete;
    Exchanger& operator=(const Exchanger&) = delete;

private:
    std::string a_, b_;
    pid_t pid_ = -1;
};

// The lines said more than once.
std::vector<std::string> Repeated(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines, twice;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == lines[i - 1] && (twice.empty() || twice.back() != lines[i])) twice.push_back(lines[i]);
    return twice;
}

bool ServesTheSensor(PeerProcess& panel) { return panel.Read(pvValid) == 1 && panel.Read(pvBusy) == 0; }

bool HeartBeats(PeerProcess& panel)
{
    const int beat = panel.Read(pvHeartBeat);
    return beat != PeerProcess::kNoAnswer && WaitUntil([&] { return panel.Read(pvHeartBeat) > beat; }, kReplyTimeout);
}

class RuntimeDirRemoved : public DriverFolder {
protected:
    void SetUp() override
    {
        DriverFolder::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(RuntimeDir());
        fs::permissions(RuntimeDir(), fs::perms::owner_all);
        sim_.emplace(std::vector<std::string>{"--port", "1", "--baud", "19200", "--dir", SerialDir().string()});
        if (!sim_->Started()) GTEST_SKIP() << "tavrel-simsensor not built";
        ASSERT_TRUE(WaitUntil([] { return fs::is_symlink(SerialDir() / "COM1"); }, kStartTimeout));
    }
    // The driver and a panel attached to it, the sensor found.
    void StartServing(std::optional<Driver>& driver, std::optional<PeerProcess>& panel)
    {
        driver.emplace(exe_);
        panel.emplace(kPanelVars);
        ASSERT_TRUE(panel->Ready());
        ASSERT_TRUE(WaitUntil([&] { return ServesTheSensor(*panel); }, kSearchTimeout)) << driver->Errors();
    }
    // The objects that a panel would find there now.
    static bool ObjectsThere() { return fs::exists(RuntimeDir() / "MemGrp") && fs::exists(RuntimeDir() / "KX5_INST"); }

    std::optional<SimSensor> sim_;
};

// Nobody starts anything meanwhile: the driver makes its guard and its group
// again, with its values; a driver launched by a panel started afterwards
// leaves at once, and that panel reaches the running driver. The panel left
// on the removed objects is not told of a driver there any more.
TEST_F(RuntimeDirRemoved, TheRunningDriverMakesItsObjectsAgainAndANewPanelReachesIt)
{
    std::optional<Driver> driver;
    std::optional<PeerProcess> oldPanel;
    StartServing(driver, oldPanel);
    if (HasFatalFailure()) return;
    oldPanel->Write(pvSetting, 43);
    ASSERT_TRUE(oldPanel->WaitFor(pvSetting, 43));

    ASSERT_TRUE(RemoveFolderInUse(RuntimeDir()));
    ASSERT_TRUE(WaitUntil(ObjectsThere, kReplyTimeout)) << "the driver made its objects again\n" << driver->Errors();
    EXPECT_TRUE(WaitUntil([] { return platform::InstanceLockHeld("KX5_INST"); }, kReplyTimeout));
    EXPECT_TRUE(WaitUntil([&] { return oldPanel->Counts().rfind("0 ", 0) == 0; }, kReplyTimeout))
        << "the removed group shows no master: " << oldPanel->Counts();

    Driver launched(exe_);  // what a panel started now launches
    EXPECT_TRUE(launched.ExitsCleanly(kExitTimeout)) << "it leaves at once beside the running one\n"
                                                     << launched.Errors();
    // The driver marks itself master in the new group and writes its values
    // there at its polls after making the objects, which on a busy machine
    // may come after the new panel has joined.
    PeerProcess newPanel(kPanelVars);
    ASSERT_TRUE(newPanel.Ready());
    EXPECT_TRUE(WaitUntil([&] { return newPanel.Counts() == "1 1"; }, kReplyTimeout)) << newPanel.Counts();
    EXPECT_TRUE(HeartBeats(newPanel));
    EXPECT_TRUE(WaitUntil([&] { return ServesTheSensor(newPanel); }, kReplyTimeout))
        << "the sensor stayed with the running driver";
    EXPECT_TRUE(newPanel.WaitFor(pvSetting, 43)) << "the driver's values went into the new objects";

    EXPECT_TRUE(driver->Running());
    const std::string errors = driver->Errors();
    EXPECT_NE(errors.find("guard's file was removed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("they are made again"), std::string::npos) << errors;
    driver->Signal(SIGTERM);
    EXPECT_TRUE(driver->ExitsCleanly(kExitTimeout));
}

// A panel started right after the removal launches its driver before the
// running one has looked (here: while it is stopped). The old driver then
// ends cleanly, as on SIGTERM, and the new one finds the sensor it let go.
TEST_F(RuntimeDirRemoved, ADriverStartedFirstInTheNewDirectoryTakesOverTheSensor)
{
    std::optional<Driver> old;
    std::optional<PeerProcess> oldPanel;
    StartServing(old, oldPanel);
    if (HasFatalFailure()) return;

    old->Signal(SIGSTOP);
    EXPECT_TRUE(RemoveFolderInUse(RuntimeDir()));
    Driver fresh(exe_);
    PeerProcess newPanel(kPanelVars);
    ASSERT_TRUE(newPanel.Ready());
    ASSERT_TRUE(WaitUntil([&] { return newPanel.Counts() == "1 1"; }, kStartTimeout)) << fresh.Errors();
    old->Signal(SIGCONT);

    EXPECT_TRUE(old->ExitsCleanly(kExitTimeout)) << "the old driver ends by itself\n" << old->Errors();
    EXPECT_NE(old->Errors().find("another driver has started there since"), std::string::npos) << old->Errors();
    EXPECT_TRUE(WaitUntil([&] { return oldPanel->Counts().rfind("0 ", 0) == 0; }, kReplyTimeout))
        << "the old panel's group shows no master: " << oldPanel->Counts();
    EXPECT_TRUE(WaitUntil([&] { return ServesTheSensor(newPanel); }, kSearchTimeout))
        << "the new driver finds the sensor\n" << fresh.Errors();
    EXPECT_TRUE(fresh.Running());
    EXPECT_TRUE(HeartBeats(newPanel));
    fresh.Signal(SIGTERM);
    EXPECT_TRUE(fresh.ExitsCleanly(kExitTimeout));
}

// The user's own runtime directory exchanged with another private folder of
// theirs in a tight loop (as a careless script might) for a while: a renewal
// of the guard that found the name gone and then its own file back took its
// own held lock for another driver's and ended the driver. It runs on, says
// each cause once, and once the exchanges stop it is the master of the group
// that a panel started then joins, and keeps a second driver out.
TEST_F(RuntimeDirRemoved, ADirectoryExchangedToAndFroEndsNothingAndIsSaidOnce)
{
    std::optional<Driver> driver;
    std::optional<PeerProcess> oldPanel;
    StartServing(driver, oldPanel);
    if (HasFatalFailure()) return;
    const fs::path aside = CaseDir() / "aside";
    ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);
    {
        Exchanger exchanger(::geteuid(), RuntimeDir(), aside);
        // Long enough for a dozen of the driver's checks on a loaded machine.
        for (int second = 0; second < 12 && driver->Running(); ++second) std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(driver->Running()) << driver->Errors();
    PeerProcess newPanel(kPanelVars);
    ASSERT_TRUE(newPanel.Ready());
    // The first panel is a slave there too when its folder came back to the name.
    EXPECT_TRUE(WaitUntil([&] { return newPanel.Counts().rfind("1 ", 0) == 0; }, kReplyTimeout))
        << newPanel.Counts();
    Driver second(exe_);
    EXPECT_TRUE(second.ExitsCleanly(kExitTimeout)) << "it leaves at once beside the running one\n"
                                                   << second.Errors();

    const std::string errors = driver->Errors();
    EXPECT_EQ(errors.find("another driver has started there since"), std::string::npos) << errors;
    // The group's own repair of a slave count is a new fault at each swap
    // (two groups' counts meet under one name anew) and is told each time;
    // every cause the driver watches for is said once.
    std::vector<std::string> repeated = Repeated(errors);
    std::erase_if(repeated, [](const std::string& line) { return line.find("the slave count") != std::string::npos; });
    EXPECT_EQ(repeated, std::vector<std::string>()) << errors;
    driver->Signal(SIGTERM);
    EXPECT_TRUE(driver->ExitsCleanly(kExitTimeout)) << driver->Errors();
}

// Root's runtime directory under a folder that another user owns, as su
// without - leaves XDG_RUNTIME_DIR naming that user's folder: that user could
// exchange it for a folder of theirs at any moment, and did, in a tight loop,
// until the driver took its own guard for another driver's and ended. The
// driver now refuses that folder at its start, with the reason and what to
// do, and makes nothing in it, however often it is started meanwhile.
TEST_F(RuntimeDirRemoved, AFolderAboveThatAnotherUserOwnsIsRefusedAtTheStart)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    const uid_t other = 65534;
    ASSERT_EQ(::chmod(CaseDir().c_str(), 0711), 0);  // the other user reaches their folder, and no further
    const fs::path xdg = CaseDir() / "xdg";
    const fs::path theirs = xdg / "theirs";
    ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    ASSERT_EQ(::chown(xdg.c_str(), other, other), 0);
    ScopedEnv own("TAVREL_RUNTIME_DIR");
    ScopedEnv user("XDG_RUNTIME_DIR");
    own.Unset();
    user.Set(xdg.string());

    Exchanger exchanger(other, xdg / "tavrel", theirs);
    // Starts bounded by time and by count, for a loaded machine.
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (int start = 0; start < 5 && std::chrono::steady_clock::now() < until; ++start) {
        SCOPED_TRACE(start);
        Driver driver(exe_);
        ASSERT_EQ(driver.ExitCode(kStartTimeout), 1)
            << "refused, not run where another user can exchange its folder\n" << driver.Errors();
        const std::string errors = driver.Errors();
        EXPECT_NE(errors.find("the folder " + xdg.string() + " above runtime directory " + (xdg / "tavrel").string() +
                              " belongs to another user (nobody, uid 65534)"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("not starting: unset XDG_RUNTIME_DIR"), std::string::npos) << errors;
    }
    exchanger.Stop();
    std::error_code ec;
    EXPECT_FALSE(fs::exists(xdg / "tavrel", ec)) << "nothing made in the other user's folder";
    EXPECT_EQ(tavrel::test::FolderEntries(theirs), std::vector<std::string>()) << "nothing put in theirs";
}

}  // namespace
}  // namespace tavrel::test
