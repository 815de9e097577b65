// The real driver against faults of its surroundings: peers that crash, stop
// or know only the protocol, lock files planted or held, a runtime directory
// that another user took.

#include "platform/IniFile.h"
#include "platform/NamedObjects.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/Files.h"
#include "tests/support/LinkFlipper.h"
#include "tests/support/MutexWord.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kSearchTimeout = 40s;  // the sensor search finds the simulator on COM1, sanitizers included

namespace tavrel::test {
namespace {

// The heartbeat as the driver's block holds it, read beside the protocol.
class HeartBeat {
public:
    HeartBeat() : block_(platform::SharedMapping::Open("MemGrpStatusHeartBeatInt1", 6)) {}
    int Value() const
    {
        int32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::atomic_ref<uint8_t>(block_->Data()[2 + i]).load();
        return v;
    }
    bool Open() const { return block_ != nullptr; }

private:
    std::unique_ptr<platform::SharedMapping> block_;
};

int ReadCount(const fs::path& file)
{
    std::ifstream in(file);
    int value = 0;
    in >> value;
    return in ? value : -12345;
}

class DriverFaults : public DriverFolder {
protected:
    void SetUp() override
    {
        DriverFolder::SetUp();
        fs::create_directories(RuntimeDir());
        fs::permissions(RuntimeDir(), fs::perms::owner_all);
        WithoutSensorSearch();
    }
    // The next driver's first tick is seen by its settings file.
    void ForgetSettings()
    {
        fs::remove(Settings());
        WithoutSensorSearch();
    }
};

// A driver killed beside a peer that keeps no role record: the next driver
// still finds the old master's mark stale and becomes the master itself.
TEST_F(DriverFaults, AKilledDriverIsReplacedByAMasterBesideAProtocolOnlyPeer)
{
    ProtocolPeer peer;
    ASSERT_TRUE(peer.Join());
    {
        Driver first(exe_);
        ASSERT_TRUE(SettingsWritten());
        ASSERT_TRUE(peer.WaitForCounts("1 1"));
        EXPECT_NE(peer.Ask("id StatusHeartBeatInt1 6"), "0") << "numbered by the first master";
        first.Signal(SIGKILL);
        EXPECT_FALSE(first.ExitsCleanly(kExitTimeout));
    }
    EXPECT_EQ(peer.Counts(), "1 1") << "the killed master's mark stays while the peer holds the group";

    ForgetSettings();
    Driver second(exe_);
    ASSERT_TRUE(SettingsWritten());
    EXPECT_EQ(peer.Counts(), "1 1");
    // A block that nobody held across the crash has an identifier only when
    // the new driver numbered it as master.
    EXPECT_NE(peer.Ask("id StatusSaveInt1 6"), "0");
    second.Signal(SIGTERM);
    EXPECT_TRUE(second.ExitsCleanly(kExitTimeout));
    EXPECT_EQ(peer.Counts(), "0 1") << "a master that leaves takes its mark with it";
    EXPECT_NE(second.Errors().find("the master ended without leaving"), std::string::npos) << second.Errors();
}

// The group is busy across the first tick: the driver keeps trying, once a
// second, and joins as master as soon as it is free.
TEST_F(DriverFaults, AGroupLockedAtTheFirstTickIsJoinedOnceFree)
{
    ProtocolPeer peer;
    ASSERT_TRUE(peer.Join());
    ASSERT_EQ(peer.Ask("lock"), "locked");
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten()) << "the first tick runs on without the group";
    ASSERT_TRUE(WaitUntil([&] { return driver.Errors().find("not joined") != std::string::npos; }, kStartTimeout));
    EXPECT_EQ(peer.Counts(), "0 1");
    ASSERT_EQ(peer.Ask("unlock"), "unlocked");
    EXPECT_TRUE(peer.WaitForCounts("1 1")) << "joined as master once free";
    EXPECT_TRUE(WaitUntil([&] { return driver.Errors().find("joined the sharing group") != std::string::npos; },
                          kReplyTimeout))
        << driver.Errors();
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

// A process stopped while it holds the runtime directory's lock: the driver
// still starts, says what holds it up, ends on SIGTERM, and joins its group as
// master as soon as the holder is gone.
TEST_F(DriverFaults, AStoppedHolderOfTheDirectoryLockDelaysSharingOnly)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((RuntimeDir() / ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char b = 1;
        if (::write(ready[1], &b, 1) != 1) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    auto release = [&] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    };

    {
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten()) << "the driver runs without its group";
        EXPECT_TRUE(WaitUntil([&] { return driver.Errors().find("/.lock is held by another process") != std::string::npos; },
                              kReplyTimeout))
            << driver.Errors();
        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout)) << "SIGTERM is obeyed while the lock is held";
    }

    ForgetSettings();
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    ProtocolPeer peer;
    release();
    ASSERT_TRUE(peer.Join());
    EXPECT_TRUE(peer.WaitForCounts("1 1")) << "joined as master once the lock is free";
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

// A peer stopped inside the group mutex: the heartbeat keeps its pace (five
// beats in a generous time; a wait of a second per access made it two in 25 s)
// and the driver still ends on SIGTERM.
TEST_F(DriverFaults, APeerStoppedInTheGroupStallsNeitherHeartbeatNorEnd)
{
    ProtocolPeer peer;
    ASSERT_TRUE(peer.Join());
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    ASSERT_TRUE(peer.WaitForCounts("1 1"));
    HeartBeat beat;
    ASSERT_TRUE(beat.Open());
    ASSERT_EQ(peer.Ask("lock"), "locked");
    peer.Signal(SIGSTOP);

    const int start = beat.Value();
    EXPECT_TRUE(WaitUntil([&] { return beat.Value() >= start + 5; }, 20s)) << beat.Value() - start << " beats";
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    peer.Signal(SIGCONT);
}

// One variable's mutex held for good while the driver writes that variable
// with every scan of the simulated sensor: by a peer stopped inside it, or by
// a lock word naming a thread that does not exist. The heartbeat keeps its
// pace (five beats in a generous time; a wait of a second per access stopped
// it), SIGTERM is obeyed, and once the mutex is free the scans reach the
// variable again.
TEST_F(DriverFaults, AStuckVariableMutexStallsNeitherHeartbeatNorEnd)
{
    SimSensor sim({"--port", "1", "--dir", SerialDir().string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink(SerialDir() / "COM1"); }, kStartTimeout));

    struct Case {
        const char* name;
        std::function<bool(ProtocolPeer&)> stick;
        std::function<bool(ProtocolPeer&)> free;
    };
    const Case cases[] = {
        {"a peer stopped inside the mutex",
         [](ProtocolPeer& peer) {
             if (peer.Ask("lock OutputXFlo1") != "locked") return false;
             peer.Signal(SIGSTOP);
             return true;
         },
         [](ProtocolPeer& peer) {
             peer.Signal(SIGCONT);
             return peer.Ask("unlock OutputXFlo1") == "unlocked";
         }},
        {"a lock word naming no thread",
         [](ProtocolPeer&) { return PlantMutexWord("MutGrpOutputXFlo1", kNoSuchThread); },
         [](ProtocolPeer&) { return PlantMutexWord("MutGrpOutputXFlo1", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Settings());  // the sensor search finds the simulator on COM1
        ProtocolPeer peer;
        ASSERT_TRUE(peer.Join());
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten());
        HeartBeat beat;
        auto x = platform::SharedMapping::Open("MemGrpOutputXFlo1", 6);
        ASSERT_TRUE(beat.Open() && x);
        auto writes = [&x] { return std::atomic_ref<uint8_t>(x->Data()[0]).load(); };
        auto scansArrive = [&] {
            const uint8_t from = writes();
            return WaitUntil([&] { return writes() != from; }, kReplyTimeout);
        };
        ASSERT_TRUE(scansArrive()) << driver.Errors();

        ASSERT_TRUE(c.stick(peer));
        const int start = beat.Value();
        EXPECT_TRUE(WaitUntil([&] { return beat.Value() >= start + 5; }, 20s)) << beat.Value() - start << " beats";
        EXPECT_TRUE(WaitUntil([&] { return driver.Errors().find("MutGrpOutputXFlo1 is held") != std::string::npos; },
                              kReplyTimeout))
            << driver.Errors();

        ASSERT_TRUE(c.free(peer));
        EXPECT_TRUE(scansArrive()) << "the variable is written again once its mutex is free";
        ASSERT_TRUE(c.stick(peer));
        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout)) << "SIGTERM is obeyed while the mutex is held";
        c.free(peer);
    }
}

// An unusable single-instance file is a fault that is said with its path and
// reason; the driver runs all the same (only a lock that another process
// holds means that another driver runs).
TEST_F(DriverFaults, AnUnusableInstanceFileIsSaidAndTheDriverRuns)
{
    const fs::path path = RuntimeDir() / "KX5_INST";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(CaseDir() / "elsewhere", path); }},
        {"folder", [&] { fs::create_directory(path); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        c.plant();
        ForgetSettings();
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten()) << "the driver runs";
        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
        const std::string errors = driver.Errors();
        EXPECT_NE(errors.find("no single-instance guard"), std::string::npos) << errors;
        EXPECT_NE(errors.find(path.string()), std::string::npos) << errors;
    }
}

// Without a usable single-instance guard every panel start still launches a
// driver. Each one after the first finds the first alive as the group's master
// and stands down as it would beside a held guard, before it loads, saves or
// searches anything: one driver runs.
TEST_F(DriverFaults, WithoutTheInstanceGuardFurtherDriversStandDownBesideTheLiveMaster)
{
    fs::create_directory(RuntimeDir() / "KX5_INST");
    ProtocolPeer watcher;
    ASSERT_TRUE(watcher.Ready());
    Driver first(exe_);
    ASSERT_TRUE(SettingsWritten());
    ASSERT_TRUE(watcher.WaitForCounts("1 0"));
    const auto settingsTime = fs::last_write_time(Settings());
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Driver extra(exe_);
        EXPECT_TRUE(extra.ExitsCleanly(kExitTimeout)) << "it ends with 0 by itself\n" << extra.Errors();
        EXPECT_NE(extra.Errors().find("no single-instance guard"), std::string::npos) << extra.Errors();
    }
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(watcher.Counts(), "1 0") << "the first is master, and the others left the group";
    EXPECT_EQ(fs::last_write_time(Settings()), settingsTime) << "nobody but the first wrote the settings";
    first.Signal(SIGTERM);
    EXPECT_TRUE(first.ExitsCleanly(kExitTimeout));
}

// A faulty peer clears the master mark: until it is back, nothing is
// announced, so a panel would show no driver and its Stop Driver would do
// nothing. The master puts its mark back, and the panel's command reaches it.
TEST_F(DriverFaults, AMasterMarkClearedByAFaultyPeerIsRestored)
{
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    enum { Terminate, HeartBeat };
    PeerProcess panel({"Status/Terminate:Int", "Status/HeartBeat:Int"});
    ASSERT_TRUE(panel.Ready());
    // A command written before the driver's first poll would be overwritten
    // by the driver's own 0.
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(HeartBeat) > 0; }, kStartTimeout));
    ProtocolPeer faulty;
    ASSERT_TRUE(faulty.Ready());
    ASSERT_EQ(faulty.Counts(), "1 1");

    ASSERT_TRUE(faulty.Poke(0, 0));
    EXPECT_TRUE(faulty.WaitForCounts("1 1")) << "the master's mark is back";
    EXPECT_TRUE(WaitUntil([&] { return panel.Counts() == "1 1"; }, kReplyTimeout)) << "and the panel sees it";
    panel.Write(Terminate, 1);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout)) << "the command went through\n" << driver.Errors();
    EXPECT_NE(driver.Errors().find("the master mark was cleared"), std::string::npos) << driver.Errors();
}

// A faulty peer clears the slave count: the driver publishes its profiles
// only while a panel is attached, so they would stop. The master counts again
// the panels that it knows alive, and the profiles flow again.
TEST_F(DriverFaults, ASlaveCountClearedByAFaultyPeerIsRestoredAndProfilesFlowAgain)
{
    SimSensor sim({"--port", "1", "--baud", "9600", "--dir", SerialDir().string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink(SerialDir() / "COM1"); }, kStartTimeout));
    fs::remove(Settings());  // the sensor search on
    Driver driver(exe_);
    enum { Length, HeartBeat };
    PeerProcess panel({"Grapher0/Length:Int", "Status/HeartBeat:Int"});
    ASSERT_TRUE(panel.Ready());
    ASSERT_TRUE(panel.WaitFor(Length, kSimChannels, kSearchTimeout)) << "profiles flow to the panel\n"
                                                                      << driver.Errors();
    ProtocolPeer faulty;
    ASSERT_TRUE(faulty.Ready());
    ASSERT_EQ(faulty.Counts(), "1 1");

    ASSERT_TRUE(faulty.Poke(1, 0));
    // What the driver published before it knew no panel is gone; only a new
    // profile brings the length back.
    panel.Write(Length, 0);
    EXPECT_TRUE(faulty.WaitForCounts("1 1")) << "the panel is counted again";
    EXPECT_TRUE(panel.WaitFor(Length, kSimChannels)) << "and profiles flow to it again\n" << driver.Errors();
    EXPECT_NE(driver.Errors().find("the slave count (0) was below"), std::string::npos) << driver.Errors();
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

// A driver killed after it raised a hidden pointer's display count: the next
// driver undoes that change, so that at its clean end the count is as the
// first found it.
TEST_F(DriverFaults, APointerCountRaisedByAKilledDriverIsUndone)
{
    const fs::path count = RuntimeDir() / "PointerDisplayCount";
    {
        std::ofstream(count) << "-1\n";
    }
    {
        Driver first(exe_);
        ASSERT_TRUE(SettingsWritten());
        EXPECT_EQ(ReadCount(count), 0) << "the hidden pointer is shown";
        first.Signal(SIGKILL);
        EXPECT_FALSE(first.ExitsCleanly(kExitTimeout));
    }
    ForgetSettings();
    Driver second(exe_);
    ASSERT_TRUE(SettingsWritten());
    EXPECT_EQ(ReadCount(count), 0);
    second.Signal(SIGTERM);
    EXPECT_TRUE(second.ExitsCleanly(kExitTimeout));
    EXPECT_EQ(ReadCount(count), -1) << "the count is back where the first driver found it";
}

// A pointer display count far from 0 (left by a program that hid the
// pointer over and over, or planted): the driver's start completes, its
// heart beats and SIGTERM ends it cleanly, also when sent while the start is
// under way, and the count is back where it was found. Stepped one locked
// rewrite at a time, INT_MIN held the start (and the single-instance lock)
// for about 30 hours. At INT_MAX, which Glimmet runs up to, the count was
// told and given back one short.
TEST_F(DriverFaults, APointerCountFarFromZeroHoldsUpNeitherStartNorEnd)
{
    const fs::path count = RuntimeDir() / "PointerDisplayCount";
    for (const int found : {-200000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        for (const bool duringStart : {false, true}) {
            SCOPED_TRACE(std::to_string(found) + (duringStart ? ", SIGTERM during the start" : ""));
            {
                std::ofstream(count) << found << "\n";
            }
            ForgetSettings();
            Driver driver(exe_);
            if (duringStart) {
                ASSERT_TRUE(WaitUntil([&] { return ReadCount(count) == 0; }, kStartTimeout));
            } else {
                ASSERT_TRUE(SettingsWritten());
                PeerProcess panel({"Status/HeartBeat:Int"});
                ASSERT_TRUE(panel.Ready());
                EXPECT_TRUE(WaitUntil([&] { return panel.Read(0) > 0; }, kStartTimeout)) << "the heart beats";
                EXPECT_EQ(ReadCount(count), 0) << "the pointer shows while the driver runs";
            }
            driver.Signal(SIGTERM);
            EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
            EXPECT_EQ(ReadCount(count), found) << "given back at the end";
            const std::string errors = driver.Errors();
            const std::string said = "pointer display count was " + std::to_string(found) + ";";
            const size_t at = errors.find(said);
            EXPECT_NE(at, std::string::npos) << errors;
            EXPECT_EQ(errors.find(said, at + 1), std::string::npos) << "said once: " << errors;
        }
    }
}

// A count file that cannot be rewritten (no file of the driver may grow, as
// on a full file system): the driver tries once, says so, and starts; SIGTERM
// ends it, and the count is as it was. Each failed rewrite used to be retried
// for ever at full speed, deaf to SIGTERM.
TEST_F(DriverFaults, APointerCountThatCannotBeRewrittenIsTriedOnceAndSaid)
{
    const fs::path count = RuntimeDir() / "PointerDisplayCount";
    {
        std::ofstream(count) << "-200000\n";
    }
    // Inherited by the driver: writes beyond the limit fail with EFBIG
    // instead of raising SIGXFSZ, which is ignored here and so in the child.
    // Its standard error is a pipe, which no such limit stops.
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(err[0], F_SETFL, O_NONBLOCK), 0);
    const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit none {0, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::optional<ChildProcess> driver;
    driver.emplace(exe_, std::vector<std::string>{}, ChildStreams().StderrToFd(err[1]));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldXfsz);
    ::close(err[1]);
    ASSERT_TRUE(driver->Started());

    std::string errors;
    const auto readErrors = [&] {
        char buf[512];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) errors.append(buf, static_cast<size_t>(n));
        return errors;
    };
    const std::string said = "pointer display count is -200000 and could not be changed";
    EXPECT_TRUE(WaitUntil([&] { return readErrors().find(said) != std::string::npos; }, kStartTimeout)) << errors;
    driver->Signal(SIGTERM);
    EXPECT_EQ(driver->Wait(kExitTimeout), 0);
    EXPECT_EQ(ReadCount(count), -200000);
    readErrors();
    EXPECT_EQ(errors.find(said, errors.find(said) + 1), std::string::npos) << "said once: " << errors;
    ::close(err[0]);
}

// A FIFO planted at the packet log's path ("Tavrel.LOG" beside the driver):
// replaying and recording are refused and said, the heartbeat keeps its pace
// and SIGTERM ends the driver. An open that waited for the FIFO's peer held
// the main thread, and with it the heartbeat and the signal, for ever.
TEST_F(DriverFaults, AFifoAtTheLogFileStallsNeitherHeartbeatNorEnd)
{
    const fs::path log = folder_ / "Tavrel.LOG";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    PeerProcess panel({"Status/HeartBeat:Int", "Status/LogPlay:Int", "Status/LogRecord:Int"});
    ASSERT_TRUE(panel.Ready());
    // Past the driver's first polls, which write its own initial 0 to the
    // command counters.
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(0) >= 2; }, kStartTimeout));
    for (const size_t command : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(command == 1 ? "LogPlay" : "LogRecord");
        panel.Write(command, 1);
        EXPECT_TRUE(panel.WaitFor(command, 0)) << "the command was taken";
        const int start = panel.Read(0);
        EXPECT_TRUE(WaitUntil([&] { return panel.Read(0) >= start + 3; }, 20s))
            << panel.Read(0) - start << " beats";
    }
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    const std::string errors = driver.Errors();
    EXPECT_NE(errors.find("cannot replay the packet log " + log.string() + ": not a regular file"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("cannot record to the packet log " + log.string() + ": not a regular file"),
              std::string::npos)
        << errors;
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

// The sensor search on, trying COM1 (and the USB sensor) alone: it passes over
// the other ports at once, to come back soon.
void SearchComOneOnly(const fs::path& settings, bool andUsb)
{
    platform::IniFile ini(settings);
    ini.WriteBool("Comm", "AutoDetectBoo1", true);
    ini.WriteBool("Comm", "AutoDetectUSBBoo1", andUsb);
    for (int port = 2; port <= 8; ++port) ini.WriteBool("Comm", "AutoDetectCom" + std::to_string(port) + "Boo1", false);
    ini.UpdateFile();
}

// Another user's sensor where the driver searches: a pseudo-terminal of that
// user behind the port link that a killed simulator left, and a device
// folder that user made. The driver takes neither, and though its search
// tries them again and again, it says each cause once.
TEST_F(DriverFaults, AnotherUsersPortAndDeviceFolderAreRefusedAndSaidOnce)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a pseudo-terminal and a folder to another user";
    SearchComOneOnly(Settings(), /*andUsb=*/true);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    ASSERT_EQ(::chown(slave.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    fs::create_symlink(slave, SerialDir() / "COM1");
    ASSERT_EQ(::chown(DeviceDir().c_str(), 65534, 65534), 0);

    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    HeartBeat beat;
    ASSERT_TRUE(beat.Open());
    // Long enough for the search to try COM1 and the USB sensor again and
    // again (a round takes about five seconds).
    const int start = beat.Value();
    EXPECT_TRUE(WaitUntil([&] { return beat.Value() >= start + 15; }, 90s)) << beat.Value() - start << " beats";
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    ::close(master);

    const std::string errors = driver.Errors();
    const auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("serial ports: "), 1) << errors;
    EXPECT_EQ(count((SerialDir() / "COM1").string() + " leads to a device of another user (nobody, uid 65534)"), 1)
        << errors;
    EXPECT_EQ(count("USB devices: "), 1) << errors;
    EXPECT_EQ(count("the folder " + DeviceDir().string() + " belongs to another user (nobody, uid 65534)"), 1)
        << errors;
}

// A terminal window's or a login's pseudo-terminal behind the port link that
// a killed simulator left: the driver's search never takes it, leaves it
// canonical with echo at its own speed all along, and says once why.
TEST_F(DriverFaults, ASessionsTerminalBehindAPortLinkIsLeftAsItWas)
{
    SearchComOneOnly(Settings(), /*andUsb=*/false);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    ChildProcess session(HelperDir() / "terminal_session", {slave}, ChildStreams().PipeStdin().PipeStdout());
    ASSERT_EQ(session.ReadLine(kStartTimeout).value_or(""), "ready");
    termios before{};
    ASSERT_EQ(::tcgetattr(master, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    ::cfsetispeed(&before, B4800);
    ::cfsetospeed(&before, B4800);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(master, &before), 0);
    fs::create_symlink(slave, SerialDir() / "COM1");

    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    HeartBeat beat;
    ASSERT_TRUE(beat.Open());
    // Long enough for the search to try COM1 several times (a round takes
    // about two seconds), looking at the terminal all along.
    const int start = beat.Value();
    int changed = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            termios now{};
            if (::tcgetattr(master, &now) != 0 || now.c_lflag != before.c_lflag || now.c_iflag != before.c_iflag ||
                now.c_cflag != before.c_cflag || ::cfgetispeed(&now) != ::cfgetispeed(&before))
                ++changed;
            return beat.Value() >= start + 10;
        },
        90s))
        << beat.Value() - start << " beats";
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    EXPECT_EQ(changed, 0) << "times the terminal was found changed";
    session.CloseStdin();
    session.Wait(kExitTimeout);
    ::close(master);

    const std::string errors = driver.Errors();
    const std::string line = "serial ports: " + (SerialDir() / "COM1").string() + " is in use as the terminal of a session";
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find("serial ports: ", at + 1), std::string::npos) << "said once: " << errors;
}

// Without XDG_RUNTIME_DIR the default directory is /tmp/tavrel-<uid>, which
// another user can make first. The driver refuses to run there and says how
// to choose another, rather than run unguarded. Needs root, to be another
// user.
TEST_F(DriverFaults, ADefaultDirectoryTakenByAnotherUserIsRefusedWithAWayOut)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the driver as another user";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv";
    const std::string uid = std::to_string(20000 + ::getpid() % 20000);
    const fs::path squatted = "/tmp/tavrel-" + uid;
    fs::remove_all(squatted);
    ASSERT_TRUE(fs::create_directory(squatted));  // root's, not the driver's user's, and open to it
    fs::permissions(squatted, fs::perms::all);

    // The program where that user can run it.
    char folderName[] = "/tmp/tavrel-squat-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const fs::path folder = folderName;
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(exe_, folder / "Tavrel_Driver");
    fs::permissions(folder / "Tavrel_Driver", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);

    const fs::path err = CaseDir() / "squat.err";
    int code = -1;
    {
        ChildProcess driver("/usr/bin/setpriv",
                            {"--reuid", uid, "--regid", uid, "--clear-groups", "/usr/bin/env", "-u", "XDG_RUNTIME_DIR",
                             "-u", "TAVREL_RUNTIME_DIR", (folder / "Tavrel_Driver").string()},
                            ChildStreams().StderrTo(err));
        code = driver.Wait(kExitTimeout);
    }
    fs::remove_all(folder);
    fs::remove_all(squatted);
    EXPECT_EQ(code, 1) << "refused";
    const std::string errors = ReadWholeFile(err);
    EXPECT_NE(errors.find(squatted.string() + " belongs to another user"), std::string::npos) << errors;
    EXPECT_NE(errors.find("TAVREL_RUNTIME_DIR"), std::string::npos) << errors;
}

// Another user makes the runtime directory again under its name while the
// driver runs (its parent folder is theirs, as after su without -), or the
// runtime file system has no room for the objects. The driver says each cause
// in one line, and touches nothing in the directory it refuses: 274 lines came
// at once with links at every name, one for each object closed, and 66 to 135
// on a small file system, one for each variable; a lock file and a pointer
// count of root's were left in the other user's directory, or that user's
// lock file opened. Needs root, to be the other user and to mount.
TEST_F(DriverFaults, EachCauseIsSaidInOneLineAndARefusedDirectoryIsLeftAlone)
{
    const uid_t other = 65534;
    const fs::path canary = CaseDir() / "canary";
    {
        std::ofstream(RuntimeDir() / "PointerDisplayCount") << "-1\n";  // so that the driver gives a change back
    }
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> remake;  // null: the small file system
        const char* said;                             // the cause's line
    };
    const std::vector<Case> cases = {
        {"made again by another user, empty", [](const fs::path&) {}, "belongs to another user"},
        {"made again by another user, with a plain lock file", [&](const fs::path& d) {
             const int fd = ::open((d / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::fchown(fd, other, other), 0);
             ::close(fd);
         }, "belongs to another user"},
        {"made again by another user, with links at every name", [&](const fs::path& d) {
             for (const auto& e : fs::directory_iterator(d.string() + "-aside")) {
                 const fs::path link = d / e.path().filename();
                 ASSERT_EQ(::symlink(canary.c_str(), link.c_str()), 0);
                 ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
             }
         }, "belongs to another user"},
        {"a runtime file system with no room for the objects", nullptr, "variables cannot open their blocks"},
    };
    const std::string ownRuntime = RuntimeDir().string();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(canary, "kept");
        const fs::path dir = CaseDir() / ("rt" + std::to_string(n++));
        std::optional<SmallDisk> disk;
        if (c.remake) {
            fs::create_directory(dir);
            fs::permissions(dir, fs::perms::owner_all);
            fs::copy_file(ownRuntime + "/PointerDisplayCount", dir / "PointerDisplayCount");
        } else {
            disk.emplace(dir, 64 * 1024);
            if (!disk->Works()) {
                std::printf("not checked here (%s): %s\n", disk->Error().c_str(), c.what);
                continue;
            }
        }
        setenv("TAVREL_RUNTIME_DIR", dir.c_str(), 1);
        ForgetSettings();
        std::vector<std::string> before;
        std::string errors;
        {
            Driver driver(exe_);
            ASSERT_TRUE(SettingsWritten());
            if (c.remake) {
                fs::rename(dir, dir.string() + "-aside");
                ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
                if (::chown(dir.c_str(), other, other) != 0) {
                    std::printf("not checked here (cannot be another user): %s\n", c.what);
                    driver.Signal(SIGTERM);
                    driver.ExitsCleanly(kExitTimeout);
                    continue;
                }
                c.remake(dir);
                before = test::FolderEntries(dir);
            }
            EXPECT_TRUE(WaitUntil([&] { return driver.Errors().find(c.said) != std::string::npos; }, kStartTimeout))
                << driver.Errors();
            // The driver tries again every second; nothing it says comes twice.
            const auto repeats = [&] {
                std::istringstream in(driver.Errors());
                std::vector<std::string> lines;
                for (std::string line; std::getline(in, line);) lines.push_back(line);
                std::sort(lines.begin(), lines.end());
                return std::adjacent_find(lines.begin(), lines.end()) != lines.end();
            };
            EXPECT_FALSE(WaitUntil(repeats, 4s)) << driver.Errors();
            driver.Signal(SIGTERM);
            EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
            errors = driver.Errors();
        }
        setenv("TAVREL_RUNTIME_DIR", ownRuntime.c_str(), 1);
        std::istringstream in(errors);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_LE(lines.size(), 8u) << errors;
        std::vector<std::string> sorted = lines;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "no line twice: " << errors;
        if (c.remake) {
            EXPECT_EQ(test::FolderEntries(dir), before) << "nothing of the driver's in the other user's directory";
            EXPECT_EQ(ReadWholeFile(canary), "kept");
        }
    }
}

// The panel started on a runtime directory that the driver refuses (another
// user's, or one with a link at its lock file). The driver says why and ends;
// the panel, which tries to join the group every second, says the same reason
// once and then stays quiet, rather than a line or two every second.
TEST_F(DriverFaults, ThePanelSaysOnceWhyTheRuntimeDirectoryIsRefused)
{
    const fs::path panelBuilt = ProgramDir() / "Tavrel_Control";
    ASSERT_TRUE(fs::exists(panelBuilt)) << panelBuilt;
    fs::copy_file(panelBuilt, folder_ / "Tavrel_Control");
    const fs::path canary = CaseDir() / "canary";
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be set up here
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another user's",
         [](const fs::path& d) {
             return fs::create_directory(d) && ::chown(d.c_str(), 65534, 65534) == 0;  // needs privilege
         },
         " belongs to another user ("},
        {"with a link at its lock file",
         [&](const fs::path& d) {
             return fs::create_directory(d) && ::symlink(canary.c_str(), (d / ".lock").c_str()) == 0;
         },
         " holds .lock, which is a symbolic link"},
    };
    const std::string ownRuntime = RuntimeDir().string();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = CaseDir() / ("refused" + std::to_string(n));
        const fs::path err = CaseDir() / ("panel" + std::to_string(n++) + ".err");
        WriteWholeFile(canary, "kept");
        if (!c.make(dir)) {
            std::printf("not checked here (cannot set up): %s\n", c.what);
            continue;
        }
        ::chmod(dir.c_str(), 0700);
        const std::string said = dir.string() + c.reason;
        // The panel's lines that give the reason; the driver's start with its name.
        const auto panelLines = [&] {
            std::istringstream in(ReadWholeFile(err));
            int count = 0;
            for (std::string line; std::getline(in, line);)
                if (line.find(said) != std::string::npos && line.rfind("driver:", 0) != 0) ++count;
            return count;
        };
        setenv("TAVREL_RUNTIME_DIR", dir.c_str(), 1);
        {
            ChildProcess panel(folder_ / "Tavrel_Control", {}, ChildStreams().StderrTo(err));
            EXPECT_TRUE(WaitUntil([&] { return panelLines() >= 1; }, kStartTimeout)) << ReadWholeFile(err);
            EXPECT_FALSE(WaitUntil([&] { return panelLines() > 1; }, 5s)) << "said once: " << ReadWholeFile(err);
            panel.Signal(SIGTERM);
            panel.Wait(kExitTimeout);
        }
        setenv("TAVREL_RUNTIME_DIR", ownRuntime.c_str(), 1);
        const std::string errors = ReadWholeFile(err);
        EXPECT_NE(errors.find("driver: runtime directory " + said), std::string::npos) << "the driver's reason: " << errors;
        std::istringstream in(errors);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        EXPECT_LE(lines, 4) << "nothing else repeats: " << errors;
        EXPECT_EQ(ReadWholeFile(canary), "kept");
    }
}


// Root's settings file is a link into a folder that every user can write in
// (/tmp), to a name that is not there. Another user makes that name a link to
// a root-only file, and flips it between absent and such a link while the
// driver starts and saves again and again. No save writes or makes the
// root-only file: the driver followed the other user's link itself, past the
// kernel's protection, and rewrote the file with its settings, or made a new
// one. Each refusal names the settings file and why; the driver runs on, and
// saves again once its settings file is its own. Needs root, to be another
// user.
TEST_F(DriverFaults, AnotherUsersLinkNeverGetsTheSettingsWrittenIntoARootOnlyFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(::chmod(CaseDir().c_str(), 0711), 0);  // the other user passes through
    const fs::path shared = CaseDir() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path secret = CaseDir() / "private";
    fs::create_directory(secret);
    ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
    WriteWholeFile(secret / "canary", "root only\n");
    fs::remove(Settings());
    fs::create_symlink(shared / "x", Settings());

    LinkFlipper racer(kOther, shared / "x", {secret / "canary", secret / "new"});
    ASSERT_TRUE(racer.Started());
    ASSERT_TRUE(WaitUntil([&] { return racer.Flips() > 0; }, kStartTimeout));
    Driver driver(exe_);
    int saves = 0;
    {
        PeerProcess panel({"Status/Save:Int", "Status/HeartBeat:Int"});
        ASSERT_TRUE(panel.Ready());
        ASSERT_TRUE(WaitUntil([&] { return panel.Read(1) > 0; }, kStartTimeout)) << "the driver runs";
        // Saves as the panel asks for them, each taken before the next.
        for (; saves < 100; ++saves) {
            panel.Write(0, 1);
            if (!panel.WaitFor(0, 0)) break;
        }
        EXPECT_EQ(saves, 100) << "every save is taken";
        racer.Stop();

        // Its settings file its own again, the next save writes it.
        fs::remove(Settings());
        panel.Write(0, 1);
        EXPECT_TRUE(panel.WaitFor(0, 0));
        EXPECT_TRUE(
            WaitUntil([&] { return platform::IniFile(Settings()).SectionExists("Product"); }, kReplyTimeout));
        EXPECT_FALSE(fs::is_symlink(Settings()));
    }
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));

    EXPECT_EQ(ReadWholeFile(secret / "canary"), "root only\n");
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(secret)) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"canary"}) << "no file was made in the root-only folder";
    for (const auto& e : fs::directory_iterator(shared)) {
        EXPECT_TRUE(e.is_symlink()) << e.path() << " was made by a save";
    }
    // Every failed save says so, with the file and the reason; a reason for
    // which the file cannot be read is said once.
    const std::string errors = driver.Errors();
    std::istringstream in(errors);
    int failed = 0;
    std::map<std::string, int> unreadable;
    for (std::string line; std::getline(in, line);) {
        if (line.find("saving the settings failed") != std::string::npos) {
            ++failed;
            EXPECT_NE(line.find("cannot write " + Settings().string() + ": "), std::string::npos) << line;
            const bool why = line.find("every user can write in") != std::string::npos;
            EXPECT_TRUE(why) << line;
        } else if (line.rfind("settings file " + Settings().string() + " cannot be read", 0) == 0) {
            ++unreadable[line];
        }
    }
    EXPECT_EQ(failed, saves + 1) << "the first tick's save and each asked for: " << errors;
    for (const auto& [line, times] : unreadable) EXPECT_EQ(times, 1) << line;
}

}  // namespace
}  // namespace tavrel::test
