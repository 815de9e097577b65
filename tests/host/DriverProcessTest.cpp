// The real driver program in its own folder, with a stand-in panel
// (driver_peer) attached as a slave of its group.

#include "platform/IniFile.h"
#include "tests/host/DriverProcessSupport.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <vector>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tavrel::test::WaitUntil;

namespace {

using tavrel::test::Driver;
using tavrel::test::kExitTimeout;
using tavrel::test::kReplyTimeout;
using tavrel::test::kStartTimeout;
constexpr auto kSearchCycleTimeout = 40s;  // a sensor search through every port and speed, twice

using tavrel::test::ReadWholeFile;

// The panel's side of the Status section (or of the variables given, each
// "Section/Name:Type"), in a separate process.
class Peer : public tavrel::test::PeerProcess {
public:
    enum Var { Save, Load, Terminate, Reset, HeartBeat, Dirty, LogRecord, LogPlay, LogStop, ReqPriority, Priority };

    Peer()
        : PeerProcess({"Status/Save:Int", "Status/Load:Int", "Status/Terminate:Int", "Status/Reset:Int",
                       "Status/HeartBeat:Int", "Status/Dirty:Bool", "Status/LogRecord:Int", "Status/LogPlay:Int",
                       "Status/LogStop:Int", "Status/ReqPriorityLevel:Int", "Status/PriorityLevel:Int"})
    {
    }
    using PeerProcess::PeerProcess;
};

class DriverProcess : public tavrel::test::DriverFolder {};

TEST_F(DriverProcess, ASecondDriverLeavesAtOnceAndAKilledOneBlocksNoOne)
{
    Driver first(exe_);
    ASSERT_TRUE(SettingsWritten());

    Driver second(exe_);
    EXPECT_TRUE(second.ExitsCleanly(kExitTimeout)) << "the second driver exits with 0";
    EXPECT_EQ(second.Errors(), "") << "and says nothing";
    EXPECT_TRUE(first.Running()) << "the first is undisturbed";

    first.Signal(SIGKILL);
    EXPECT_FALSE(first.ExitsCleanly(kExitTimeout));
    fs::remove(Settings());
    Driver third(exe_);
    ASSERT_TRUE(SettingsWritten()) << "a new driver starts after the first was killed";
    EXPECT_TRUE(third.Running());
    third.Signal(SIGTERM);
    EXPECT_TRUE(third.ExitsCleanly(kExitTimeout));
}

// The lines of what a driver said on standard error.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// As a user meets it in a text console: no display and no Qt platform chosen;
// and at a login before the X server is up, or with a display name that
// means nothing: the driver runs and serves the panel, and says one line,
// that the pointer stays where it is (no warning of Qt's about raising
// windows that no screen shows). A display that cannot be opened made Qt
// abort the driver.
TEST_F(DriverProcess, WithoutAnXDisplayTheDriverRunsAndSaysOnceThatThePointerStays)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) unsetenv(name);
    for (const char* display : {"", ":187", "no display at all"}) {
        SCOPED_TRACE(std::string("DISPLAY \"") + display + "\"");
        if (*display != '\0') setenv("DISPLAY", display, 1);
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten()) << "the driver runs";
        EXPECT_TRUE(tavrel::platform::IniFile(Settings()).ValueExists("Output", "RC_Panel_XInt1"));
        {
            Peer panel;
            ASSERT_TRUE(panel.Ready());
            const int beat = panel.Read(Peer::HeartBeat);
            EXPECT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) > beat; }, kReplyTimeout))
                << "the panel is served";
        }
        driver.Signal(SIGTERM);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
        const std::vector<std::string> lines = Lines(driver.Errors());
        ASSERT_EQ(lines.size(), 1u) << driver.Errors();
        EXPECT_NE(lines[0].find("no pointer output is available"), std::string::npos) << lines[0];
        if (*display != '\0') {
            EXPECT_NE(lines[0].find(display), std::string::npos) << "names the display";
        } else {
            EXPECT_NE(lines[0].find("no X display is set"), std::string::npos) << lines[0];
        }
        unsetenv("DISPLAY");
        fs::remove(Settings());
    }
}

// The driver's standard error a pipe whose reader has gone (./run 2>&1 |
// tee log, and tee ended): what the driver says there is lost, and the
// driver runs on; SIGTERM later ends it the clean way, the group left. The
// first line said used to end it with SIGPIPE, a button held and the group
// marked as it was.
TEST_F(DriverProcess, AStandardErrorWithoutReaderEndsNothing)
{
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");  // so that the driver says at once that the pointer stays
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);
    // Started with SIGPIPE at its default, as from a shell: the test itself
    // ignores it, and an ignored signal stays ignored across exec.
    std::optional<tavrel::test::ChildProcess> driver;
    const auto ours = std::signal(SIGPIPE, SIG_DFL);
    driver.emplace(exe_, std::vector<std::string>{}, tavrel::test::ChildStreams().StderrToFd(pipeFds[1]));
    std::signal(SIGPIPE, ours);
    ::close(pipeFds[1]);
    ASSERT_TRUE(driver->Started());
    ASSERT_TRUE(SettingsWritten());
    Peer panel;
    ASSERT_TRUE(panel.Ready());
    const int beat = panel.Read(Peer::HeartBeat);
    EXPECT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) > beat + 1; }, kReplyTimeout));
    EXPECT_TRUE(driver->Running());
    driver->Signal(SIGTERM);
    EXPECT_EQ(driver->Wait(kExitTimeout), 0);
    EXPECT_EQ(panel.Counts(), "0 1") << "the group left";
}

// Started with standard streams closed (`Tavrel_Driver 2>&-`, `>&- 2>&-`, or
// from a starter that closes them all), without a display, so that it says a
// line at once: the driver beats and serves the panel, each closed stream is
// /dev/null, where what is said is lost as the starter asked, and SIGTERM ends
// it the clean way. Its signal pipe used to take the free numbers 1 and 2, and
// its first line on standard error was read as a SIGTERM; a number left free
// is taken by whatever the driver opens next, and its lines go there.
TEST_F(DriverProcess, StartedWithStandardStreamsClosedTheDriverBeats)
{
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    struct Case {
        const char* what;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"stderr alone closed", {STDERR_FILENO}},
        {"stdout and stderr closed", {STDOUT_FILENO, STDERR_FILENO}},
        {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavrel::test::ChildStreams streams;
        for (int fd : c.closed) streams.Closed(fd);
        tavrel::test::ChildProcess driver(exe_, {}, streams);
        ASSERT_TRUE(driver.Started());
        Peer panel;
        ASSERT_TRUE(panel.Ready());
        EXPECT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) >= 3; }, kStartTimeout))
            << "beats: " << panel.Read(Peer::HeartBeat);
        EXPECT_TRUE(driver.Running());
        // The line that no display makes the driver say has been said by now.
        for (int fd : c.closed) {
            const fs::path stream = "/proc/" + std::to_string(driver.Pid()) + "/fd/" + std::to_string(fd);
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(stream, ec), "/dev/null") << "standard stream " << fd;
        }
        driver.Signal(SIGTERM);
        EXPECT_EQ(driver.Wait(kExitTimeout), 0);
        EXPECT_EQ(panel.Counts(), "0 1") << "the group left";
    }
}

TEST_F(DriverProcess, TheFirstStartWritesTheSettingsFileAndReportsItClean)
{
    ASSERT_FALSE(fs::exists(Settings()));
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    tavrel::platform::IniFile ini(Settings());
    EXPECT_EQ(ini.ReadString("Status", "ReqPriorityLevelInt1", "missing"), "0");
    EXPECT_EQ(ini.ReadString("General", "Product", "?"), "Pointwell");
    EXPECT_EQ(ini.ReadString("Product", "Product", "?"), "Tavrel");
    EXPECT_EQ(ini.ReadString("Product", "Version", "?"), "Tavrel v1.00");

    Peer panel;
    ASSERT_TRUE(panel.Ready());
    const int beat = panel.Read(Peer::HeartBeat);
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) > beat; }, kReplyTimeout)) << "the heart beats";
    // Clean once written; the sensor search, which runs on a first start,
    // may change the port settings within seconds, and a panel on a busy
    // machine may come later: then they read clean again whenever the
    // search passes the saved port.
    EXPECT_TRUE(panel.WaitFor(Peer::Dirty, 0, kSearchCycleTimeout));
    EXPECT_EQ(panel.Counts(), "1 1");
}

TEST_F(DriverProcess, APanelCommandsTheDriverThroughTheCounters)
{
    WithoutSensorSearch();  // the settings are dirty only when the panel makes them so
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    Peer panel;
    ASSERT_TRUE(panel.Ready());
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) > 0; }, kReplyTimeout));

    // A changed setting makes the settings dirty; the priority in force is
    // what the system granted.
    panel.Write(Peer::ReqPriority, 1);
    EXPECT_TRUE(panel.WaitFor(Peer::Dirty, 1));
    // The settings may read dirty before the driver has handled the request:
    // it is handled once the priority is raised or the refusal is reported.
    int nice = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(driver.Pid()));
            return nice <= -10 || driver.Errors().find("priority was refused") != std::string::npos;
        },
        kReplyTimeout))
        << driver.Errors();
    EXPECT_TRUE(panel.WaitFor(Peer::Priority, nice <= -10 ? 1 : 0));

    panel.Write(Peer::Save, 1);
    EXPECT_TRUE(panel.WaitFor(Peer::Save, 0));
    EXPECT_TRUE(panel.WaitFor(Peer::Dirty, 0));
    EXPECT_EQ(tavrel::platform::IniFile(Settings()).ReadString("Status", "ReqPriorityLevelInt1", "?"), "1");

    panel.Write(Peer::ReqPriority, 0);
    EXPECT_TRUE(panel.WaitFor(Peer::Dirty, 1));
    panel.Write(Peer::Load, 1);
    EXPECT_TRUE(panel.WaitFor(Peer::Load, 0));
    EXPECT_TRUE(panel.WaitFor(Peer::ReqPriority, 1)) << "the saved value is back";
    EXPECT_TRUE(panel.WaitFor(Peer::Dirty, 0));

    for (Peer::Var counter : {Peer::Reset, Peer::LogRecord, Peer::LogPlay, Peer::LogStop}) {
        panel.Write(counter, 3);
        EXPECT_TRUE(panel.WaitFor(counter, 0)) << "counter " << counter;
    }

    const auto asked = std::chrono::steady_clock::now();
    panel.Write(Peer::Terminate, 1);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    RecordProperty("terminate_ms", static_cast<int>(took.count()));
    EXPECT_EQ(panel.Counts(), "0 1") << "the driver left the group";
}

TEST_F(DriverProcess, AFailedSaveIsReportedAndTheDriverKeepsObeying)
{
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    Peer panel;
    ASSERT_TRUE(panel.Ready());
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) > 0; }, kReplyTimeout));
    const std::string before = ReadWholeFile(Settings());

    tavrel::test::UnwritableFolder readOnly(folder_);
    if (!readOnly.Works()) GTEST_SKIP() << "cannot make a folder read-only here";
    panel.Write(Peer::ReqPriority, 1);
    panel.Write(Peer::Save, 1);
    EXPECT_TRUE(panel.WaitFor(Peer::Save, 0));
    EXPECT_TRUE(WaitUntil([&] { return driver.Errors().find("saving the settings failed") != std::string::npos; },
                          kReplyTimeout))
        << driver.Errors();
    EXPECT_EQ(ReadWholeFile(Settings()), before) << "the old file stays";

    panel.Write(Peer::Load, 1);
    EXPECT_TRUE(panel.WaitFor(Peer::ReqPriority, 0)) << "a later command is obeyed";
    panel.Write(Peer::Terminate, 1);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

TEST_F(DriverProcess, ACommandLeftBeforeTheDriverStartedIsNotObeyed)
{
    Peer panel;
    ASSERT_TRUE(panel.Ready());
    panel.Write(Peer::Terminate, 1);
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    EXPECT_TRUE(WaitUntil([&] { return panel.Read(Peer::HeartBeat) >= 2; }, kStartTimeout));
    EXPECT_TRUE(driver.Running());
    EXPECT_EQ(panel.Read(Peer::Terminate), 0);
}

TEST_F(DriverProcess, EndsCleanlyOnSigtermAndSigint)
{
    for (int sig : {SIGTERM, SIGINT}) {
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten());
        Peer panel;
        ASSERT_TRUE(panel.Ready());
        ASSERT_TRUE(WaitUntil([&] { return panel.Counts() == "1 1"; }, kReplyTimeout));
        driver.Signal(sig);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout)) << "signal " << sig;
        EXPECT_EQ(panel.Counts(), "0 1") << "signal " << sig;
        fs::remove(Settings());
    }
}

using tavrel::test::SimSensor;

// What the panel's connection frame reads.
const std::vector<std::string> kCommVars = {"Comm/Port:Int", "Comm/Baud:Int", "Comm/Rate:Int", "Comm/Valid:Bool",
                                            "Comm/AutoDetectBusy:Bool", "Comm/LostFiveMin:Int"};
enum CommVar { cvPort, cvBaud, cvRate, cvValid, cvBusy, cvLostFiveMin };

bool Found(Peer& panel, int port, int baud)
{
    return panel.Read(cvPort) == port && panel.Read(cvBaud) == baud && panel.Read(cvValid) == 1 &&
           panel.Read(cvRate) > 0 && panel.Read(cvBusy) == 0;
}

// Waits until the driver's search has locked on the port and speed, for as
// long as the search moves on (SearchWatch).
bool SearchFinds(Peer& panel, int port, int baud)
{
    tavrel::test::SearchWatch search(port, baud);
    for (;;) {
        if (Found(panel, port, baud)) return true;
        const int p = panel.Read(cvPort), b = panel.Read(cvBaud);
        if (p == Peer::kNoAnswer || b == Peer::kNoAnswer) return false;
        if (search.Over(p, b, false)) return false;
        std::this_thread::sleep_for(2ms);
    }
}

TEST_F(DriverProcess, FindsTheSerialSensorOnCom3At19200AndSearchesAgainWhenItGoes)
{
    SimSensor sim({"--port", "3", "--baud", "19200", "--dir", tavrel::test::SerialDir().string()});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink(tavrel::test::SerialDir() / "COM3"); }, kStartTimeout));

    Driver driver(exe_);
    Peer panel(kCommVars);
    ASSERT_TRUE(panel.Ready());
    // From a first start: a second of no port, COM1 and COM2 missing, COM3 at
    // 9600 misframed, COM3 at 19200 found: about 7.5 s.
    EXPECT_TRUE(SearchFinds(panel, 3, 4))
        << "port " << panel.Read(cvPort) << " baud " << panel.Read(cvBaud) << " rate " << panel.Read(cvRate)
        << " valid " << panel.Read(cvValid) << " busy " << panel.Read(cvBusy) << "\n" << driver.Errors();
    // Frames may be lost while the search tries the wrong speed; they are
    // reported, never negative.
    EXPECT_GE(panel.Read(cvLostFiveMin), 0);

    sim.Stop();
    EXPECT_TRUE(WaitUntil([&] { return panel.Read(cvBusy) == 1 && panel.Read(cvValid) == 0; }, kReplyTimeout))
        << "the search starts again";
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

TEST_F(DriverProcess, FindsTheUsbSensorWhenUsbDetectionIsOn)
{
    {
        tavrel::platform::IniFile ini(Settings());
        ini.WriteBool("Comm", "AutoDetectUSBBoo1", true);
        ini.UpdateFile();
    }
    SimSensor sim({"--usb", "--dir", tavrel::test::DeviceDir().string(), "--rate", "50"});
    if (!sim.Started()) GTEST_SKIP() << "tavrel-simsensor not built";
    ASSERT_TRUE(WaitUntil([] { return fs::exists(tavrel::test::DeviceDir() / "{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}" / "usb0"); },
                          kStartTimeout));

    Driver driver(exe_);
    Peer panel(kCommVars);
    ASSERT_TRUE(panel.Ready());
    EXPECT_TRUE(SearchFinds(panel, 9, 3))
        << "port " << panel.Read(cvPort) << " baud " << panel.Read(cvBaud) << " rate " << panel.Read(cvRate)
        << " valid " << panel.Read(cvValid) << " busy " << panel.Read(cvBusy) << "\n" << driver.Errors();
    driver.Signal(SIGTERM);
    EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
}

}  // namespace
