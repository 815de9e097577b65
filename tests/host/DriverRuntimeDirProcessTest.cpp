// The runtime directory removed under a running driver and the simulated
// sensor it serves, as a session manager or a cleaner of /tmp does: afterwards
// one driver serves the sensor, and a panel started then reaches it.

#include "platform/NamedObjects.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tavrel::test
