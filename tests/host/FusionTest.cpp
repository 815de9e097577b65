// The host form's fusion of the two axes: the position record it hands to the
// position filter, the second-touch suppression by orientation, the mute
// after link notes, and a simulated touch through the whole chain to the
// system's mouse.

#include "platform/MouseInput.h"
#include "tests/host/FormFixture.h"
#include "tests/processing/ShareTestSupport.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {
namespace {

constexpr int kChannels = 16;

// One record as the fusion hands it to the position filter.
struct Record {
    int count = 0;
    float x = 0, y = 0, mx = 0, my = 0, mtt = 0, mpt = 0;
};

// A bump on a profile: its centre channel and height; channel -1 is none.
struct Bump {
    int channel = -1;
    float height = 0.0f;
};

class Fusion : public test::FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Make();
        Start();
        ASSERT_EQ(form_->KX5_CalibrateXY.GetState(), cst_Calibrated);
        // The filter passes records straight on, so each fusion run shows.
        form_->KX5_DampedXY.SetActive(false);
        form_->KX5_DampedXY.OnOutput = [this](TObject*, float x, float y, float mx, float my, float mtt,
                                              float mpt) { rec_ = {rec_.count + 1, x, y, mx, my, mtt, mpt}; };
    }
    // The finder's peaks for a profile with the given bumps (each with
    // half-height neighbours).
    static void Peaks(TKX5_ProcDualPeak& finder, Bump b1, Bump b2 = {})
    {
        std::array<float, kChannels> p{};
        for (Bump b : {b1, b2}) {
            if (b.channel < 0) continue;
            p[static_cast<size_t>(b.channel)] += b.height;
            if (b.channel > 0) p[static_cast<size_t>(b.channel - 1)] += b.height * 0.5f;
            if (b.channel < kChannels - 1) p[static_cast<size_t>(b.channel + 1)] += b.height * 0.5f;
        }
        finder.Input(nullptr, kChannels, p.data());
    }
    // One fusion run, as the splitter fires it after both axes.
    void Run(int n = 2 * kChannels) { form_->KX5_PacketSplitterXYRaw(form_.get(), n, nullptr); }
    void Unmute()
    {
        while (form_->MuteCount() > 0) Run();
    }
    // Orientation from calibration references (top-left, top-right,
    // bottom-left as sensor fractions A, B); ot_Unknown: a calibration runs.
    void Orient(OrientType o)
    {
        TKX5_Calibrate& c = form_->KX5_CalibrateXY;
        if (o == ot_Unknown) {
            c.DoStartCalibration(nullptr);
            ASSERT_EQ(c.GetOrient(), ot_Unknown);
            return;
        }
        using Ref = std::array<float, 6>;  // A, B of TL, TR, BL
        Ref r{};
        switch (o) {
        case ot_ATop: r = {0.8f, 0.2f, 0.8f, 0.8f, 0.2f, 0.2f}; break;
        case ot_ABottom: r = {0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.2f}; break;
        case ot_BTop: r = {0.2f, 0.8f, 0.8f, 0.8f, 0.2f, 0.2f}; break;
        default: r = {0.2f, 0.2f, 0.8f, 0.2f, 0.2f, 0.8f}; break;
        }
        for (int i = 0; i < 3; ++i) {
            c.SetA(i, r[static_cast<size_t>(2 * i)]);
            c.SetB(i, r[static_cast<size_t>(2 * i + 1)]);
        }
        c.DoPostLoad();
        ASSERT_EQ(c.GetOrient(), o);
    }
    Record rec_;
};

enum Prev { kNone, kOne, kTwo, kLowerLeft };
enum Level { kShipped, kAtSecond, kAboveSecond };

// The second-touch state machine. The profile along the orientation axis
// gets bumps at 4 and 12 of 16 channels; on top orientations positions grow
// upwards, so 12 is the upper one, on bottom ones 4 is. The other axis has
// one touch at channel 8.
TEST_F(Fusion, TheUpperOfTwoTouchesIsFollowedAndTheLowerRemainderSuppressed)
{
    struct Row {
        const char* what;
        OrientType orient;
        Prev prev;
        Bump p1, p2;
        Level level;
        int state;
        int follow;  // channel whose peak gives the position and magnitude
        bool zeroed;
    };
    const Row rows[] = {
        {"one touch", ot_ATop, kNone, {8, 100}, {}, kShipped, 1, 8, false},
        {"one weak touch", ot_ATop, kNone, {8, 20}, {}, kShipped, 0, 8, false},
        {"two, top: larger position", ot_ATop, kNone, {4, 100}, {12, 60}, kShipped, 3, 12, false},
        {"two, bottom: smaller position", ot_ABottom, kNone, {4, 100}, {12, 60}, kShipped, 3, 4, false},
        {"two on B, top", ot_BTop, kNone, {4, 100}, {12, 60}, kShipped, 3, 12, false},
        {"two on B, bottom", ot_BBottom, kNone, {4, 100}, {12, 60}, kShipped, 3, 4, false},
        {"two, top, stronger above", ot_ATop, kNone, {12, 100}, {4, 60}, kShipped, 3, 12, false},
        {"two, bottom, stronger below", ot_BBottom, kNone, {12, 100}, {4, 60}, kShipped, 3, 4, false},
        {"second below the level", ot_ATop, kNone, {4, 100}, {12, 20}, kShipped, 1, 4, false},
        {"second at the level", ot_ATop, kOne, {4, 100}, {12, 60}, kAtSecond, 3, 12, false},
        {"second just below the level", ot_ATop, kOne, {4, 100}, {12, 60}, kAboveSecond, 1, 4, false},
        {"upper remains, top", ot_ATop, kTwo, {12, 100}, {}, kShipped, 1, 12, false},
        {"lower remains, top", ot_ATop, kTwo, {4, 100}, {}, kShipped, 2, 4, true},
        {"upper remains, bottom", ot_ABottom, kTwo, {4, 100}, {}, kShipped, 1, 4, false},
        {"lower remains, bottom", ot_ABottom, kTwo, {12, 100}, {}, kShipped, 2, 12, true},
        {"upper remains on B, top", ot_BTop, kTwo, {12, 100}, {}, kShipped, 1, 12, false},
        {"lower remains on B, bottom", ot_BBottom, kTwo, {12, 100}, {}, kShipped, 2, 12, true},
        {"suppressed stays suppressed", ot_ATop, kLowerLeft, {12, 100}, {}, kShipped, 2, 12, true},
        {"suppressed until nothing touches", ot_ATop, kLowerLeft, {}, {}, kShipped, 0, -1, false},
        {"suppressed, then two again", ot_ATop, kLowerLeft, {4, 100}, {12, 60}, kShipped, 3, 12, false},
        {"unknown: no suppression", ot_Unknown, kTwo, {4, 100}, {12, 60}, kShipped, 0, 4, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Unmute();
        form_->KX5_AutoThresholdXY.SetPressRatio(0.1f);
        form_->KX5_AutoThresholdXY.SetFixedThreshold(290.0f);
        const bool onX = r.orient == ot_ATop || r.orient == ot_ABottom || r.orient == ot_Unknown;
        TKX5_ProcDualPeak& a = onX ? form_->KX5_ProcDualPeakX : form_->KX5_ProcDualPeakY;
        TKX5_ProcDualPeak& other = onX ? form_->KX5_ProcDualPeakY : form_->KX5_ProcDualPeakX;
        Peaks(other, {8, 90});
        const bool top = r.orient == ot_ATop || r.orient == ot_BTop || r.orient == ot_Unknown;
        Orient(r.orient == ot_Unknown ? ot_ATop : r.orient);
        Peaks(a, {});
        Run();
        ASSERT_EQ(form_->SecondTouchState(), 0) << "nothing touches";
        if (r.prev != kNone) {
            Peaks(a, {8, 100});
            Run();
            ASSERT_EQ(form_->SecondTouchState(), 1);
        }
        if (r.prev == kTwo || r.prev == kLowerLeft) {
            Peaks(a, {4, 100}, {12, 60});
            Run();
            ASSERT_EQ(form_->SecondTouchState(), 3);
        }
        if (r.prev == kLowerLeft) {
            Peaks(a, {top ? 4 : 12, 100});
            Run();
            ASSERT_EQ(form_->SecondTouchState(), 2);
        }
        if (r.orient == ot_Unknown) Orient(ot_Unknown);
        const float midBefore = form_->MidAngle();

        Peaks(a, r.p1, r.p2);
        ASSERT_EQ(a.GetPeakPos1(), r.p1.channel);
        ASSERT_EQ(a.GetPeakPos2(), r.p2.channel);
        if (r.level != kShipped) {
            // The touch level equals the fixed level, set to peak 2's value
            // or to the next float above it.
            form_->KX5_AutoThresholdXY.SetPressRatio(1.0f);
            const float v2 = a.GetPeakValue2();
            form_->KX5_AutoThresholdXY.SetFixedThreshold(r.level == kAtSecond ? v2 : std::nextafter(v2, 1e9f));
        }
        const int before = rec_.count;
        Run();
        ASSERT_EQ(rec_.count, before + 1);
        const float tt = form_->KX5_AutoThresholdXY.GetTouchThreshold();
        if (r.level == kShipped) {
            EXPECT_EQ(tt, 29.0f);
        }
        EXPECT_EQ(rec_.mtt, tt);
        EXPECT_EQ(rec_.mpt, form_->KX5_AutoThresholdXY.GetPressThreshold());
        EXPECT_EQ(form_->SecondTouchState(), r.state);

        const bool followsTwo = r.follow >= 0 && r.follow == a.GetPeakPos2();
        const float angle = followsTwo ? a.GetPeakAngle2() : a.GetPeakAngle1();
        const float value = followsTwo ? a.GetPeakValue2() : a.GetPeakValue1();
        EXPECT_EQ(onX ? rec_.x : rec_.y, angle);
        EXPECT_EQ(onX ? rec_.y : rec_.x, other.GetPeakAngle1()) << "the other axis keeps its peak 1";
        EXPECT_EQ(onX ? rec_.mx : rec_.my, r.zeroed ? 0.0f : value);
        EXPECT_EQ(onX ? rec_.my : rec_.mx, r.zeroed ? 0.0f : other.GetPeakValue1());
        if (r.state == 3) {
            const float sum = a.GetPeakAngle1() + a.GetPeakAngle2();
            EXPECT_EQ(form_->MidAngle(), sum * 0.5f);
        } else {
            EXPECT_EQ(form_->MidAngle(), midBefore);
        }
    }
}

// The levels and the panel's press value take the weaker axis's peak, as
// the position stages do: a touch is as strong as it is on both axes.
TEST_F(Fusion, ThePressValueIsTheWeakerAxissPeak)
{
    Unmute();
    TShareVarBase* pressValue = test::FindVar("Sense", "PressValue");
    ASSERT_NE(pressValue, nullptr);
    for (const bool xWeaker : {true, false}) {
        SCOPED_TRACE(xWeaker ? "X weaker" : "Y weaker");
        Peaks(form_->KX5_ProcDualPeakX, {8, xWeaker ? 60.0f : 100.0f});
        Peaks(form_->KX5_ProcDualPeakY, {8, xWeaker ? 100.0f : 60.0f});
        Run();
        const float weaker =
            std::min(form_->KX5_ProcDualPeakX.GetPeakValue1(), form_->KX5_ProcDualPeakY.GetPeakValue1());
        EXPECT_EQ(pressValue->ValueFloat(), weaker);
        EXPECT_EQ(std::min(rec_.mx, rec_.my), weaker);
    }
}

// After a note the next 100 fusion runs report no touch, the no-data
// notice's own run included; a second note fills the count again.
TEST_F(Fusion, ANoteMutesTheNextHundredRunsAndASecondNoteRefillsTheCount)
{
    auto touch = [this] {
        Peaks(form_->KX5_ProcDualPeakX, {5, 100});
        Peaks(form_->KX5_ProcDualPeakY, {9, 80});
    };
    touch();
    // The first load's open request sent one no-data notice already.
    const int left = form_->MuteCount();
    ASSERT_GT(left, 90);
    for (int i = 0; i < left; ++i) {
        Run();
        ASSERT_EQ(rec_.mx, 0.0f) << "muted from the start, run " << i;
    }
    Run();
    EXPECT_EQ(rec_.mx, 100.0f);
    EXPECT_EQ(rec_.my, 80.0f);

    // The link's no-data notice: a note, then one run with length 0.
    const int notes = form_->NoteCount();
    form_->KX5_CommsAXYRawData(nullptr, 0, nullptr);
    EXPECT_EQ(form_->NoteCount(), notes + 1);
    EXPECT_EQ(form_->MuteCount(), 99);
    touch();
    for (int i = 0; i < 49; ++i) Run();
    EXPECT_EQ(rec_.mx, 0.0f);
    EXPECT_EQ(form_->MuteCount(), 50);
    form_->Note("AutoResetLoss");
    EXPECT_EQ(form_->MuteCount(), 100);
    for (int i = 0; i < 100; ++i) {
        Run();
        ASSERT_EQ(rec_.mx, 0.0f) << i;
        ASSERT_EQ(rec_.my, 0.0f) << i;
    }
    EXPECT_EQ(form_->MuteCount(), 0);
    Run();
    EXPECT_EQ(rec_.mx, 100.0f);
    EXPECT_EQ(form_->MuteCount(), 0);
}

// A touch held for longer than the history is learnt as the resting level;
// once lifted, its channels read below that level, and the convolution
// turns the dip into peaks on either side of it, where nothing touches.
// The convolution raises a channel by up to about twice the depth of the
// dips around it: while any channel of either axis lies further below its
// baseline than half the touch level, the fusion reports no touch; a
// shallower dip is left alone.
TEST_F(Fusion, AProfileFarBelowItsBaselineReportsNoTouch)
{
    Unmute();
    const float tt = form_->KX5_AutoThresholdXY.GetTouchThreshold();
    ASSERT_EQ(tt, 29.0f) << "the shipped touch level";
    constexpr uint8_t kRest = 120;
    constexpr int kDipChannel = 6;
    struct Case {
        int belowX, belowY;  // counts below the learnt level, at the dip channel; Scaler 2
        bool touch;
    } const cases[] = {
        {0, 0, true},     // the touch learnt and still there: nothing below
        {7, 0, true},     // 14 below: less than half the touch level
        {0, 7, true},
        {8, 0, false},    // 16 below
        {0, 8, false},
        {60, 60, false},  // the simulator's finger lifted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "X " << c.belowX << " below, Y " << c.belowY << " below");
        // A fresh baseline that learns a raised channel, then one packet
        // with that channel lowered.
        for (TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY}) h->Input(nullptr, 0, nullptr);
        std::array<uint8_t, kChannels> held{};
        held.fill(kRest);
        held[kDipChannel] = kRest + 60;
        for (int i = 0; i < 40; ++i) {
            form_->KX5_HistoryBX.Input(nullptr, kChannels, held.data());
            form_->KX5_HistoryBY.Input(nullptr, kChannels, held.data());
        }
        ASSERT_GT(form_->KX5_HistoryBX.BaselineEntryCount(), TKX5_HistoryB::kMinEntries);
        std::array<uint8_t, kChannels> x = held;
        std::array<uint8_t, kChannels> y = held;
        x[kDipChannel] = static_cast<uint8_t>(x[kDipChannel] - c.belowX);
        y[kDipChannel] = static_cast<uint8_t>(y[kDipChannel] - c.belowY);
        form_->KX5_HistoryBX.Input(nullptr, kChannels, x.data());
        form_->KX5_HistoryBY.Input(nullptr, kChannels, y.data());
        ASSERT_EQ(form_->KX5_HistoryBX.GetData()[kDipChannel], -2.0f * static_cast<float>(c.belowX));
        ASSERT_EQ(form_->KX5_HistoryBY.GetData()[kDipChannel], -2.0f * static_cast<float>(c.belowY));
        // Peaks beside the dip, as the convolution makes them.
        Peaks(form_->KX5_ProcDualPeakX, {kDipChannel + 3, 80});
        Peaks(form_->KX5_ProcDualPeakY, {kDipChannel - 3, 70});
        Run();
        EXPECT_EQ(rec_.mx, c.touch ? 80.0f : 0.0f);
        EXPECT_EQ(rec_.my, c.touch ? 70.0f : 0.0f);
        EXPECT_EQ(rec_.mtt, tt) << "the levels pass on";
    }
}

// Reset, LogPlay and LogStop run the fusion once with length 0: no touch,
// and the automatic reset clears its quick timer; LogRecord runs nothing.
TEST_F(Fusion, TheResetAndLogCommandsRunTheFusionOnceWithLengthZero)
{
    struct Case {
        const char* counter;
        int runs;
    };
    for (const Case c : {Case{"Reset", 1}, Case{"LogPlay", 1}, Case{"LogStop", 1}, Case{"LogRecord", 0}}) {
        SCOPED_TRACE(c.counter);
        Unmute();
        Peaks(form_->KX5_ProcDualPeakX, {5, 100});
        Peaks(form_->KX5_ProcDualPeakY, {9, 80});
        Run();
        ASSERT_EQ(rec_.mx, 100.0f);
        form_->KX5_AutoResetXY.DoPoll(nullptr);
        ASSERT_EQ(form_->KX5_AutoResetXY.GetQuickTimer(), 1000);
        ASSERT_TRUE(form_->KX5_AutoResetXY.GetAboveX());
        const int before = rec_.count;
        const int mute = form_->MuteCount();

        Panel(c.counter).SetValueInt(1);
        Poll();
        EXPECT_EQ(rec_.count, before + c.runs);
        if (c.runs == 1) {
            EXPECT_EQ(rec_.mx, 0.0f);
            EXPECT_EQ(rec_.my, 0.0f);
            EXPECT_EQ(form_->KX5_AutoResetXY.GetQuickTimer(), 0);
            EXPECT_FALSE(form_->KX5_AutoResetXY.GetAboveX());
        } else {
            EXPECT_EQ(form_->KX5_AutoResetXY.GetQuickTimer(), 1000);
        }
        EXPECT_EQ(form_->MuteCount(), mute) << "no note";
        form_->KX5_LoggerXY.DoClose();
    }
}

// The automatic reset sees 90 % of the touch level and both peak values; a
// packet with data stops its loss timer.
TEST_F(Fusion, TheAutomaticResetIsFedTheLevelAndBothAxes)
{
    Peaks(form_->KX5_ProcDualPeakX, {5, 100});
    Peaks(form_->KX5_ProcDualPeakY, {9, 20});
    form_->KX5_AutoResetXY.DoPoll(nullptr);
    ASSERT_EQ(form_->KX5_AutoResetXY.GetLossTimer(), 1000);
    Run();
    EXPECT_EQ(form_->KX5_AutoResetXY.GetThreshold(), 0.9 * 29.0);
    EXPECT_TRUE(form_->KX5_AutoResetXY.GetAboveX());
    EXPECT_FALSE(form_->KX5_AutoResetXY.GetAboveY());
    EXPECT_EQ(form_->KX5_AutoResetXY.GetLossTimer(), 0);
    EXPECT_EQ(form_->KX5_AutoThresholdXY.GetRate(), 10) << "no link yet: the lowest rate";
}

// ---------------------------------------------------------------- whole chain

using MouseEv = platform::RecordingMouseInput::Event;
constexpr uint32_t kLeftDown = platform::MouseInput::kLeftDown;
constexpr uint32_t kLeftUp = platform::MouseInput::kLeftUp;
constexpr uint32_t kScanMs = 23;

// Scans of the simulated sensor through the link's entry: the whole chain
// moves the system's pointer to where the default calibration puts the
// touch, a firm touch presses the left button and lifting releases it.
class WholeChain : public test::FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Make();
        Start();
        TShareVarBase* enabled = test::FindVar("Output", "Enabled");
        ASSERT_NE(enabled, nullptr);
        enabled->SetValueBool(true);
        Poll();
        ASSERT_TRUE(form_->KX5_OutputXY.GetEnabled1());
        mouse_.Clear();
    }
    void Feed(sim::SensorModel& model, uint32_t fromMs, uint32_t toMs)
    {
        for (uint32_t t = fromMs; t < toMs; t += kScanMs) {
            clock_.Advance(kScanMs);
            const std::vector<uint8_t> scan = model.NextScan(t);
            form_->KX5_CommsAXYRawData(nullptr, static_cast<int>(scan.size()), scan.data());
        }
    }
    int Held() const
    {
        int held = 0;
        for (const MouseEv& e : mouse_.Events()) {
            if (e.flags & kLeftDown) ++held;
            if (e.flags & kLeftUp) --held;
        }
        return held;
    }
    const MouseEv* LastMove() const
    {
        const MouseEv* last = nullptr;
        for (const MouseEv& e : mouse_.Events())
            if (e.flags & platform::MouseInput::kMove) last = &e;
        return last;
    }
};

TEST_F(WholeChain, ASimulatedTouchMovesThePointerAndAFirmOnePresses)
{
    // A touch centred on X channel 4 and Y channel 11 of 16: the peak
    // finders put it at 4/15 and 11/15 of the sensor, and the default
    // calibration maps a sensor fraction s to 4/3 s - 1/6 of the screen.
    sim::SensorDescription d;
    d.seed = 77;
    d.noise = 1.0f;
    d.driftAmplitude = 1.0f;
    const float sx = 4.5f / 16.0f;
    const float sy = 11.5f / 16.0f;
    d.touches = {{sx, sy, 4000, 6000, 6.0f}, {sx, sy, 8000, 10000, 60.0f}};
    sim::SensorModel model(d);

    Feed(model, 0, 4000);
    EXPECT_TRUE(mouse_.Events().empty()) << "nothing while nothing touches";
    Feed(model, 4000, 6000);
    EXPECT_EQ(Held(), 0) << "a light touch does not press";
    Feed(model, 6000, 8000);
    mouse_.Clear();

    Feed(model, 8000, 9000);
    ASSERT_EQ(Held(), 1) << "a firm touch presses";
    const MouseEv* move = LastMove();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->flags & platform::MouseInput::kAbsolute, platform::MouseInput::kAbsolute);
    const double wantX = (4.0 / 3.0 * (4.0 / 15.0) - 1.0 / 6.0) * 65535.0;
    const double wantY = (4.0 / 3.0 * (11.0 / 15.0) - 1.0 / 6.0) * 65535.0;
    EXPECT_NEAR(move->dx, wantX, 0.02 * 65535.0);
    EXPECT_NEAR(move->dy, wantY, 0.02 * 65535.0);
    EXPECT_EQ(form_->KX5_AutoThresholdXY.GetCrudeTouch(), 1) << "one steady touch";

    Feed(model, 9000, 11000);
    EXPECT_EQ(Held(), 0) << "lifting releases";
    EXPECT_EQ(form_->KX5_AutoThresholdXY.GetCrudeTouch(), 0);
}

// Held touches at the simulator's default strength, one second each, after
// the driver has settled: each gives exactly one press and one release. A
// finger centred between two channels reads the same on both, which once lost
// the touch for a scan and turned one touch into a double click.
TEST_F(WholeChain, EachHeldTouchGivesOnePressAndOneRelease)
{
    constexpr uint32_t kPeriodMs = 25;  // the simulator's scan period at 19200 baud
    struct Place {
        float x, y;
    };
    const Place places[] = {{0.5f, 0.5f}, {0.25f, 0.75f}, {0.3f, 0.6f}};
    sim::SensorDescription d;
    d.seed = 1;
    sim::SensorModel model(d);
    uint32_t t = 0;
    auto feed = [&](uint32_t until) {
        for (; t < until; t += kPeriodMs) {
            clock_.Advance(kPeriodMs);
            const std::vector<uint8_t> scan = model.NextScan(t);
            form_->KX5_CommsAXYRawData(nullptr, static_cast<int>(scan.size()), scan.data());
        }
    };
    feed(12000);
    for (const Place& p : places) {
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(testing::Message() << "touch " << i << " at " << p.x << "," << p.y);
            mouse_.Clear();
            model.AddTouch({p.x, p.y, t, t + 1000, 60.0f});
            feed(t + 1500);
            int downs = 0;
            int ups = 0;
            for (const MouseEv& e : mouse_.Events()) {
                if (e.flags & kLeftDown) ++downs;
                if (e.flags & kLeftUp) ++ups;
            }
            EXPECT_EQ(downs, 1);
            EXPECT_EQ(ups, 1);
            feed(t + 500);
        }
    }
}

// With "Activate On Touch." the history spans 10 s of scans, and a finger
// held longer than that is learnt as the resting level, so the touch fades
// out while it is held. When it lifts, its channels read below the learnt
// level until the baseline has learnt the sensor at rest again; the chain's
// peaks then stand beside the finger's place, above the touch level. The
// driver presses nothing and moves nothing for them.
TEST_F(WholeChain, ATouchHeldLongerThanTheHistoryGivesNoPressWhenLifted)
{
    TShareVarBase* pressType = test::FindVar("Output", "PressType");
    ASSERT_NE(pressType, nullptr);
    pressType->SetValueInt(mpt_OnPress);
    Poll();
    Tick();
    ASSERT_EQ(form_->KX5_OutputXY.GetPressType(), mpt_OnPress);
    ASSERT_EQ(form_->KX5_HistoryBX.GetHistoryTime(), 10);
    const float tt = form_->KX5_AutoThresholdXY.GetTouchThreshold();

    // The largest magnitude that the peak finders report after the lift.
    bool lifted = false;
    float liftedPeak = 0.0f;
    TRawEvent fusion = form_->KX5_PacketSplitterXY.OnRaw;
    form_->KX5_PacketSplitterXY.OnRaw = [&, fusion](TObject* s, int n, const uint8_t* d) {
        fusion(s, n, d);
        const float m = std::min(form_->KX5_ProcDualPeakX.GetPeakValue1(), form_->KX5_ProcDualPeakY.GetPeakValue1());
        if (lifted) liftedPeak = std::max(liftedPeak, m);
    };

    constexpr int kChannelX = 5;
    constexpr int kChannelY = 6;
    sim::SensorDescription d;
    d.seed = 1;
    d.touches = {{(kChannelX + 0.5f) / 16.0f, (kChannelY + 0.5f) / 16.0f, 6000, 18000, 60.0f}};
    sim::SensorModel model(d);
    Feed(model, 0, 6000);
    mouse_.Clear();
    Feed(model, 6000, 18000);
    int downs = 0;
    for (const MouseEv& e : mouse_.Events())
        if (e.flags & kLeftDown) ++downs;
    EXPECT_EQ(downs, 1) << "one click as the finger touches";
    EXPECT_EQ(Held(), 0);
    const MouseEv* move = LastMove();
    ASSERT_NE(move, nullptr);
    EXPECT_NEAR(move->dx, (4.0 / 3.0 * (kChannelX / 15.0) - 1.0 / 6.0) * 65535.0, 0.03 * 65535.0);
    EXPECT_NEAR(move->dy, (4.0 / 3.0 * (kChannelY / 15.0) - 1.0 / 6.0) * 65535.0, 0.03 * 65535.0);
    ASSERT_LT(form_->KX5_ProcDualPeakX.GetPeakValue1(), tt) << "the held finger was learnt as the resting level";

    mouse_.Clear();
    lifted = true;
    Feed(model, 18000, 30000);
    EXPECT_GT(liftedPeak, tt) << "the lift shows as peaks in the chain";
    for (const MouseEv& e : mouse_.Events())
        ADD_FAILURE() << "after the lift: flags " << e.flags << " at " << e.dx << "," << e.dy;
    EXPECT_EQ(Held(), 0);
}

// After a finger held longer than the history, a touch that begins a second
// or more after the lift registers as promptly as the same touch on a sensor
// at rest: elsewhere, where the finger lay, and when the user taps again and
// again because nothing seemed to react. The lift itself gives no press and
// no move. Serial sensors with 16 and 32 channels an axis, a USB sensor and a
// noisier one; each session starts from the link's no-data notice and rests
// 8 s first.
TEST_F(WholeChain, ATouchAfterTheLiftOfALongTouchRegistersAsPromptlyAsAtRest)
{
    TShareVarBase* pressType = test::FindVar("Output", "PressType");
    ASSERT_NE(pressType, nullptr);
    pressType->SetValueInt(mpt_OnPress);  // "Activate On Touch.": a 10 s history
    Poll();
    Tick();
    ASSERT_EQ(form_->KX5_HistoryBX.GetHistoryTime(), 10);

    struct Sensor {
        const char* name;
        int channels;  // an axis
        uint32_t periodMs;
        float noise;
    };
    const Sensor sensors[] = {
        {"serial, 16 channels", 16, 25, 1.5f},
        {"serial, 32 channels", 32, 34, 1.5f},
        {"USB", 16, 10, 1.5f},
        {"serial, noisy", 16, 25, 3.0f},
    };
    struct Place {
        float x, y;
    };
    constexpr Place kHeld{5.5f / 16.0f, 6.5f / 16.0f};
    constexpr Place kElsewhere{11.5f / 16.0f, 10.5f / 16.0f};
    struct Tap {
        uint32_t afterLiftMs;
        Place at;
    };
    std::vector<Tap> everyTwoSeconds;
    for (uint32_t k = 0; k < 10; ++k) everyTwoSeconds.push_back({1000 + 2000 * k, kElsewhere});
    struct Case {
        const char* name;
        std::vector<Tap> taps;
    };
    const std::vector<Case> cases = {
        {"1 s after the lift, elsewhere", {{1000, kElsewhere}}},
        {"1 s after the lift, where it lay", {{1000, kHeld}}},
        {"2, 4 and 8 s after the lift", {{2000, kElsewhere}, {4000, kHeld}, {8000, kElsewhere}}},
        {"every 2 s from 1 s after the lift", everyTwoSeconds},
    };
    constexpr uint32_t kTapMs = 300;

    // One session: rest, hold for holdMs (none: a sensor at rest), lift, then
    // the taps. Per tap, the scans from its start to its first press (-1:
    // none) and its presses up to the next tap; and every mouse event between
    // the lift and the first tap.
    struct Session {
        std::vector<int> latency;
        std::vector<int> presses;
        std::string stray;
    };
    auto run = [&](const Sensor& sensor, uint32_t holdMs, const std::vector<Tap>& taps) {
        for (TKX5_HistoryB* h : {&form_->KX5_HistoryBX, &form_->KX5_HistoryBY})
            h->SetRate(static_cast<int>(1000 / sensor.periodMs));
        sim::SensorDescription d;
        d.seed = 3;
        d.xChannels = d.yChannels = sensor.channels;
        d.noise = sensor.noise;
        sim::SensorModel model(d);
        form_->KX5_CommsAXYRawData(nullptr, 0, nullptr);
        uint32_t t = 0;
        // Scans up to `until`; each(scan index, event) for the events they give.
        auto feed = [&](uint32_t until, auto&& each) {
            for (int scan = 0; t < until; t += sensor.periodMs, ++scan) {
                const size_t before = mouse_.Events().size();
                const std::vector<uint8_t> bytes = model.NextScan(t);
                clock_.Advance(sensor.periodMs);
                form_->KX5_CommsAXYRawData(nullptr, static_cast<int>(bytes.size()), bytes.data());
                for (size_t i = before; i < mouse_.Events().size(); ++i) each(scan, mouse_.Events()[i]);
            }
        };
        auto ignore = [](int, const MouseEv&) {};
        feed(8000, ignore);
        model.AddTouch({kHeld.x, kHeld.y, t, t + holdMs, 60.0f});
        feed(t + holdMs, ignore);
        const uint32_t lift = t;
        feed(t + 150, ignore);  // the release of a finger still pressed

        Session s;
        for (size_t k = 0; k < taps.size(); ++k) {
            const uint32_t from = lift + taps[k].afterLiftMs;
            model.AddTouch({taps[k].at.x, taps[k].at.y, from, from + kTapMs, 60.0f});
            feed(from, [&](int, const MouseEv& e) {
                if (k == 0)
                    s.stray += " flags " + std::to_string(e.flags) + " at " + std::to_string(t - lift) + " ms;";
            });
            const uint32_t next = k + 1 < taps.size() ? lift + taps[k + 1].afterLiftMs : from + 1500;
            int latency = -1;
            int presses = 0;
            feed(next, [&](int scan, const MouseEv& e) {
                if (!(e.flags & kLeftDown)) return;
                if (latency < 0) latency = scan;
                ++presses;
            });
            s.latency.push_back(latency);
            s.presses.push_back(presses);
        }
        return s;
    };

    for (const Sensor& sensor : sensors) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << sensor.name << ": " << c.name);
            const Session rested = run(sensor, 0, c.taps);
            for (size_t k = 0; k < c.taps.size(); ++k) {
                ASSERT_GE(rested.latency[k], 0) << "tap " << k << " on the sensor at rest";
                ASSERT_EQ(rested.presses[k], 1) << "tap " << k << " on the sensor at rest";
            }
            for (uint32_t holdMs : {11000u, 20000u, 60000u}) {
                SCOPED_TRACE(testing::Message() << "held " << holdMs << " ms");
                const Session s = run(sensor, holdMs, c.taps);
                EXPECT_EQ(s.stray, "") << "after the lift";
                EXPECT_EQ(s.latency, rested.latency) << "scans from each tap to its press (-1: none)";
                EXPECT_EQ(s.presses, rested.presses) << "presses of each tap";
            }
        }
    }
}

// A touch that begins 0.3 s or more after the lift of a touch of any length
// presses once, and so does a finger put back where it lay 0.1 s or more
// after the lift; the lift itself presses nothing. The link's measured rate,
// which sets the history's length, moves by one every two seconds as the
// link's count of scans does, and rises by four at the lift, which makes the
// history longer just then. Serial sensors with 16 and 32 channels an axis
// and a USB sensor with 32, each at its own rate; the finger on a channel
// and between two; holds of 11, 60 and 120 s with "Activate On Touch." (a
// 10 s history) and of 35 and 60 s with "Drag And Drop" (30 s), a slide to
// and fro along X held for 30 s with "Drag And Drop" that ends on a channel
// of Y, a finger already down
// when the link comes up and lifted 5 s later, and a sensor at rest.
TEST_F(WholeChain, EveryTouchAfterALiftPressesOnceWhateverTheRateTheHoldAndThePlace)
{
    TShareVarBase* pressType = test::FindVar("Output", "PressType");
    ASSERT_NE(pressType, nullptr);

    struct Sensor {
        const char* name;
        int channels;  // an axis
        uint32_t periodMs;
        int rate;  // the link's measured scans a second, give or take one
    };
    const Sensor sensors[] = {
        {"serial, 16 channels", 16, 25, 40},
        {"serial, 32 channels", 32, 34, 29},
        {"USB, 32 channels", 32, 20, 50},
    };
    struct Place {
        const char* name;
        float x, y;  // in channels
    };
    // Where the finger lies, and where a tap elsewhere lands: on no channel
    // that the finger raised.
    const Place places[] = {{"on a channel", 5.5f, 6.5f}, {"between two channels", 6.0f, 5.0f}};
    constexpr float kElsewhere = 11.5f;
    struct Tap {
        uint32_t afterLiftMs;
        bool samePlace;
    };
    const Tap taps[] = {{300, false}, {600, false}, {1000, false}, {2000, false},
                        {100, true},  {200, true},  {300, true}};
    constexpr uint32_t kTapMs = 300;
    struct Hold {
        TMousePressType type;
        uint32_t restMs;  // from the link's start to the touch
        uint32_t ms;      // 0: a sensor at rest
        bool slide = false;  // to and fro along X, 0.1 s at a place, ending where it began
    };
    const Hold holds[] = {{mpt_OnPress, 8000, 0},
                          {mpt_OnPress, 8000, 11000},
                          {mpt_OnPress, 8000, 60000},
                          {mpt_OnPress, 8000, 120000},
                          {mpt_OnPress, 0, 5000},
                          {mpt_SelectMoveRelease, 8000, 35000},
                          {mpt_SelectMoveRelease, 8000, 60000},
                          {mpt_SelectMoveRelease, 8000, 30000, true}};

    for (const Hold& hold : holds) {
        pressType->SetValueInt(hold.type);
        Poll();
        Tick();
        ASSERT_EQ(form_->KX5_HistoryBX.GetHistoryTime(), hold.type == mpt_OnPress ? 10 : 30);
        for (const Sensor& sensor : sensors) {
            for (const Place& place : places) {
                for (const Tap& tap : taps) {
                    if (hold.slide && &place != &places[0]) continue;  // slides end on a channel of Y
                    SCOPED_TRACE(testing::Message() << sensor.name << (hold.slide ? ", slid " : ", held ") << hold.ms << " ms from "
                                                    << hold.restMs << " ms " << place.name
                                                    << " with press type " << hold.type << ", tap "
                                                    << (tap.samePlace ? "where it lay" : "elsewhere") << " at +"
                                                    << tap.afterLiftMs << " ms");
                    sim::SensorDescription d;
                    d.seed = 3;
                    d.xChannels = d.yChannels = sensor.channels;
                    sim::SensorModel model(d);
                    const float n = static_cast<float>(sensor.channels) / 16.0f;  // the places are for 16
                    const float fx = place.x * n / static_cast<float>(sensor.channels);
                    const float fy = place.y * n / static_cast<float>(sensor.channels);
                    const float fe = kElsewhere * n / static_cast<float>(sensor.channels);

                    const uint32_t lift = hold.restMs + hold.ms;
                    // Down by one every other two seconds; four down just
                    // before the lift, so that it rises by four there.
                    auto rateAt = [&](uint32_t t) {
                        if (t + 400 >= lift && t < lift) return sensor.rate - 4;
                        const uint32_t since = t < lift ? t : t - lift;
                        return sensor.rate - static_cast<int>((since / 2000) % 2);
                    };
                    if (hold.slide) {
                        // One axis learns the finger, the other never.
                        constexpr uint32_t kStepMs = 100;
                        const uint32_t steps = hold.ms / kStepMs;
                        for (uint32_t k = 0; k < steps; ++k) {
                            const uint32_t leg = k % 60;  // 6 s a way and back
                            const float along = static_cast<float>(leg < 30 ? leg : 60 - leg) / 30.0f;
                            const uint32_t start = hold.restMs + k * kStepMs;
                            model.AddTouch({fx + along * 0.4f, fy, start, start + kStepMs, 60.0f});
                        }
                    } else if (hold.ms > 0) {
                        model.AddTouch({fx, fy, hold.restMs, lift, 60.0f});
                    }
                    const uint32_t from = lift + tap.afterLiftMs;
                    model.AddTouch({tap.samePlace ? fx : fe, tap.samePlace ? fy : fe, from, from + kTapMs, 60.0f});

                    form_->KX5_CommsAXYRawData(nullptr, 0, nullptr);
                    int rate = 0;
                    int liftPresses = 0;
                    int tapPresses = 0;
                    for (uint32_t t = 0; t < from + kTapMs + 1000; t += sensor.periodMs) {
                        if (rateAt(t) != rate) {
                            rate = rateAt(t);
                            form_->KX5_HistoryBX.SetRate(rate);
                            form_->KX5_HistoryBY.SetRate(rate);
                        }
                        const size_t before = mouse_.Events().size();
                        const std::vector<uint8_t> bytes = model.NextScan(t);
                        clock_.Advance(sensor.periodMs);
                        form_->KX5_CommsAXYRawData(nullptr, static_cast<int>(bytes.size()), bytes.data());
                        for (size_t i = before; i < mouse_.Events().size(); ++i) {
                            if (!(mouse_.Events()[i].flags & kLeftDown)) continue;
                            if (t >= from) {
                                ++tapPresses;
                            } else if (t >= lift) {
                                ++liftPresses;
                            }
                        }
                    }
                    EXPECT_EQ(liftPresses, 0) << "presses between the lift and the tap";
                    EXPECT_EQ(tapPresses, 1) << "presses of the tap";
                }
            }
        }
    }
}

// A log recorded from the live sensor, replayed twice through the driver's
// chain, gives the very same mouse events both times, and the live run's:
// the recording starts with the first scan, and a replay starts from a
// reset chain.
TEST_F(WholeChain, ARecordedLogReplaysToTheSameMouseEventsEachTime)
{
    sim::SensorDescription d;
    d.seed = 5;
    d.touches = {{4.5f / 16.0f, 9.5f / 16.0f, 3000, 4000, 60.0f}, {10.5f / 16.0f, 3.5f / 16.0f, 4600, 5600, 60.0f}};
    sim::SensorModel model(d);
    Panel("LogRecord").SetValueInt(1);
    Poll();
    ASSERT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Record);
    mouse_.Clear();
    Feed(model, 0, 7000);
    const std::vector<MouseEv> live = mouse_.Events();
    Panel("LogStop").SetValueInt(1);
    Poll();

    std::vector<std::vector<MouseEv>> replays;
    for (int run = 0; run < 2; ++run) {
        mouse_.Clear();
        Panel("LogPlay").SetValueInt(1);
        Poll();
        ASSERT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Play);
        for (int ms = 0; ms < 20000 && form_->KX5_LoggerXY.GetMode() == lmt_Play; ++ms) {
            clock_.Advance(1);
            form_->KX5_LoggerXY.DoPoll(nullptr);
        }
        ASSERT_EQ(form_->KX5_LoggerXY.GetMode(), lmt_Idle);
        replays.push_back(mouse_.Events());
    }
    int presses = 0;
    for (const MouseEv& e : replays[0])
        if (e.flags & kLeftDown) ++presses;
    EXPECT_EQ(presses, 2) << "both touches pressed";
    EXPECT_EQ(replays[0], replays[1]);
    EXPECT_EQ(replays[0], live);
}

}  // namespace
}  // namespace tavrel
