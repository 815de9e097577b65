// The touch and press levels and the crude-touch detector.

#include "driver/processing/KX5_AutoThreshold.h"
#include "driver/processing/Saturating.h"
#include "platform/fake/ManualTickClock.h"
#include "shared/ShareManBase.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using test::FindVar;
using test::HandPolledSharing;

// The floor is a twentieth of the fixed threshold, so this value holds only with the 290 that
// FormValues sets; with a fixed threshold of 10 the floor is 0.5. Hexadecimal floats name exact
// binary values, which is why the levels can be compared with EXPECT_EQ and no tolerance.
constexpr float kFloor = 0x1.dp+3f;  // 0.05 x 290 = 14.5

// The values the driver form gives the component.
void FormValues(TKX5_AutoThreshold& t)
{
    // While Fixed is set, the tracked level is the fixed threshold whatever the packets bring;
    // tests of the tracking switch it off after this call.
    t.SetFixed(true);
    t.SetFixedThreshold(290.0f);
    t.SetMinThreshold(5.0f);
    t.SetMaxThreshold(500.0f);
    // The share of the gap to a weaker packet that the level closes: at 0.001 a packet of 0 takes
    // 180.5 down to about 180.32. A rise closes 90 % of the gap whatever this value is.
    t.SetTrackingTimeConstant(0.001f);
}

TEST(AutoThresholdLevels, TableOfTrackedLevelsIsExact)
{
    struct Case {
        const char* name;
        bool fixed;
        float maxThreshold;
        float trackingTimeConstant;
        bool advanced;
        float touchRatio;
        float pressRatio;
        std::vector<float> magnitudes;
        float tracked, threshold, touch, press;
    };
    // Without Advanced both levels come from PressRatio, 0.1 x 290 = 29, and TouchRatio has no
    // effect. "advanced, tracked" runs 5 -> 108.5 on 120, down 1 % of the gap to 108.215 on 80,
    // then up to 280.82 on 300. Touch is 0.3 of that, 84.25; press would be 0.25 of it, 70.2, and
    // is raised to the touch level.
    const Case cases[] = {
        // Shipped: both levels are 29 whatever the magnitude.
        {"shipped", true, 500, 0.001f, false, 0.2f, 0.1f, {50}, 0x1.22p+8f, 0x1.22p+8f, 0x1.dp+4f, 0x1.dp+4f},
        {"shipped, strong touch", true, 500, 0.001f, false, 0.2f, 0.1f, {900, 3}, 0x1.22p+8f, 0x1.22p+8f, 0x1.dp+4f,
         0x1.dp+4f},
        // One packet above the seed 5 moves the level 90 % of the way up; the
        // levels (9.05) are raised to the floor.
        {"rise", false, 500, 0.001f, false, 0.2f, 0.1f, {100}, 0x1.6ap+6f, 0x1.6ap+6f, kFloor, kFloor},
        {"rise then fall", false, 500, 0.001f, false, 0.2f, 0.1f, {200, 0, 0, 0}, 0x1.67eb08p+7f, 0x1.67eb08p+7f,
         0x1.1fef3ap+4f, 0x1.1fef3ap+4f},
        {"capped", false, 500, 0.001f, false, 0.2f, 0.1f, {1000}, 0x1.f4p+8f, 0x1.f4p+8f, 0x1.9p+5f, 0x1.9p+5f},
        {"constructor cap 100", false, 100, 0.01f, false, 0.2f, 0.1f, {250, 40}, 0x1.8d999ap+6f, 0x1.8d999ap+6f, kFloor,
         kFloor},
        // Advanced: the touch level from TouchRatio, the press level never below it.
        {"advanced, touch ratio wins", true, 500, 0.001f, true, 0.5f, 0.1f, {50}, 0x1.22p+8f, 0x1.22p+8f, 0x1.22p+7f,
         0x1.22p+7f},
        {"advanced, low touch ratio", true, 500, 0.001f, true, 0.05f, 0.3f, {50}, 0x1.22p+8f, 0x1.22p+8f, kFloor,
         0x1.5cp+6f},
        {"advanced, tracked", false, 500, 0.01f, true, 0.3f, 0.25f, {120, 80, 300}, 0x1.18d24ep+8f, 0x1.18d24ep+8f,
         0x1.50fc5ep+6f, 0x1.50fc5ep+6f},
        {"press ratio 0", true, 500, 0.001f, false, 0.2f, 0.0f, {50}, 0x1.22p+8f, 0x1.22p+8f, kFloor, kFloor},
    };
    platform::ManualTickClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh component per case, so that tracking starts from the seed 5 again. The setters
        // below override FormValues, but the fixed threshold stays 290, on which kFloor rests.
        TKX5_AutoThreshold t(clock);
        FormValues(t);
        t.SetFixed(c.fixed);
        t.SetMaxThreshold(c.maxThreshold);
        t.SetTrackingTimeConstant(c.trackingTimeConstant);
        t.SetAdvanced(c.advanced);
        t.SetTouchRatio(c.touchRatio);
        t.SetPressRatio(c.pressRatio);
        for (float m : c.magnitudes) t.Input(nullptr, 0.0f, 0.0f, m);
        EXPECT_EQ(t.GetTrackedLevel(), c.tracked);
        EXPECT_EQ(t.GetThreshold(), c.threshold);
        EXPECT_EQ(t.GetTouchThreshold(), c.touch);
        EXPECT_EQ(t.GetPressThreshold(), c.press);
    }
}

TEST(AutoThresholdLevels, DecaysToTheFloorAndNoFurther)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    FormValues(t);
    t.SetFixed(false);
    t.SetTrackingTimeConstant(0.1f);
    t.Input(nullptr, 0.0f, 0.0f, 100.0f);
    ASSERT_EQ(t.GetThreshold(), 0x1.6ap+6f);  // 90.5
    struct Step {
        int packet;
        float tracked;
        float threshold;
    };
    // Packet numbers count the zero packets after the rise to 90.5. After n of them the tracked
    // level is 90.5 x 0.9^n: about 15.1 at 17, still above the floor 14.5, and 13.6 at 18, where
    // the threshold stops following it.
    const Step steps[] = {
        {5, 0x1.ab83c8p+5f, 0x1.ab83c8p+5f},  {10, 0x1.f8e2eep+4f, 0x1.f8e2eep+4f},
        {15, 0x1.2a216p+4f, 0x1.2a216p+4f},   {18, 0x1.b2ac9p+3f, kFloor},  // the first below the floor
        {40, 0x1.56719p+0f, kFloor},
    };
    int packet = 0;
    float previous = t.GetTrackedLevel();
    for (const Step& s : steps) {
        while (packet < s.packet) {
            t.Input(nullptr, 0.0f, 0.0f, 0.0f);
            ++packet;
            // Falls by the factor 0.9 per packet, the floor never crossed.
            EXPECT_LT(t.GetTrackedLevel(), previous);
            EXPECT_GE(t.GetThreshold(), kFloor);
            // The touch level sits on the floor from the start, since a tenth of 90.5 is only
            // 9.05; the threshold gets there at packet 18.
            EXPECT_GE(t.GetTouchThreshold(), kFloor);
            previous = t.GetTrackedLevel();
        }
        EXPECT_EQ(t.GetTrackedLevel(), s.tracked) << s.packet;
        EXPECT_EQ(t.GetThreshold(), s.threshold) << s.packet;
    }
}

TEST(AutoThresholdLevels, MinThresholdOnlySeedsAndResetReseeds)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    FormValues(t);
    t.SetFixed(false);
    // Changing the minimum leaves the level already being tracked alone: the next packet of 0
    // takes the old seed from 5 to 4.995. Only the Reset below starts again from 40, and its
    // packet of 40 has no gap to close.
    t.SetMinThreshold(40.0f);
    t.Input(nullptr, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(t.GetTrackedLevel(), 0x1.3fae14p+2f);  // the old seed 5 falling: no lower bound at 40
    t.Reset(nullptr);
    EXPECT_EQ(t.GetTrackedLevel(), 40.0f);  // seeded, then the packet M = 40 leaves it there
    EXPECT_EQ(t.GetThreshold(), 40.0f);
}

// ---------------------------------------------------------------- variables

struct VarSpec {
    const char* name;
    const char* type;
    // Six of the variables are expected to be saveable: the four threshold and ratio settings,
    // Advanced and ChangeTimeMilliSecs. Measured values, states and triggers are not.
    bool saveable;
};

TEST(AutoThresholdVariables, RegisteredInOrderWithTheirInitialValues)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    const std::vector<VarSpec> expected = {
        {"FixedThreshold", "Flo", true}, {"MinThreshold", "Flo", true}, {"TouchRatio", "Flo", true},
        {"PressRatio", "Flo", true},     {"TrackThresh", "Flo", false}, {"TouchThresh", "Flo", false},
        {"PressThresh", "Flo", false},   {"PressValue", "Flo", false},  {"A", "Flo", false},
        {"B", "Flo", false},             {"Advanced", "Boo", true},     {"State", "Int", false},
        {"Start", "Boo", false},         {"Cancel", "Boo", false},      {"Busy", "Boo", false},
        {"CountRatio0", "Flo", false},   {"CountRatio1", "Flo", false}, {"CountRatio2", "Flo", false},
        {"ChangeStart", "Boo", false},   {"ChangeStop", "Boo", false},  {"ChangeCancel", "Boo", false},
        {"ChangeBusy", "Boo", false},    {"ChangeTimeMilliSecs", "Int", true}, {"ChangeTimer", "Int", false},
    };
    // Read after t is constructed, because its construction is what puts the variables here. The
    // comparison goes by index, so a variable that is added, removed or moved in the component
    // needs the same change in the table above.
    const auto& reg = TShareManBase::Existing()->Registry();
    // Stops the test on a different count, so that expected[i] below cannot run past its end.
    ASSERT_EQ(reg.size(), expected.size());
    for (size_t i = 0; i < reg.size(); ++i) {
        EXPECT_EQ(reg[i]->SecName(), "Sense") << i;
        EXPECT_EQ(reg[i]->VarName(), expected[i].name) << i;
        EXPECT_EQ(reg[i]->GetVarType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(reg[i]->VarCount(), 1) << expected[i].name;
        EXPECT_EQ(reg[i]->Saveable(), expected[i].saveable) << expected[i].name;
    }
    EXPECT_EQ(FindVar("Sense", "FixedThreshold")->ValueFloat(), 290.0f);
    EXPECT_EQ(FindVar("Sense", "MinThreshold")->ValueFloat(), 5.0f);
    EXPECT_EQ(FindVar("Sense", "TouchRatio")->ValueFloat(), 0.2f);
    EXPECT_EQ(FindVar("Sense", "PressRatio")->ValueFloat(), 0.1f);
    EXPECT_EQ(FindVar("Sense", "State")->ValueInt(), ats_Idle);
    EXPECT_EQ(FindVar("Sense", "ChangeTimeMilliSecs")->ValueInt(), 20000);
    // Nothing is pending on a trigger: the first poll must not fire one.
    for (const char* trigger : {"Start", "Cancel", "ChangeStart", "ChangeStop", "ChangeCancel"})
        EXPECT_FALSE(FindVar("Sense", trigger)->GetPendingWrite()) << trigger;
    EXPECT_EQ(t.GetRate(), 10);
    EXPECT_EQ(t.GetTouchLimit(), 100);
    EXPECT_FALSE(t.GetBusy());
}

TEST(AutoThresholdVariables, FirstPollFiresNoProcedure)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    int events = 0;
    t.OnUpdate = [&](TObject*) { ++events; };
    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());
    EXPECT_EQ(events, 0);
    EXPECT_EQ(t.GetState(), ats_Idle);
    EXPECT_FALSE(FindVar("Sense", "ChangeBusy")->ValueBool());
}

TEST(AutoThresholdVariables, PublishesTheBatchSilentlyAndSignalsPressValueLast)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    FormValues(t);
    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());
    sharing.Poll();
    // Forgets the signals sent so far, so that the counts below belong to the single Input that
    // follows.
    sharing.Clear();

    t.Input(nullptr, 0.25f, -0.5f, 33.0f);
    sharing.Poll();
    EXPECT_EQ(FindVar("Sense", "TrackThresh")->ValueFloat(), 290.0f);  // Fixed shows FixedThreshold
    EXPECT_EQ(FindVar("Sense", "TouchThresh")->ValueFloat(), 29.0f);
    EXPECT_EQ(FindVar("Sense", "PressThresh")->ValueFloat(), 29.0f);
    EXPECT_EQ(FindVar("Sense", "A")->ValueFloat(), 0.25f);
    EXPECT_EQ(FindVar("Sense", "B")->ValueFloat(), -0.5f);
    EXPECT_EQ(FindVar("Sense", "PressValue")->ValueFloat(), 33.0f);
    EXPECT_EQ(sharing.Signals(FindVar("Sense", "PressValue")), 1);
    // These five take new values without a signal of their own, so a listener learns of the whole
    // packet through PressValue alone, once per packet instead of six times.
    for (const char* silent : {"TrackThresh", "TouchThresh", "PressThresh", "A", "B"})
        EXPECT_EQ(sharing.Signals(FindVar("Sense", silent)), 0) << silent;
}

TEST(AutoThresholdVariables, HandlersClampTheFieldAndLeaveTheVariable)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    FormValues(t);
    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());

    TShareVarBase* fixed = FindVar("Sense", "FixedThreshold");
    fixed->SetValueFloat(5.0f);  // the panel's slider can go below 10
    FindVar("Sense", "MinThreshold")->SetValueFloat(250.0f);
    FindVar("Sense", "TouchRatio")->SetValueFloat(-0.5f);
    FindVar("Sense", "PressRatio")->SetValueFloat(0.4f);
    FindVar("Sense", "Advanced")->SetValueBool(true);
    // The poll hands the written values to the component's handlers, and until then its fields
    // keep their old values. The handlers clamp only the field: 5 becomes 10 in GetFixedThreshold,
    // 250 becomes 100 in GetMinThreshold, while the variable goes on showing what was written.
    sharing.Poll();
    EXPECT_EQ(t.GetFixedThreshold(), 10.0f);
    EXPECT_EQ(fixed->ValueFloat(), 5.0f);
    EXPECT_EQ(t.GetMinThreshold(), 100.0f);
    EXPECT_EQ(t.GetTouchRatio(), 0.0f);
    EXPECT_EQ(t.GetPressRatio(), 0.4f);
    EXPECT_TRUE(t.GetAdvanced());
    sharing.Poll();
    EXPECT_EQ(fixed->ValueFloat(), 5.0f);  // never written back

    // The setters store the clamped value in both, with a signal.
    sharing.Clear();
    t.SetFixedThreshold(2000.0f);
    sharing.Poll();
    EXPECT_EQ(t.GetFixedThreshold(), 1000.0f);
    EXPECT_EQ(fixed->ValueFloat(), 1000.0f);
    EXPECT_EQ(sharing.Signals(fixed), 1);
}

// A value that is no finite number never becomes a level: the setters and
// the handlers take the low end of the range.
TEST(AutoThresholdVariables, NonFiniteValuesBecomeTheLowEnd)
{
    // NaN compares false with every number, so a clamp made of plain comparisons would let it
    // through. Infinity must not count as a very large value either: both signs go to the low end,
    // where a finite 2000 goes to the upper limit of 1000.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    FormValues(t);
    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());

    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        FindVar("Sense", "FixedThreshold")->SetValueFloat(bad);
        FindVar("Sense", "MinThreshold")->SetValueFloat(bad);
        FindVar("Sense", "TouchRatio")->SetValueFloat(bad);
        FindVar("Sense", "PressRatio")->SetValueFloat(bad);
        sharing.Poll();
        EXPECT_EQ(t.GetFixedThreshold(), 10.0f);
        EXPECT_EQ(t.GetMinThreshold(), 1.0f);
        EXPECT_EQ(t.GetTouchRatio(), 0.0f);
        EXPECT_EQ(t.GetPressRatio(), 0.0f);
        // With the fixed threshold at 10 and both ratios at 0, the levels rest on the floor alone:
        // 0.05 x 10 = 0.5.
        t.Input(nullptr, 0.0f, 0.0f, 50.0f);
        EXPECT_EQ(t.GetThreshold(), 10.0f);
        EXPECT_EQ(t.GetTouchThreshold(), 0.5f);
        EXPECT_EQ(t.GetPressThreshold(), 0.5f);

        // Back to a good value first, so that the setter's fall to 10 is seen as a change. Unlike
        // the handlers, the setter stores the clamped value in the shared variable too.
        t.SetFixedThreshold(290.0f);
        t.SetFixedThreshold(bad);
        t.SetMinThreshold(bad);
        t.SetMaxThreshold(bad);
        t.SetTrackingTimeConstant(bad);
        t.SetTouchRatio(bad);
        t.SetPressRatio(bad);
        EXPECT_EQ(t.GetFixedThreshold(), 10.0f);
        EXPECT_EQ(FindVar("Sense", "FixedThreshold")->ValueFloat(), 10.0f);
        EXPECT_EQ(t.GetMinThreshold(), 1.0f);
        EXPECT_EQ(t.GetMaxThreshold(), 10.0f);
        EXPECT_EQ(t.GetTrackingTimeConstant(), 0.00001f);
        EXPECT_EQ(t.GetTouchRatio(), 0.0f);
        EXPECT_EQ(t.GetPressRatio(), 0.0f);
        // Puts the thresholds and the time constant back, so that the next bad value meets
        // ordinary ones; the poll delivers these writes before the next round starts.
        FormValues(t);
        sharing.Poll();
    }
}

TEST(AutoThresholdLevels, RateIsClampedAndSetsThePhaseLimits)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    // Pairs of the rate set and the rate kept, within 10 to 1000. The three phase limits are ten
    // times the kept rate, not the one asked for: 5000 gives 10000, not 50000.
    const int cases[][2] = {{0, 10}, {-5, 10}, {44, 44}, {1000, 1000}, {5000, 1000}};
    for (const auto& c : cases) {
        t.SetRate(c[0]);
        EXPECT_EQ(t.GetRate(), c[1]) << c[0];
        EXPECT_EQ(t.GetTouchLimit(), 10 * c[1]);
        EXPECT_EQ(t.GetReleaseLimit(), 10 * c[1]);
        EXPECT_EQ(t.GetRejectLimit(), 10 * c[1]);
    }
}

// ---------------------------------------------------------------- crude touch

TEST(CrudeTouch, PeakSearchTiesAndEdges)
{
    struct Case {
        const char* name;
        std::vector<float> d;
        // Indices into d, not values. On equal values the later index wins, for the minimum as
        // well: the two zeros of "interior peak" give 5. Second and Third are the next strongest
        // wherever they lie, except that a maximum at either end makes Third the same as Second.
        int max, second, third, min;
    };
    const Case cases[] = {
        {"interior peak", {0, 1, 5, 9, 4, 0}, 3, 2, 4, 5},
        {"all equal: the later index wins", {2, 2, 2, 2}, 3, 2, 2, 3},
        {"tie for the maximum", {0, 7, 3, 7, 0}, 3, 1, 2, 4},
        {"tie for second", {0, 4, 9, 4, 1}, 2, 3, 1, 0},
        {"peak at the first index: third is second", {9, 1, 8, 3}, 0, 2, 2, 1},
        {"peak at the last index: third is second", {1, 3, 2, 8}, 3, 1, 1, 0},
        {"three values", {1, 5, 3}, 1, 2, 0, 0},
        {"two values", {1, 5}, 0, 0, 0, 0},
        {"none", {}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Fewer than three values give four zeros, so a result of 0 does not prove that a channel
        // 0 exists. The data pointer of an empty vector may be null, and the count 0 must keep it
        // from being read.
        const auto p = TKX5_AutoThreshold::FindPeaks(c.d.data(), static_cast<int>(c.d.size()));
        EXPECT_EQ(p.Max, c.max) << c.name;
        EXPECT_EQ(p.Second, c.second) << c.name;
        EXPECT_EQ(p.Third, c.third) << c.name;
        EXPECT_EQ(p.Min, c.min) << c.name;
    }
}

// A 16-channel profile with a compact bump: the two strongest channels at
// peak and peak + 1.
std::array<float, 16> Bump(int peak, float height = 10.0f)
{
    // Bump(7) puts 10 on channel 7, 8 on channel 8 and 3 on channel 6, so the second and third
    // strongest channels both touch the maximum. The bounds checks drop the neighbour that would
    // fall outside: Bump(0) has no third channel and Bump(15) no second.
    std::array<float, 16> d{};
    d[static_cast<size_t>(peak)] = height;
    if (peak + 1 < 16) d[static_cast<size_t>(peak + 1)] = height * 0.8f;
    if (peak - 1 >= 0) d[static_cast<size_t>(peak - 1)] = height * 0.3f;
    return d;
}

TEST(CrudeTouch, OnAtTheFourthPassingPacketOffAtTheFirstFailing)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    const std::array<float, 16> flat{};
    const std::array<float, 16> bump = Bump(7);
    // Flat profiles: the later index wins everywhere, so the previous
    // maximum is 15 and the first packet of the bump fails the jump test.
    std::string crude;
    std::string notCrude;
    // Appends one digit per packet to each string, so that a position in the expected text is a
    // packet number.
    const auto feed = [&](const std::array<float, 16>& x, const std::array<float, 16>& y) {
        t.CrudeInput(nullptr, 16, x.data(), 16, y.data());
        crude += static_cast<char>('0' + t.GetCrudeTouch());
        notCrude += static_cast<char>('0' + t.GetNotCrudeTouch());
    };
    for (int i = 0; i < 5; ++i) feed(flat, flat);
    for (int i = 0; i < 6; ++i) feed(bump, bump);
    // One failing axis is enough to fail the packet, even though X still carries the bump.
    feed(bump, flat);  // the Y axis loses its contrast
    for (int i = 0; i < 4; ++i) feed(flat, flat);
    // Packets: 5 flat, 6 bump (the first fails the jump test), one half
    // flat, 4 flat.
    EXPECT_EQ(crude, "00000" "000011" "0" "0000");
    EXPECT_EQ(notCrude, "00011" "100000" "0" "0011");
}

TEST(CrudeTouch, EachConditionFailsThePacket)
{
    struct Case {
        const char* name;
        std::array<float, 16> x;
        std::array<float, 16> y;
        bool ok;
        // Given only where X starts at the edge. Without it, moving from the steady maximum at 7
        // to 0 would fail the jump test and hide the condition that the case is about.
        std::array<float, 16> before = Bump(7);  // the steady touch that precedes it
    };
    // Channel 7 keeps the maximum 10 and channel 5 gets 9. Second is then two channels away and
    // Third, channel 6, is adjacent, so only the distance of the second can fail the packet.
    std::array<float, 16> spread = Bump(7);
    spread[8] = 0.0f;
    spread[5] = 9.0f;  // second strongest two channels from the maximum
    // Second stays next to the maximum at channel 8, and 5 on channel 11 becomes Third, so only
    // the third's distance is at fault.
    std::array<float, 16> wideThird = Bump(7);
    wideThird[6] = 0.0f;
    wideThird[11] = 5.0f;  // third four channels away
    std::array<float, 16> edge{};
    edge[0] = 10.0f;
    edge[4] = 8.0f;  // maximum at 0, second at 4: not adjacent, but no jump from 1
    // Peak 1 less minimum 0 is 1, and the contrast must be above 1; an ordinary bump has 10.
    std::array<float, 16> faint = Bump(7, 1.0f);  // contrast exactly 1
    const Case cases[] = {
        {"steady bump", Bump(7), Bump(7), true},
        {"second too far on X", spread, Bump(7), false},
        {"second too far on Y", Bump(7), spread, false},
        {"third too far", wideThird, Bump(7), false},
        {"maximum at the edge", Bump(0), Bump(7), true, Bump(0)},
        {"maximum at the edge, second not adjacent", edge, Bump(7), false, Bump(0)},
        {"contrast not above 1", Bump(7), faint, false},
        {"jump of two channels", Bump(9), Bump(7), false},
        {"jump of one channel", Bump(8), Bump(6), true},
    };
    for (const Case& c : cases) {
        platform::ManualTickClock clock;
        TKX5_AutoThreshold t(clock);
        // Five packets rather than four, because the first may fail the jump test against whatever
        // maximum the new component starts with; four passing ones still remain to turn the flag
        // on. The temporary Bump(7) lives until the call returns, so its pointer is good for the
        // call.
        for (int i = 0; i < 5; ++i) t.CrudeInput(nullptr, 16, c.before.data(), 16, Bump(7).data());
        ASSERT_EQ(t.GetCrudeTouch(), 1);
        t.CrudeInput(nullptr, 16, c.x.data(), 16, c.y.data());
        // Both are checked because a failing packet has two effects at once: it sets the passing
        // run back to 0 and turns the flag off without any delay.
        EXPECT_EQ(t.GetOkRun() > 0, c.ok) << c.name;
        EXPECT_EQ(t.GetCrudeTouch(), c.ok ? 1 : 0) << c.name;
    }
}

TEST(CrudeTouch, ShortAxisOrNoDataIsNeverOk)
{
    platform::ManualTickClock clock;
    TKX5_AutoThreshold t(clock);
    const std::array<float, 16> bump = Bump(1);
    // Only two channels of X are offered, too few for a peak search, so the packet fails although
    // the Y profile has a proper bump. It counts as a failure instead of being skipped, and so
    // does the later packet with no channels and null pointers.
    for (int i = 0; i < 6; ++i) t.CrudeInput(nullptr, 2, bump.data(), 16, bump.data());
    EXPECT_EQ(t.GetOkRun(), 0);
    EXPECT_EQ(t.GetNotOkRun(), 6);
    t.CrudeInput(nullptr, 0, nullptr, 0, nullptr);  // a no-data notice
    EXPECT_EQ(t.GetNotOkRun(), 7);
    EXPECT_EQ(t.GetNotCrudeTouch(), 1);
}

// The run counters grow by one for every packet while nothing is touched (at
// 1000 packets a second they would pass 2^31 in under 25 days): they stop at
// the largest value instead of wrapping negative, which would also clear the
// flag. Reaching that many packets in a test is out of reach, so the counting
// step itself is checked at its ends.
TEST(CrudeTouch, RunCountersSaturate)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Each row is a value, the step and the expected sum. kMax - 5 plus 1000 would pass the
    // largest value by 995 and must end exactly on it; the last row shows that a sum within range,
    // 5 - 7 = -2, is left alone. The plain 32-bit addition would be undefined on overflow, so the
    // limit has to be applied without it.
    const int32_t cases[][3] = {
        {0, 1, 1}, {kMax - 1, 1, kMax}, {kMax, 1, kMax}, {kMax - 5, 1000, kMax}, {kMin, -1, kMin}, {5, -7, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(processing::AddSaturated(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

}  // namespace
}  // namespace tavrel
