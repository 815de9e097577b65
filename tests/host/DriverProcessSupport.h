#pragma once

// The real driver program in a folder of the test's own, and a stand-in
// panel (driver_peer) that joins its group as a slave with the variables the
// test names.

#include "platform/IniFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test {

using namespace std::chrono_literals;

inline constexpr auto kStartTimeout = 20s;  // a program start, sanitizers included
inline constexpr auto kReplyTimeout = 20s;  // a command to the peer or the driver
inline constexpr auto kExitTimeout = 10s;   // a driver asked to end

// The simulated sensor as its own program, ended by the test.
class SimSensor {
public:
    explicit SimSensor(const std::vector<std::string>& args)
    {
        const std::filesystem::path exe = ProgramDir() / "tavrel-simsensor";
        if (std::filesystem::exists(exe))
            child_.emplace(exe, args, ChildStreams().StderrTo(CaseDir() / "sim.err"));
    }
    ~SimSensor() { Stop(); }
    SimSensor(const SimSensor&) = delete;
    SimSensor& operator=(const SimSensor&) = delete;
    bool Started() const { return child_ && child_->Started(); }
    void Stop()
    {
        if (!child_) return;
        child_->Signal(SIGTERM);
        child_->Wait(kExitTimeout);
        child_.reset();
    }

private:
    std::optional<ChildProcess> child_;
};

// A driver process started from its own folder, so that its settings file is
// the test's own.
class Driver {
public:
    explicit Driver(const std::filesystem::path& exe)
        : err_(CaseDir() / ("driver" + std::to_string(++count_) + ".err")),
          child_(exe, {}, ChildStreams().StderrTo(err_))
    {
    }
    pid_t Pid() const { return child_.Pid(); }
    bool Running() { return child_.Running(); }
    // Waits for the process to end; true when it ended by itself with code 0.
    bool ExitsCleanly(std::chrono::milliseconds timeout) { return child_.Wait(timeout) == 0; }
    // Its exit code once it ended, or -1 when it runs on past the time-out.
    int ExitCode(std::chrono::milliseconds timeout) { return child_.Wait(timeout); }
    void Signal(int sig) { child_.Signal(sig); }
    std::string Errors() const { return ReadWholeFile(err_); }

private:
    static inline int count_ = 0;
    std::filesystem::path err_;
    ChildProcess child_;
};

// A panel's side of some shared variables, in a separate process. Variables
// are given as driver_peer takes them ("Section/Name:Type[:Count]") and named
// by their position in that list.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& variables)
        : child_(HelperDir() / "driver_peer", variables,
                 ChildStreams().PipeStdin().PipeStdout().StderrTo(CaseDir() / "peer.err"))
    {
        ready_ = ReadLine() == "ready";
    }
    ~PeerProcess()
    {
        // Asked to quit; the child's destructor kills one that does not.
        child_.Send("q");
        child_.CloseStdin();
        child_.Wait(kReplyTimeout);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ready() const { return ready_; }

    // A value, or kNoAnswer (NaN for ReadNumber) when the peer gave none in
    // time: never a value some test waits for.
    static constexpr int kNoAnswer = std::numeric_limits<int>::min();
    int Read(size_t v, int element = 0)
    {
        const std::string answer = Ask(ReadCommand(v, element));
        char* end = nullptr;
        const long value = std::strtol(answer.c_str(), &end, 10);
        return answer.empty() || *end != '\0' ? kNoAnswer : static_cast<int>(value);
    }
    double ReadNumber(size_t v, int element = 0)
    {
        const std::string answer = Ask(ReadCommand(v, element));
        char* end = nullptr;
        const double value = std::strtod(answer.c_str(), &end);
        return answer.empty() || *end != '\0' ? std::numeric_limits<double>::quiet_NaN() : value;
    }
    // Elements 0 to count-1, read in one go by the peer; empty when the
    // answer is not count numbers.
    std::vector<double> ReadNumbers(size_t v, int count)
    {
        std::istringstream answer(Ask("a " + std::to_string(v) + " " + std::to_string(count)));
        std::vector<double> values;
        double value = 0;
        while (answer >> value) values.push_back(value);
        if (values.size() != static_cast<size_t>(count)) values.clear();
        return values;
    }
    void Write(size_t v, double value)
    {
        std::ostringstream command;
        command.precision(9);
        command << "w " << v << ' ' << value;
        EXPECT_EQ(Ask(command.str()), "ok");
    }
    // "masters slaves"
    std::string Counts() { return Ask("m"); }

    bool WaitFor(size_t v, int value, std::chrono::milliseconds timeout = kReplyTimeout)
    {
        return WaitUntil([&] { return Read(v) == value; }, timeout);
    }

private:
    static std::string ReadCommand(size_t v, int element)
    {
        return "r " + std::to_string(v) + " " + std::to_string(element);
    }
    std::string Ask(const std::string& command)
    {
        // An answer that came too late would be taken for the next one's.
        if (lost_) return "timeout";
        child_.Send(command);
        return ReadLine();
    }
    std::string ReadLine()
    {
        if (auto line = child_.ReadLine(kStartTimeout)) return *line;
        lost_ = true;
        return child_.OutputEnded() ? "closed" : "timeout";
    }

    ChildProcess child_;
    bool ready_ = false;
    bool lost_ = false;  // an answer did not come: the ones after cannot be matched
};

// protocol_peer: a peer that knows only the protocol and keeps no role
// record; a slave of the group once it joins, and a faulty peer when told to
// write into the group block.
class ProtocolPeer {
public:
    ProtocolPeer()
        : child_(HelperDir() / "protocol_peer", {},
                 ChildStreams().PipeStdin().PipeStdout().StderrTo(CaseDir() / "protocol_peer.err"))
    {
        ready_ = child_.ReadLine(kStartTimeout) == "ready";
    }
    ~ProtocolPeer()
    {
        child_.Signal(SIGCONT);
        child_.Send("q");
        child_.CloseStdin();
        child_.Wait(kReplyTimeout);
    }
    ProtocolPeer(const ProtocolPeer&) = delete;
    ProtocolPeer& operator=(const ProtocolPeer&) = delete;
    bool Ready() const { return ready_; }
    // Started and joined the group as a slave.
    bool Join() { return ready_ && Ask("join") == "joined"; }
    std::string Ask(const std::string& command)
    {
        child_.Send(command);
        return child_.ReadLine(kReplyTimeout).value_or("timeout");
    }
    // "master-byte slave-count"
    std::string Counts() { return Ask("m"); }
    bool WaitForCounts(const std::string& want)
    {
        return WaitUntil([&] { return Counts() == want; }, kStartTimeout);
    }
    // Writes one byte of the group block, as a faulty peer would.
    bool Poke(size_t at, int value) { return Ask("poke " + std::to_string(at) + " " + std::to_string(value)) == "poked"; }
    void Signal(int sig) { child_.Signal(sig); }

private:
    ChildProcess child_;
    bool ready_ = false;
};

// The driver program copied into a folder of the test's own.
class DriverFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::signal(SIGPIPE, SIG_IGN);  // a peer that died is a failed read, not a crash
        std::filesystem::create_directories(folder_);
        const std::filesystem::path built = ProgramDir() / "Tavrel_Driver";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, exe_);
        std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    }

    std::filesystem::path Settings() const { return folder_ / "Tavrel.INI"; }
    // A settings file that turns the sensor search off, for a driver started
    // afterwards: without a sensor the search goes on, changing the port and
    // speed settings as it goes, and the settings would read dirty by turns.
    void WithoutSensorSearch()
    {
        platform::IniFile ini(Settings());
        ini.WriteBool("Comm", "AutoDetectBoo1", false);
        ini.UpdateFile();
    }
    // The driver has written its settings file on its first tick.
    bool SettingsWritten()
    {
        return WaitUntil([&] { return platform::IniFile(Settings()).SectionExists("Product"); }, kStartTimeout);
    }

    std::filesystem::path folder_ = CaseDir() / "prog";
    std::filesystem::path exe_ = folder_ / "Tavrel_Driver";
};

// The simulated sensor's channels per axis, as it sends them by default.
inline constexpr int kSimChannels = 16;

// A touch for the simulator ("x,y,t1,t2,strength"), centred on a channel of
// each axis: the peak finder then puts it exactly on that channel.
inline std::string SimTouch(int channelX, int channelY, int fromMs, int toMs, int strength = 60)
{
    const auto at = [](int channel) { return std::to_string((static_cast<float>(channel) + 0.5f) / kSimChannels); };
    return at(channelX) + "," + at(channelY) + "," + std::to_string(fromMs) + "," + std::to_string(toMs) + "," +
           std::to_string(strength);
}

// Touches through the running simulator's control pipe, all from one player:
// their times count from their arrival, so touches meant to overlap must not
// wait for a second player to start. True when the player delivered them.
inline bool PlaySimTouches(const std::filesystem::path& control, const std::vector<std::string>& touches)
{
    std::vector<std::string> args = {"--control", control.string()};
    for (const std::string& t : touches) {
        args.push_back("--play");
        args.push_back(t);
    }
    ChildProcess play(ProgramDir() / "tavrel-simsensor", args, ChildStreams().StderrTo(CaseDir() / "play.err"));
    return play.Wait(kExitTimeout) == 0;
}

// Fed the driver's touch level (Sense/PressValue) at every poll: true once
// the level has stayed at the sensor's resting level for the time given. A
// touch from the driver's very first scans would be learnt as part of the
// resting level, so the end-to-end tests wait for this before touching.
class SensorAtRest {
public:
    explicit SensorAtRest(std::chrono::milliseconds time = 3s) : time_(time) {}
    bool operator()(double level)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!(level > 0.0 && level < 20.0)) since_ = now;
        return now - since_ > time_;
    }

private:
    std::chrono::milliseconds time_;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// Fed what the connection frame reads of the driver's search at every poll
// (the port and speed being tried, and whether the sensor is found there):
// says when a wait for the search to find the sensor at a port and speed is
// over. The search steps on the driver's 100 ms polls and judges what the
// simulator sent in real time, so a loaded machine stretches it and may make
// a trial of the right row fail; a fixed time for the whole search does not
// hold there. So the wait lasts as long as the search moves on to other rows,
// and gives up when it stands still on one for kReplyTimeout, has tried the
// row three times without locking, or has gone through three whole searches'
// worth of rows without meeting it (a search that skips the row).
class SearchWatch {
public:
    enum class Verdict { Searching, Found, GaveUp };
    // A wait around a search watched this way is bounded by the watch; this
    // only ends one that reads nothing at all.
    static constexpr auto kLongestSearch = 600s;

    SearchWatch(int port, int baud) : sought_(Row(port, baud)) {}
    // True once the wait is over: found, or given up.
    bool Over(int port, int baud, bool found)
    {
        if (verdict_ != Verdict::Searching) return true;
        const int row = Row(port, baud);
        if (found && row == sought_) {
            verdict_ = Verdict::Found;
        } else if (row != at_) {
            if ((at_ == sought_ && ++missed_ == kTrials) || ++rows_ > kTrials * kRowsInASearch)
                verdict_ = Verdict::GaveUp;
            at_ = row;
            moved_ = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved_ > kReplyTimeout) {
            verdict_ = Verdict::GaveUp;
        }
        return verdict_ != Verdict::Searching;
    }
    bool Found() const { return verdict_ == Verdict::Found; }

private:
    static constexpr int kTrials = 3;
    static constexpr int kRowsInASearch = 26;
    static int Row(int port, int baud) { return port * 100 + baud; }

    int sought_;
    int at_ = std::numeric_limits<int>::min();  // the row being tried
    int missed_ = 0;                            // trials of the sought row that did not lock
    int rows_ = 0;                              // rows tried
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
    Verdict verdict_ = Verdict::Searching;
};

}  // namespace tavrel::test
