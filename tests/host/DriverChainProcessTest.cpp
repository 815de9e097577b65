// The real driver's processing chain seen from a stand-in panel: a recorded
// log replayed on the panel's command shows the touch in the published
// difference profiles, and the calibration's references saved in the
// settings file come back after a restart.

#include "driver/processing/KX5_Logger.h"
#include "platform/IniFile.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/host/DriverProcessSupport.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tavrel::test::Driver;
using tavrel::test::kExitTimeout;
using tavrel::test::kReplyTimeout;
using tavrel::test::kStartTimeout;
using tavrel::test::PeerProcess;
using tavrel::test::WaitUntil;

constexpr auto kReplayTimeout = 30s;  // a log of a few seconds, replayed at its own pace
constexpr int kChannels = 16;         // per axis
constexpr int kTouchChannelX = 4;
constexpr int kTouchChannelY = 11;

// A log of the simulated 16 x 16 sensor, written by the recorder itself:
// the sensor at rest for touchFromMs, then one touch on X channel 4 and Y
// channel 11, held to the end.
void RecordLog(const fs::path& file, uint32_t touchFromMs, uint32_t endMs)
{
    tavrel::sim::SensorDescription d;
    d.xChannels = kChannels;
    d.yChannels = kChannels;
    d.seed = 99;
    d.noise = 1.0f;
    const float x = (static_cast<float>(kTouchChannelX) + 0.5f) / kChannels;
    const float y = (static_cast<float>(kTouchChannelY) + 0.5f) / kChannels;
    d.touches = {{x, y, touchFromMs, endMs + 1000, 60.0f}};
    tavrel::sim::SensorModel model(d);

    tavrel::platform::ManualExecutor executor;
    tavrel::platform::ManualTickClock clock(1000);
    tavrel::TKX5_Logger recorder(executor, clock);
    recorder.SetFileName(file.string());
    recorder.DoRecord();
    ASSERT_EQ(recorder.GetMode(), tavrel::lmt_Record) << file;
    for (uint32_t t = 0; t < endMs; t += 23) {
        clock.Advance(23);
        const std::vector<uint8_t> scan = model.NextScan(t);
        recorder.Input(nullptr, static_cast<int>(scan.size()), scan.data());
    }
    recorder.DoClose();
}

class DriverChain : public tavrel::test::DriverFolder {};

TEST_F(DriverChain, AReplayedLogShowsTheTouchToAnAttachedPanel)
{
    RecordLog(folder_ / "Tavrel.LOG", 3000, 6000);
    Driver driver(exe_);
    ASSERT_TRUE(SettingsWritten());
    enum { LogPlay, HeartBeat, Length0, Diff0, Length1, Diff1 };
    PeerProcess panel({"Status/LogPlay:Int", "Status/HeartBeat:Int", "Grapher0/Length:Int", "Grapher0/Diff:Float:66",
                       "Grapher1/Length:Int", "Grapher1/Diff:Float:66"});
    ASSERT_TRUE(panel.Ready());
    // A command written before the driver's first poll would be overwritten
    // by the driver's own 0.
    ASSERT_TRUE(WaitUntil([&] { return panel.Read(HeartBeat) > 0; }, kStartTimeout));
    EXPECT_EQ(panel.Counts(), "1 1");
    EXPECT_EQ(panel.Read(Length0), 0) << "nothing flows before the replay";

    panel.Write(LogPlay, 1);
    EXPECT_TRUE(panel.WaitFor(LogPlay, 0));
    // The channel where a profile stands clearly above the rest, or -1.
    const auto touchedChannel = [&](size_t diff) {
        int best = -1;
        double max = 50.0;  // the touch gives about 120, the noise a few counts
        const std::vector<double> profile = panel.ReadNumbers(diff, kChannels);
        for (size_t k = 0; k < profile.size(); ++k) {
            if (profile[k] > max) {
                max = profile[k];
                best = static_cast<int>(k);
            }
        }
        return best;
    };
    // The peer reads a whole profile in one go, but the driver may still
    // publish a new scan meanwhile, and the touch is still rising at first;
    // only a place that several reads in a row agree on counts.
    int x = -1;
    int y = -1;
    int agreeing = 0;
    const bool seen = WaitUntil(
        [&] {
            if (panel.Read(Length0) != kChannels || panel.Read(Length1) != kChannels) return false;
            const int px = touchedChannel(Diff0);
            const int py = touchedChannel(Diff1);
            agreeing = px >= 0 && py >= 0 && px == x && py == y ? agreeing + 1 : 0;
            x = px;
            y = py;
            return agreeing >= 3;
        },
        kReplayTimeout);
    EXPECT_TRUE(seen) << driver.Errors();
    EXPECT_EQ(x, kTouchChannelX);
    EXPECT_EQ(y, kTouchChannelY);
}

TEST_F(DriverChain, CalibrationReferencesSavedInTheSettingsComeBackAfterARestart)
{
    enum { Save, Terminate, HeartBeat, State, TLA, TLB, TRA, BLB };
    const std::vector<std::string> vars = {"Status/Save:Int",          "Status/Terminate:Int",
                                           "Status/HeartBeat:Int",     "Calib/State:Int",
                                           "Calibrate/Ref_TL_A:Float", "Calibrate/Ref_TL_B:Float",
                                           "Calibrate/Ref_TR_A:Float", "Calibrate/Ref_BL_B:Float"};
    struct Value {
        int var;
        const char* key;
        double value;
    };
    const auto FileHolds = [&](const auto& expected) {
        const tavrel::platform::IniFile ini(Settings());
        for (const Value& v : expected)
            if (std::fabs(ini.ReadFloat("Calibrate", v.key, -1.0) - v.value) > 1e-6) return false;
        return true;
    };
    const Value values[] = {{TLA, "Ref_TL_AFlo1", 0.13},
                            {TLB, "Ref_TL_BFlo1", 0.16},
                            {TRA, "Ref_TR_AFlo1", 0.83},
                            {BLB, "Ref_BL_BFlo1", 0.86}};
    {
        Driver driver(exe_);
        ASSERT_TRUE(SettingsWritten());
        PeerProcess panel(vars);
        ASSERT_TRUE(panel.Ready());
        // Past the driver's first poll, which publishes its own values.
        ASSERT_TRUE(WaitUntil([&] { return panel.Read(HeartBeat) > 0; }, kStartTimeout));
        EXPECT_EQ(panel.Read(State), 7) << "calibrated by the first load";
        for (const Value& v : values) panel.Write(static_cast<size_t>(v.var), v.value);
        panel.Write(Save, 1);
        EXPECT_TRUE(panel.WaitFor(Save, 0));
        // The counter returns to 0 before the save runs.
        EXPECT_TRUE(WaitUntil([&] { return FileHolds(values); }, kReplyTimeout))
            << tavrel::test::ReadWholeFile(Settings());
        panel.Write(Terminate, 1);
        EXPECT_TRUE(driver.ExitsCleanly(kExitTimeout));
    }
    // The panel comes first this time and leaves other values in the
    // references: only the restarted driver's first poll can bring the saved
    // ones back.
    PeerProcess panel(vars);
    ASSERT_TRUE(panel.Ready());
    for (const Value& v : values) panel.Write(static_cast<size_t>(v.var), 0.5);
    panel.Write(State, 0);
    Driver driver(exe_);
    EXPECT_TRUE(panel.WaitFor(State, 7, kStartTimeout)) << "calibrated by the first load";
    for (const Value& v : values) {
        EXPECT_TRUE(WaitUntil([&] { return std::fabs(panel.ReadNumber(static_cast<size_t>(v.var)) - v.value) < 1e-6; },
                              kStartTimeout))
            << v.key << " reads " << panel.ReadNumber(static_cast<size_t>(v.var));
    }
    // The first tick's save wrote them back.
    EXPECT_TRUE(FileHolds(values)) << tavrel::test::ReadWholeFile(Settings());
}

}  // namespace
