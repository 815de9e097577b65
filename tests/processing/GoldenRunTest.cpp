// The regression net of the numeric chain: a seeded run of the simulated
// sensor (drift, bytes that wrap, noise, one and two touches, a no-data notice
// and a change of channel count) is replayed as a log file through the
// recorder, the splitter and both axis chains, and every packet's peaks are
// compared bit for bit with the checked-in golden file.
//
// To regenerate the input and the expected peaks after an intended change:
//   TAVREL_REGENERATE_GOLDEN=1 build/tests-bin/processing_golden_test
// which rewrites the files under tests/processing/golden/ and says so.

#include "driver/processing/KX5_Logger.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/AxisChain.h"
#include "tests/processing/GoldenRun.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Record = test::GoldenRecord;

// The scripted session. Times in ms; one scan every 23 ms (about 44 a second).
std::vector<Record> GenerateInput()
{
    constexpr uint32_t kScanMs = 23;
    sim::SensorDescription wide;
    wide.xChannels = 16;
    wide.yChannels = 16;
    wide.seed = 20261217;
    wide.noise = 1.5f;
    wide.driftAmplitude = 4.0f;
    wide.driftPeriodMs = 9000;
    wide.touchWidth = 1.1f;
    // Resting levels spread over the circle, several close to 255 so that the
    // drift, the noise and the touches wrap them past 0.
    for (int c = 0; c < 32; ++c) {
        wide.baseline.push_back((c * 47 + 250) % 256);
    }
    wide.touches = {
        {0.30f, 0.60f, 2000, 3200, 60.0f},                                       // one touch
        {0.20f, 0.25f, 4000, 5400, 55.0f}, {0.75f, 0.70f, 4200, 5200, 45.0f},    // two touches
        {0.55f, 0.45f, 8000, 9000, 70.0f},                                       // after the notice
    };
    sim::SensorDescription narrow = wide;
    narrow.xChannels = 11;  // a change of channel count, with an odd total:
    narrow.yChannels = 12;  // the splitter gives X the smaller half
    narrow.baseline.resize(23);
    narrow.seed = 77;
    narrow.touches = {
        {0.60f, 0.35f, 12000, 13000, 65.0f},
        {0.15f, 0.80f, 13800, 14800, 50.0f}, {0.85f, 0.20f, 14000, 14800, 60.0f},
    };

    sim::SensorModel first(wide);
    sim::SensorModel second(narrow);
    std::vector<Record> records;
    for (uint32_t t = 0; t < 15500; t += kScanMs) {
        if (t >= 6000 && t < 6000 + kScanMs) {
            records.push_back({t, {}});  // the link's no-data notice
        }
        sim::SensorModel& model = (t < 10500) ? first : second;
        records.push_back({t, model.NextScan(t)});
    }
    return records;
}

void WriteInput(const std::vector<Record>& records)
{
    std::ofstream out(test::GoldenRunInputPath());
    out << "# time_ms length bytes(hex), one scan per line; length 0 is a no-data notice\n";
    for (const Record& r : records) {
        out << r.timeMs << ' ' << r.bytes.size() << ' ';
        char hex[3];
        for (uint8_t b : r.bytes) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            out << hex;
        }
        out << '\n';
    }
}

// Replays the log through the recorder into the chain, as the driver does.
std::vector<std::string> Replay(const std::vector<Record>& records)
{
    const std::string path = (test::CaseDir() / "LogFile").string();
    test::WriteGoldenLog(path, records);

    platform::ManualExecutor executor;
    platform::ManualTickClock clock(0xFFFFF000u);  // crosses the tick wrap on the way
    TKX5_Logger logger(executor, clock);
    test::AxisChain chain;
    std::vector<std::string> lines;
    logger.OnOutput = [&](TObject*, int n, const uint8_t* d) { chain.Input(n, d); };
    chain.onRaw = [&](int n) { lines.push_back(test::PeakLine(n, chain.x.peaks, chain.y.peaks)); };
    logger.SetFileName(path);
    logger.DoPlay();
    EXPECT_EQ(logger.GetMode(), lmt_Play);
    for (int step = 0; step < 100000 && logger.GetMode() == lmt_Play; ++step) {
        clock.Advance(1);
        logger.DoPoll(nullptr);
    }
    EXPECT_EQ(logger.GetMode(), lmt_Idle);
    return lines;
}

TEST(GoldenRun, ReplayedLogGivesThePinnedPeaks)
{
    if (test::RegenerateGolden()) {
        const std::vector<Record> records = GenerateInput();
        WriteInput(records);
        const std::vector<std::string> lines = Replay(test::ReadGoldenRunInput());
        std::ofstream out(test::GoldenRunPeaksPath());
        out << "# packet length, then per axis (X, Y): PeakPos1 PeakPos2 PeakAngle1 PeakValue1 PeakValueCurve1"
               " PeakAngle2 PeakValue2 PeakValueCurve2\n";
        for (const std::string& l : lines) {
            out << l << '\n';
        }
        std::printf("regenerated %s and %s\n", test::GoldenRunInputPath().c_str(),
                    test::GoldenRunPeaksPath().c_str());
    }
    const std::vector<Record> records = test::ReadGoldenRunInput();
    ASSERT_GT(records.size(), 600u) << "missing input " << test::GoldenRunInputPath();
    const std::vector<std::string> expected = test::ReadGoldenLines(test::GoldenRunPeaksPath());
    const std::vector<std::string> actual = Replay(records);
    ASSERT_EQ(actual.size(), records.size());
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "packet " << i << " at " << records[i].timeMs << " ms";
    }
}

// The pinned run must really contain what it claims to cover.
TEST(GoldenRun, PinnedRunCoversTouchesResetAndLengthChange)
{
    const std::vector<Record> records = test::ReadGoldenRunInput();
    const std::vector<std::string> lines = test::ReadGoldenLines(test::GoldenRunPeaksPath());
    ASSERT_EQ(records.size(), lines.size());
    int notices = 0;
    bool wrapped = false;
    bool lengths[65] = {};
    int twoPeakPackets = 0;
    int onePeakPackets = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        notices += records[i].bytes.empty() ? 1 : 0;
        lengths[records[i].bytes.size()] = true;
        for (uint8_t b : records[i].bytes) {
            wrapped = wrapped || b < 8;
        }
        std::istringstream words(lines[i]);
        int n = 0, x1 = 0, x2 = 0;
        words >> n >> x1 >> x2;
        twoPeakPackets += (x1 >= 0 && x2 >= 0) ? 1 : 0;
        onePeakPackets += (x1 >= 0) ? 1 : 0;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(wrapped);
    EXPECT_TRUE(lengths[32] && lengths[23]);
    EXPECT_GT(onePeakPackets, 100);
    EXPECT_GT(twoPeakPackets, 20);
}

}  // namespace
}  // namespace tavrel
