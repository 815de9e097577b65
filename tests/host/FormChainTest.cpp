// The host form's processing chain: packets into the recorder's entry run
// through the splitter and both axis chains to the peak finders; the status
// commands reset the chain and record and replay the log; the settings
// operations drive the calibration; a position record runs the position
// stages.

#include "platform/IniFile.h"
#include "tests/host/FormFixture.h"
#include "tests/processing/GoldenRun.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kScanMs = 23;  // about 44 scans a second
constexpr int kChannels = 16;     // per axis
constexpr int kTouchChannelX = 4;
constexpr int kTouchChannelY = 11;

// A 16 x 16 sensor with one touch centred on X channel 4 and Y channel 11.
sim::SensorDescription Sensor(uint32_t touchFrom, uint32_t touchTo)
{
    sim::SensorDescription d;
    d.xChannels = kChannels;
    d.yChannels = kChannels;
    d.seed = 4242;
    d.noise = 1.0f;
    d.driftAmplitude = 1.0f;
    const float x = (static_cast<float>(kTouchChannelX) + 0.5f) / kChannels;
    const float y = (static_cast<float>(kTouchChannelY) + 0.5f) / kChannels;
    d.touches = {{x, y, touchFrom, touchTo, 60.0f}};
    return d;
}

class FormChain : public test::FormFixture {
protected:
    // Packets as the link hands them on: into the recorder's entry.
    void Packet(int n, const uint8_t* data) { form_->KX5_LoggerXY.Input(form_.get(), n, data); }
    // The sensor's scans from fromMs to toMs, one every kScanMs, on the clock.
    // Returns the number of scans fed.
    int Feed(sim::SensorModel& model, uint32_t fromMs, uint32_t toMs)
    {
        int n = 0;
        for (uint32_t t = fromMs; t < toMs; t += kScanMs, ++n) {
            clock_.Advance(kScanMs);
            const std::vector<uint8_t> scan = model.NextScan(t);
            Packet(static_cast<int>(scan.size()), scan.data());
        }
        return n;
    }
    // f runs after both axes of every packet, where the fusion runs.
    void AfterBothAxes(std::function<void(int n)> f)
    {
        TRawEvent inner = form_->KX5_PacketSplitterXY.OnRaw;
        form_->KX5_PacketSplitterXY.OnRaw = [inner, f](TObject* s, int n, const uint8_t* d) {
            inner(s, n, d);
            f(n);
        };
    }
    std::string Peaks(int n) const { return test::PeakLine(n, form_->KX5_ProcDualPeakX, form_->KX5_ProcDualPeakY); }
    // A panel increments a command counter; the driver acts at its poll.
    void Command(const std::string& counter)
    {
        Panel(counter).SetValueInt(Panel(counter).ValueInt() + 1);
        Poll();
        EXPECT_EQ(Panel(counter).ValueInt(), 0) << counter;
    }
    fs::path LogFile() const { return folder_ / "Tavrel.LOG"; }
};

// The form's wiring against the chain's golden run: the same input through
// the recorder's entry gives every packet's peaks bit for bit. Before its
// first tick the form's histories run at the table's Rate 44 and HistoryTime
// 60, as the golden run does. The histories' low-baseline reset, which the
// fusion sets for every packet, is the form's own addition to the chain and
// is held off here (the next test runs it).
TEST_F(FormChain, ThePacketPathGivesTheGoldenPeaks)
{
    Make();
    const std::vector<test::GoldenRecord> records = test::ReadGoldenRunInput();
    ASSERT_GT(records.size(), 600u) << test::GoldenRunInputPath();
    const std::vector<std::string> expected = test::ReadGoldenLines(test::GoldenRunPeaksPath());
    std::vector<std::string> actual;
    AfterBothAxes([&](int n) {
        actual.push_back(Peaks(n));
        form_->KX5_HistoryBX.SetLowResetDepth(0.0f);
        form_->KX5_HistoryBY.SetLowResetDepth(0.0f);
    });
    for (const test::GoldenRecord& r : records)
        Packet(static_cast<int>(r.bytes.size()), r.bytes.empty() ? nullptr : r.bytes.data());
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "packet " << i;
}

// The golden run with the reset as the fusion sets it. Its touch lands while
// the histories are a second old, and they learn it as the resting level; at
// its lift the X axis reads below it. The run gives the golden peaks bit for
// bit up to the scan at which that dip has lasted its kLowScans scans: the
// reset acts at its end, and the peaks differ from the next scan on.
TEST_F(FormChain, WithTheResetTheGoldenRunDiffersOnlyOnceALearntTouchHasLifted)
{
    Make();
    const std::vector<test::GoldenRecord> records = test::ReadGoldenRunInput();
    const std::vector<std::string> expected = test::ReadGoldenLines(test::GoldenRunPeaksPath());
    ASSERT_EQ(records.size(), expected.size());
    std::vector<std::string> actual;
    std::vector<bool> deep;  // some channel of either axis deeper than the depth
    AfterBothAxes([&](int n) {
        actual.push_back(Peaks(n));
        bool below = false;
        for (const TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY})
            for (int c = 0; c < h->GetLength(); ++c) below = below || h->GetData()[c] < -h->GetLowResetDepth();
        deep.push_back(below);
    });
    for (const test::GoldenRecord& g : records)
        Packet(static_cast<int>(g.bytes.size()), g.bytes.empty() ? nullptr : g.bytes.data());
    ASSERT_EQ(actual.size(), expected.size());
    const auto firstDeep = std::find(deep.begin(), deep.end(), true);
    ASSERT_NE(firstDeep, deep.end()) << "the learnt touch's lift";
    const std::ptrdiff_t reset = (firstDeep - deep.begin()) + TKX5_HistoryB::kLowScans - 1;
    const std::ptrdiff_t firstDiffering = std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin();
    EXPECT_EQ(firstDiffering, reset + 1) << "the first packet whose peaks differ";
}

TEST_F(FormChain, APacketStreamReachesBothPeakFinders)
{
    Make();
    EXPECT_EQ(form_->KX5_HistoryBX.TargetLength(), 44 * 60);
    Start();
    // With no link yet the rate is 0, which the histories take as 10; the
    // form's press type asks for 30 seconds.
    for (const TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY}) {
        EXPECT_EQ(h->GetRate(), 10);
        EXPECT_EQ(h->GetHistoryTime(), 30);
        EXPECT_EQ(h->TargetLength(), 300);
    }

    sim::SensorModel model(Sensor(3000, 5000));
    int packets = 0;
    AfterBothAxes([&](int) { ++packets; });
    int fed = Feed(model, 0, 2900);
    EXPECT_GT(form_->KX5_HistoryBX.BaselineEntryCount(), TKX5_HistoryB::kMinEntries) << "the baseline is learnt";
    EXPECT_GT(form_->KX5_HistoryBY.BaselineEntryCount(), TKX5_HistoryB::kMinEntries);
    fed += Feed(model, 2900, 4000);
    EXPECT_EQ(packets, fed);
    EXPECT_EQ(form_->KX5_HistoryBX.GetLength(), kChannels);
    EXPECT_EQ(form_->KX5_HistoryBY.GetLength(), kChannels);
    EXPECT_EQ(form_->KX5_ProcDualPeakX.GetLength(), kChannels);
    EXPECT_EQ(form_->KX5_ProcDualPeakX.GetPeakPos1(), kTouchChannelX);
    EXPECT_EQ(form_->KX5_ProcDualPeakY.GetPeakPos1(), kTouchChannelY);
    EXPECT_GT(form_->KX5_ProcDualPeakX.GetPeakValue1(), 0.0f);
    EXPECT_GT(form_->KX5_ProcDualPeakY.GetPeakValue1(), 0.0f);
    // The publishers pass the profiles on; they publish only to an attached
    // panel, which the driver process test has.
    EXPECT_EQ(form_->KX5_GrapherX.LengthVar()->ValueInt(), 0);
}

// Reset, LogPlay and LogStop reset the whole chain and the histories learn
// their baselines afresh; LogRecord only starts recording.
TEST_F(FormChain, TheResetCommandsResetTheChainAndTheHistoriesLearnAgain)
{
    struct Case {
        const char* counter;
        bool resets;
    };
    for (const Case c : {Case{"Reset", true}, Case{"LogPlay", true}, Case{"LogStop", true}, Case{"LogRecord", false}}) {
        Make();
        Start();
        std::vector<int> lengths;
        AfterBothAxes([&](int n) { lengths.push_back(n); });
        sim::SensorModel model(Sensor(1000, 100000));
        Feed(model, 0, 2000);
        ASSERT_GT(form_->KX5_HistoryBX.BaselineEntryCount(), TKX5_HistoryB::kMinEntries) << c.counter;
        ASSERT_EQ(form_->KX5_ProcDualPeakX.GetPeakPos1(), kTouchChannelX) << c.counter;
        lengths.clear();

        Command(c.counter);
        if (c.resets) {
            EXPECT_EQ(lengths, std::vector<int>{0}) << c.counter << ": the chain runs once with length 0";
            for (const TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY})
                EXPECT_EQ(h->GetLength(), 0) << c.counter;
            for (const TKX5_ProcDualPeak* p : {&form_->KX5_ProcDualPeakX, &form_->KX5_ProcDualPeakY})
                EXPECT_EQ(p->GetPeakPos1(), -1) << c.counter;
        } else {
            EXPECT_TRUE(lengths.empty()) << c.counter;
        }
        Feed(model, 2000, 2000 + kScanMs);
        for (const TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY}) {
            if (c.resets)
                EXPECT_LE(h->BaselineEntryCount(), 1) << c.counter << ": learning again";
            else
                EXPECT_GT(h->BaselineEntryCount(), TKX5_HistoryB::kMinEntries) << c.counter;
        }
        form_->KX5_LoggerXY.DoClose();
    }
}

// LogRecord, LogStop and LogPlay through their counters: what the recorder
// wrote while live packets ran the chain replays through the same chain, after
// the reset, to the very same peaks; live packets are dropped meanwhile.
TEST_F(FormChain, ARecordedLogReplaysThroughTheChainToTheLivePeaks)
{
    Make();
    Start();
    std::vector<std::string> lines;
    AfterBothAxes([&](int n) { lines.push_back(Peaks(n)); });
    sim::SensorModel model(Sensor(1500, 2600));

    Command("LogRecord");
    ASSERT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Record);
    Feed(model, 0, 2000);
    Packet(0, nullptr);  // a no-data notice is recorded too
    Feed(model, 2000, 3000);
    const std::vector<std::string> live = lines;
    ASSERT_GT(live.size(), 100u);
    bool touched = false;
    for (const std::string& l : live) touched = touched || l.rfind("32 4 ", 0) == 0;
    EXPECT_TRUE(touched) << "the live run saw the touch on X channel 4";

    lines.clear();
    Command("LogStop");
    EXPECT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Idle);
    ASSERT_EQ(lines.size(), 1u) << "the chain is reset";
    EXPECT_EQ(lines[0].rfind("0 -1 -1 ", 0), 0u) << lines[0];
    EXPECT_GT(fs::file_size(LogFile()), live.size() * 5);

    lines.clear();
    Command("LogPlay");
    EXPECT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Play);
    EXPECT_TRUE(form_->KX5_LoggerXY.PollRunning());
    ASSERT_EQ(lines.size(), 1u) << "the chain is reset before the replay";
    lines.clear();
    Feed(model, 3000, 3000 + kScanMs);
    EXPECT_TRUE(lines.empty()) << "a live packet is dropped while the log replays";

    // The recorder's poll, run by hand on the manual clock.
    for (int ms = 0; ms < 10000 && form_->KX5_LoggerXY.GetMode() == lmt_Play; ++ms) {
        clock_.Advance(1);
        form_->KX5_LoggerXY.DoPoll(nullptr);
    }
    EXPECT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Idle) << "the replay ended";
    EXPECT_EQ(lines, live);
}

// ---------------------------------------------------------------- positions

struct Output {
    int count = 0;
    float x = 0.0f, y = 0.0f, m = 0.0f, mtt = 0.0f, mpt = 0.0f;
};

class FormPositions : public FormChain {
protected:
    // What the edge stretching hands to the mouse output.
    void WatchOutput()
    {
        form_->KX5_EdgeStretchXY.OnOutput = [this](TObject*, float x, float y, float m, float mtt, float mpt) {
            out_ = {out_.count + 1, x, y, m, mtt, mpt};
        };
    }
    // A record on the sensor's -1..1 scale into the position filter, which
    // outputs one record late.
    void Record(float x, float y, float mx, float my)
    {
        form_->KX5_DampedXY.Input(form_.get(), x, y, mx, my, 1.0f, 5.0f);
    }
    // A firm press at (a, b), fractions of the sensor, n times.
    void Press(float a, float b, int n)
    {
        for (int i = 0; i < n; ++i) Record(a * 2.0f - 1.0f, b * 2.0f - 1.0f, 10.0f, 10.0f);
    }
    void Release()
    {
        for (int i = 0; i < 2; ++i) Record(0.0f, 0.0f, 0.0f, 0.0f);
    }
    void StartCalibration()
    {
        Panel("Calib/Start").SetValueBool(true);
        Poll();
        ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_TopLeft);
        Release();
    }
    // The whole three-point procedure with targets measured a little inside
    // the screen's targets.
    void Calibrate()
    {
        StartCalibration();
        Press(0.15f, 0.15f, 110);
        Release();
        ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_TopRight);
        Press(0.85f, 0.15f, 110);
        Release();
        ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_BottomLeft);
        Press(0.15f, 0.85f, 110);
        Release();
        ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_Calibrated);
    }
    void MakeWithCalib()
    {
        Make();
        AddPanel("Calib", "Start", "Bool");
    }
    std::vector<uint32_t> CalibrationBits() const
    {
        std::vector<uint32_t> bits;
        const TKX5_Calibrate& c = form_->KX5_CalibrateXY;
        for (int i = 0; i < 3; ++i)
            for (float v : {c.GetA(i), c.GetB(i), c.GetX(i), c.GetY(i)}) bits.push_back(std::bit_cast<uint32_t>(v));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) bits.push_back(std::bit_cast<uint32_t>(c.Mapping().m[i][j]));
        return bits;
    }
    double FileValue(const std::string& key) const
    {
        return platform::IniFile(Settings()).ReadFloat("Calibrate", key, -99.0);
    }

    Output out_;
};

// With the default calibration (sensor 0.2..0.8 onto screen 0.1..0.9) the
// rescale takes -1..1 onto 0..1, the mapping is X = 4/3 A - 1/6, and edge
// stretching with no gains leaves the position; one magnitude, the smaller,
// comes out.
TEST_F(FormPositions, ARecordComesOutRescaledCalibratedAndStretched)
{
    Make();
    Start();
    ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_Calibrated) << "the first load calibrates";
    WatchOutput();
    struct Case {
        float x, y, mx, my;
        float a, b;  // the rescaled position
        float m;
    };
    const Case cases[] = {
        {-1.0f, 1.0f, 12.0f, 30.0f, 0.0f, 1.0f, 12.0f},
        {0.0f, 0.0f, 30.0f, 12.0f, 0.5f, 0.5f, 12.0f},
        {1.0f, -1.0f, 7.0f, 7.0f, 1.0f, 0.0f, 7.0f},
        {-0.25f, 0.375f, 20.0f, 21.0f, 0.375f, 0.6875f, 20.0f},
    };
    for (const Case& c : cases) {
        // Twice: the filter outputs one record late, and the mean of two
        // equal positions is that position.
        Record(c.x, c.y, c.mx, c.my);
        Record(c.x, c.y, c.mx, c.my);
        const float wantX = 4.0f / 3.0f * c.a - 1.0f / 6.0f;
        const float wantY = 4.0f / 3.0f * c.b - 1.0f / 6.0f;
        EXPECT_NEAR(out_.x, wantX, 2e-6f) << c.x;
        EXPECT_NEAR(out_.y, wantY, 2e-6f) << c.y;
        EXPECT_EQ(out_.m, c.m) << c.mx << " " << c.my;
        EXPECT_EQ(out_.mtt, 1.0f);
        EXPECT_EQ(out_.mpt, 5.0f);
        // Inside the edge band nothing is stretched: the mapping's own bits.
        if (c.a > 0.2f && c.a < 0.8f && c.b > 0.2f && c.b < 0.8f) {
            float mx = 0, my = 0;
            form_->KX5_CalibrateXY.Map(c.a, c.b, mx, my);
            EXPECT_EQ(out_.x, mx);
            EXPECT_EQ(out_.y, my);
        }
    }
    EXPECT_EQ(out_.count, 2 * static_cast<int>(std::size(cases)));
}

// A three-point calibration through Calib/Start and the position chain,
// saved by the Save command, is in force again after the next start.
TEST_F(FormPositions, ACalibrationSavedIsRestoredByTheNextStart)
{
    MakeWithCalib();
    Start();
    Calibrate();
    float x = 0, y = 0;
    form_->KX5_CalibrateXY.Map(0.15f, 0.15f, x, y);
    EXPECT_NEAR(x, 0.1f, 1e-4f);
    EXPECT_NEAR(y, 0.1f, 1e-4f);
    Command("Save");
    EXPECT_NEAR(FileValue("Ref_TL_AFlo1"), 0.15, 1e-4);
    EXPECT_NEAR(FileValue("Ref_BL_BFlo1"), 0.85, 1e-4);
    const std::vector<uint32_t> calibrated = CalibrationBits();

    MakeWithCalib();
    EXPECT_NE(CalibrationBits(), calibrated) << "a new form starts from the defaults";
    Start();
    EXPECT_EQ(form_->KX5_CalibrateXY.GetState(), cst_Calibrated);
    EXPECT_EQ(CalibrationBits(), calibrated);
    WatchOutput();
    Press(0.85f, 0.15f, 2);  // the top-right target's sensor position
    EXPECT_NEAR(out_.x, 0.9f, 1e-4f);
    EXPECT_NEAR(out_.y, 0.1f, 1e-4f);
}

// A save during a calibration cancels it first: the file and the driver keep
// the calibration in force before it started.
TEST_F(FormPositions, ASaveDuringACalibrationKeepsTheCalibrationBeforeIt)
{
    MakeWithCalib();
    Start();
    const std::vector<uint32_t> before = CalibrationBits();
    const double tlA = FileValue("Ref_TL_AFlo1");
    StartCalibration();
    Press(0.12f, 0.13f, 110);
    ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_TopRight);
    Press(0.85f, 0.15f, 50);

    Command("Save");
    EXPECT_EQ(form_->KX5_CalibrateXY.GetState(), cst_Calibrated);
    EXPECT_FALSE(form_->KX5_CalibrateXY.GetBusy());
    EXPECT_EQ(CalibrationBits(), before);
    EXPECT_EQ(FileValue("Ref_TL_AFlo1"), tlA);
}

// A load during a calibration cancels it before the file is read: the file's
// references are then in force, and one the file gives as missing or not a
// number keeps the value it had before the calibration started.
TEST_F(FormPositions, ALoadDuringACalibrationCancelsItAndTheFileTakesOver)
{
    MakeWithCalib();
    Start();
    const float tlA = form_->KX5_CalibrateXY.GetA(0);
    const float tlB = form_->KX5_CalibrateXY.GetB(0);
    {
        platform::IniFile ini(Settings());
        ASSERT_TRUE(ini.ValueExists("Calibrate", "Ref_TL_AFlo1"));
        ini.WriteString("Calibrate", "Ref_TL_BFlo1", "nan");
        ini.WriteString("Calibrate", "Ref_TR_AFlo1", "0.75");
        ini.UpdateFile();
    }
    // The TL reference's A removed by hand.
    std::string text = test::ReadWholeFile(Settings());
    const size_t at = text.find("Ref_TL_AFlo1=");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    std::ofstream(Settings(), std::ios::binary | std::ios::trunc) << text;
    ASSERT_FALSE(platform::IniFile(Settings()).ValueExists("Calibrate", "Ref_TL_AFlo1"));
    StartCalibration();
    Press(0.12f, 0.13f, 110);
    ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_TopRight);

    Command("Load");
    const TKX5_Calibrate& cal = form_->KX5_CalibrateXY;
    EXPECT_EQ(cal.GetState(), cst_Calibrated);
    EXPECT_FALSE(cal.GetBusy());
    EXPECT_EQ(cal.GetA(0), tlA) << "missing from the file";
    EXPECT_EQ(cal.GetB(0), tlB) << "not a number in the file";
    EXPECT_EQ(cal.GetA(1), 0.75f) << "from the file";
    float x = 0, y = 0;
    form_->KX5_CalibrateXY.Map(cal.GetA(1), cal.GetB(1), x, y);
    EXPECT_NEAR(x, cal.GetX(1), 1e-5f) << "the mapping is rebuilt from the loaded references";
    EXPECT_NEAR(y, cal.GetY(1), 1e-5f);
}

}  // namespace
}  // namespace tavrel
