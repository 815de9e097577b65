#include "driver/processing/KX5_Damped.h"
#include "driver/processing/KX5_Damping.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using tavrel::TKX5_Damped;
using tavrel::TKX5_Damping;
using tavrel::TKX5_PositionRecord;
using tavrel::TObject;

constexpr float kTT = 1.0f;     // touch level
constexpr float kPT = 5.0f;     // press level
constexpr float kFirm = 10.0f;  // above 1.2 x touch level: feeds the history
constexpr float kLight = 1.1f;  // touched, but never enters the history
constexpr float kNone = 0.5f;   // below the touch level

struct Sink {
    std::vector<TKX5_PositionRecord> out;
    std::vector<TObject*> senders;
    template <class Stage>
    void Attach(Stage& s)
    {
        s.OnOutput = [this](TObject* sender, float x, float y, float mx, float my, float tt, float pt) {
            senders.push_back(sender);
            out.push_back({x, y, mx, my, tt, pt});
        };
    }
};

// The driver form's configuration.
struct DampedFixture : ::testing::Test {
    TKX5_Damped damped;
    Sink sink;
    void SetUp() override
    {
        damped.SetActive(true);
        damped.SetMaxLength(100);
        damped.SetSnapRadius(0.05f);
        sink.Attach(damped);
    }
    // Positions on the diagonal, so both axes take part in every distance.
    void Feed(float v, float m) { damped.Input(v, v, m, m, kTT, kPT); }
};

TEST(Damped, InactivePassesEachRecordInTheSameCall)
{
    TKX5_Damped damped;
    Sink sink;
    sink.Attach(damped);
    damped.Input(0.25f, -0.5f, 3.0f, 4.0f, 1.0f, 2.0f);
    ASSERT_EQ(sink.out.size(), 1u);
    EXPECT_EQ(sink.senders[0], &damped);
    const TKX5_PositionRecord& r = sink.out[0];
    EXPECT_EQ(r.X, 0.25f);
    EXPECT_EQ(r.Y, -0.5f);
    EXPECT_EQ(r.MX, 3.0f);
    EXPECT_EQ(r.MY, 4.0f);
    EXPECT_EQ(r.MTT, 1.0f);
    EXPECT_EQ(r.MPT, 2.0f);
    for (int i = 0; i < TKX5_Damped::kSlots; ++i) EXPECT_FALSE(damped.GetSlot(i).Touched) << i;
}

TEST_F(DampedFixture, SteadyFirmTouchIsDelayedOnePacketAndAveraged)
{
    for (float v : {0.100f, 0.101f, 0.102f, 0.103f}) damped.Input(v, 0.0f, kFirm, kFirm, kTT, kPT);
    ASSERT_EQ(sink.out.size(), 4u);
    // The empty slot first, then the growing mean of the firm samples.
    EXPECT_EQ(sink.out[0].X, 0.0f);
    EXPECT_EQ(sink.out[0].MX, 0.0f);
    EXPECT_EQ(sink.out[0].MY, 0.0f);
    EXPECT_EQ(sink.out[1].X, 0x1.9ba5e4p-4f);
    EXPECT_EQ(sink.out[2].X, 0x1.9db22ep-4f);
    EXPECT_EQ(sink.out[3].X, 0x1.9fbe76p-4f);
    // Magnitudes are the delayed sample's, levels this packet's.
    EXPECT_EQ(sink.out[1].MX, kFirm);
    EXPECT_EQ(sink.out[3].MTT, kTT);
    EXPECT_EQ(sink.out[3].MPT, kPT);
    for (const auto& r : sink.out) EXPECT_EQ(r.Y, 0.0f);
}

// Five firm samples at 0.3 make the history; then S1 and S0 arrive, and the
// output of the last input is S1's, chosen by the snap table.
TEST_F(DampedFixture, SnapTable)
{
    struct Case {
        const char* name;
        float s1, m1, s0, m0;
        float expected;
        bool averaged;
    };
    const Case cases[] = {
        {"untouched, history near: history mean", 0.31f, kNone, 0.9f, kFirm, 0x1.333334p-2f, false},
        {"untouched, no history near: as received", 0.6f, kNone, 0.6f, kFirm, 0.6f, false},
        {"touched then lift, history near: with history", 0.31f, kFirm, 0.9f, kNone, 0x1.34e81ap-2f, true},
        {"touched then lift, no history: as received", 0.6f, kFirm, 0.6f, kNone, 0.6f, false},
        {"moving: near nothing", 0.6f, kFirm, 0.8f, kFirm, 0.6f, false},
        {"outlier: next sample and its history", 0.6f, kFirm, 0.31f, kFirm, 0x1.34e81ap-2f, false},
        {"history near, next far", 0.31f, kFirm, 0.6f, kFirm, 0x1.34e81ap-2f, true},
        {"new place: with next sample only", 0.6f, kFirm, 0.62f, kFirm, 0x1.3851ecp-1f, true},
        {"steady: both and history", 0.31f, kFirm, 0.32f, kFirm, 0x1.3796acp-2f, true},
    };
    for (const Case& c : cases) {
        TKX5_Damped d;
        d.SetActive(true);
        d.SetMaxLength(100);
        d.SetSnapRadius(0.05f);
        Sink s;
        s.Attach(d);
        for (int i = 0; i < 5; ++i) d.Input(0.3f, 0.3f, kFirm, kFirm, kTT, kPT);
        d.Input(c.s1, c.s1, c.m1, c.m1, kTT, kPT);
        d.Input(c.s0, c.s0, c.m0, c.m0, kTT, kPT);
        const TKX5_PositionRecord& r = s.out.back();
        EXPECT_EQ(r.X, c.expected) << c.name << ": " << r.X;
        EXPECT_EQ(r.Y, c.expected) << c.name;
        EXPECT_EQ(r.MX, c.m1) << c.name;
        EXPECT_EQ(d.GetSlot(1).Averaged, c.averaged) << c.name;
    }
}

TEST_F(DampedFixture, LiftOffOutputsTheWeakSampleAtTheHistoryMean)
{
    for (int i = 0; i < 6; ++i) Feed(0.3f, kFirm);
    Feed(0.33f, kNone);  // lift-off: weak, a little off
    Feed(0.0f, 0.0f);
    const TKX5_PositionRecord& r = sink.out.back();
    EXPECT_EQ(r.X, 0x1.333332p-2f);  // the mean of the history: six samples at 0.3
    EXPECT_EQ(r.MX, kNone);
    EXPECT_EQ(r.MY, kNone);
}

TEST_F(DampedFixture, LightTouchesAverageWithTheirNeighbourButNeverEnterTheHistory)
{
    for (int i = 0; i < 10; ++i) Feed(0.5f, kLight);
    for (int i = 2; i < TKX5_Damped::kSlots; ++i) EXPECT_FALSE(damped.GetSlot(i).Touched) << i;
    EXPECT_EQ(sink.out.back().X, 0.5f);
    EXPECT_TRUE(damped.GetSlot(1).Averaged);
}

// A touch is one on both axes: above the touch level on one alone is no
// touch, and firm on one alone never enters the history.
TEST_F(DampedFixture, BothAxesDecideTouchedAndFirm)
{
    struct Case {
        const char* what;
        float mx, my;
        bool touched;
        bool history;
    };
    const Case cases[] = {
        {"firm on both", kFirm, kFirm, true, true},
        {"touched on X only", kFirm, kNone, false, false},
        {"touched on Y only", kNone, kFirm, false, false},
        {"firm on X, light on Y", kFirm, kLight, true, false},
        {"light on X, firm on Y", kLight, kFirm, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKX5_Damped d;
        d.SetActive(true);
        d.SetMaxLength(100);
        d.SetSnapRadius(0.05f);
        for (int i = 0; i < 10; ++i) d.Input(0.5f, 0.5f, c.mx, c.my, kTT, kPT);
        EXPECT_EQ(d.GetSlot(0).Touched, c.touched);
        EXPECT_EQ(d.GetSlot(2).Touched, c.history);
    }
}

TEST_F(DampedFixture, HistoryAcrossAJumpIsNotMixedIn)
{
    for (int i = 0; i < 6; ++i) Feed(0.3f, kFirm);
    Feed(0.7f, kFirm);  // jump
    EXPECT_EQ(sink.out.back().X, 0x1.333332p-2f);  // last sample at the old place, with the old history
    Feed(0.71f, kFirm);
    EXPECT_EQ(sink.out.back().X, 0x1.68f5c2p-1f);  // the first at the new place: with its successor only
}

TEST(Damped, MaxLengthIsClampedAndBoundsTheRun)
{
    TKX5_Damped d;
    d.SetMaxLength(200);
    EXPECT_EQ(d.GetMaxLength(), 128);
    d.SetMaxLength(1);
    EXPECT_EQ(d.GetMaxLength(), 4);

    struct Case {
        int maxLength;
        float expected;
    };
    for (const Case c : {Case{4, 0x1.a7ef9cp-4f}, Case{32, 0x1.a3d70ap-4f}}) {
        TKX5_Damped f;
        f.SetActive(true);
        f.SetSnapRadius(0.05f);
        f.SetMaxLength(c.maxLength);
        Sink s;
        s.Attach(f);
        for (float v : {0.100f, 0.101f, 0.102f, 0.103f, 0.104f, 0.105f}) f.Input(v, v, kFirm, kFirm, kTT, kPT);
        EXPECT_EQ(s.out.back().X, c.expected) << "MaxLength " << c.maxLength;
    }
}

// Run under the sanitizers: the longest history fills every slot.
TEST(Damped, LongestHistoryStaysInsideItsSlots)
{
    TKX5_Damped d;
    d.SetActive(true);
    d.SetMaxLength(128);
    d.SetSnapRadius(0.5f);
    Sink s;
    s.Attach(d);
    for (int i = 0; i < 400; ++i) d.Input(0.25f, -0.25f, kFirm, kFirm, kTT, kPT);
    for (int i = 0; i <= 128; ++i) EXPECT_TRUE(d.GetSlot(i).Touched) << i;
    EXPECT_EQ(s.out.back().X, 0.25f);
    EXPECT_EQ(s.out.back().Y, -0.25f);
}

TEST(Damped, SnapRadiusSetterClamps)
{
    TKX5_Damped d;
    EXPECT_EQ(d.GetSnapRadius(), 0.2f);
    d.SetSnapRadius(0.8f);
    EXPECT_EQ(d.GetSnapRadius(), 0.5f);
    d.SetSnapRadius(0.0f);
    EXPECT_EQ(d.GetSnapRadius(), 0.001f);
    // A radius that is no number would make every distance compare false.
    d.SetSnapRadius(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.GetSnapRadius(), 0.001f);
    d.SetSnapRadius(std::numeric_limits<float>::infinity());
    EXPECT_EQ(d.GetSnapRadius(), 0.5f);
}

TEST(Damped, FitLineAndWeightedAverage)
{
    const float v[] = {1.0f, 3.0f, 5.0f, 7.0f};
    const float w[] = {1.0f, 3.0f, 0.004f, -0.004f};
    float a = -1.0f, b = -1.0f;
    TKX5_Damped::FitLine(v, 4, a, b);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
    TKX5_Damped::FitLine(v + 2, 1, a, b);
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 0.0f);
    TKX5_Damped::FitLine(nullptr, 0, a, b);  // nothing to read
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);

    TKX5_Damped::WeightedAverage(v, w, 2, a, b);
    EXPECT_EQ(a, 2.5f);
    EXPECT_EQ(b, 2.0f);
    TKX5_Damped::WeightedAverage(v + 2, w + 2, 2, a, b);  // weights sum to 0: the first value stays
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 0.004f);
    TKX5_Damped::WeightedAverage(nullptr, nullptr, 0, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

TEST(Damping, InactivePassesThrough)
{
    TKX5_Damping d;
    Sink s;
    s.Attach(d);
    d.Input(0.3f, 0.4f, 1.0f, 2.0f, 3.0f, 4.0f);
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.senders[0], &d);
    EXPECT_EQ(s.out[0].X, 0.3f);
    EXPECT_EQ(s.out[0].Y, 0.4f);
    EXPECT_EQ(s.out[0].MPT, 4.0f);
}

TEST(Damping, LightTouchIsSmoothedFirmTouchFollowed)
{
    TKX5_Damping d;
    d.SetActive(true);
    Sink s;
    s.Attach(d);
    for (int i = 0; i < 3; ++i) d.Input(1.0f, -1.0f, 1.5f, 1.5f, 1.0f, 5.0f);
    ASSERT_EQ(s.out.size(), 3u);
    EXPECT_EQ(s.out[0].X, 0.5f);
    EXPECT_EQ(s.out[1].X, 0.75f);
    EXPECT_EQ(s.out[2].X, 0.875f);
    EXPECT_EQ(s.out[2].Y, -0.875f);
    // Both above twice the touch level: followed, to the rounding of the step.
    d.Input(0.2f, 0.1f, 2.5f, 2.5f, 1.0f, 5.0f);
    EXPECT_EQ(s.out.back().X, 0x1.999998p-3f);
    EXPECT_EQ(s.out.back().Y, 0x1.9999ap-4f);
    d.Input(1.0f, 0.1f, 2.5f, 1.5f, 1.0f, 5.0f);  // one axis light: smoothed
    EXPECT_EQ(s.out.back().X, 0x1.333334p-1f);
}

TEST(Damping, SetterClamps)
{
    TKX5_Damping d;
    EXPECT_EQ(d.GetDamping(), 0.5f);
    d.SetDamping(0.05f);
    EXPECT_EQ(d.GetDamping(), 0.1f);
    d.SetDamping(3.0f);
    EXPECT_EQ(d.GetDamping(), 1.0f);
    d.SetDamping(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.GetDamping(), 0.1f);
}

}  // namespace
