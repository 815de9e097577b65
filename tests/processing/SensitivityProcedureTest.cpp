// The automatic sensitivity procedure and the timed change, driven as the
// panel and the packet path drive them: through the trigger variables and one
// SetRate, CrudeInput, Input per packet.

#include "driver/processing/KX5_AutoThreshold.h"
#include "platform/IniFile.h"
#include "platform/fake/ManualTickClock.h"
#include "shared/ShareManBase.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tavrel {
namespace {

using test::FindVar;
using test::HandPolledSharing;

constexpr float kComputedRatio = 0x1.8ed23p-3f;  // 74 / 380

struct Settings {
    float fixedThreshold;
    float touchRatio;
    float pressRatio;
    float minThreshold;
    bool advanced;
};

class SenseProcedure : public ::testing::Test {
protected:
    platform::ManualTickClock clock{1000};
    TKX5_AutoThreshold t{clock};
    HandPolledSharing sharing;
    std::string log;  // S start, C complete, X cancel, a digit per published state
    int rate = 100;

    void SetUp() override
    {
        t.SetFixed(true);
        t.SetFixedThreshold(290.0f);
        t.SetMinThreshold(5.0f);
        t.SetMaxThreshold(500.0f);
        t.SetTrackingTimeConstant(0.001f);
        t.OnStart = [this](TObject*) { log += 'S'; };
        t.OnComplete = [this](TObject*) { log += 'C'; };
        t.OnCancel = [this](TObject*) { log += 'X'; };
        t.OnUpdate = [this](TObject*) { log += std::to_string(Var("State")->ValueInt()); };
        ASSERT_TRUE(sharing.Activate());
    }

    static TShareVarBase* Var(const char* name) { return FindVar("Sense", name); }

    void Trigger(const char* name)
    {
        Var(name)->SetValueBool(true);
        sharing.Poll();
    }

    // One packet of the fusion; a touched packet carries a steady compact
    // peak on both axes, an untouched one flat profiles.
    void Packet(bool touched, float x, float y, float m)
    {
        std::array<float, 16> d{};
        if (touched) {
            d[6] = 3.0f;
            d[7] = 10.0f;
            d[8] = 8.0f;
        }
        t.SetRate(rate);
        t.CrudeInput(nullptr, 16, d.data(), 16, d.data());
        t.Input(nullptr, x, y, m);
    }
    void Packets(int n, bool touched, float m, float x = 0.1f, float y = -0.2f)
    {
        for (int i = 0; i < n; ++i) Packet(touched, x, y, m);
    }

    Settings Fields() const
    {
        return {t.GetFixedThreshold(), t.GetTouchRatio(), t.GetPressRatio(), t.GetMinThreshold(), t.GetAdvanced()};
    }
    static Settings Variables()
    {
        return {Var("FixedThreshold")->ValueFloat(), Var("TouchRatio")->ValueFloat(), Var("PressRatio")->ValueFloat(),
                Var("MinThreshold")->ValueFloat(), Var("Advanced")->ValueBool()};
    }
    static void ExpectSettings(const Settings& actual, const Settings& expected, const char* what)
    {
        EXPECT_EQ(actual.fixedThreshold, expected.fixedThreshold) << what;
        EXPECT_EQ(actual.touchRatio, expected.touchRatio) << what;
        EXPECT_EQ(actual.pressRatio, expected.pressRatio) << what;
        EXPECT_EQ(actual.minThreshold, expected.minThreshold) << what;
        EXPECT_EQ(actual.advanced, expected.advanced) << what;
    }
    void ExpectInForce(const Settings& expected)
    {
        ExpectSettings(Fields(), expected, "fields");
        ExpectSettings(Variables(), expected, "variables");
    }
    void PanelWrites(const Settings& s)
    {
        Var("FixedThreshold")->SetValueFloat(s.fixedThreshold);
        Var("TouchRatio")->SetValueFloat(s.touchRatio);
        Var("PressRatio")->SetValueFloat(s.pressRatio);
        Var("MinThreshold")->SetValueFloat(s.minThreshold);
        Var("Advanced")->SetValueBool(s.advanced);
        sharing.Poll();
    }
};

const Settings kShipped{290.0f, 0.2f, 0.1f, 5.0f, false};
const Settings kChanged{150.0f, 0.35f, 0.3f, 12.0f, true};

TEST_F(SenseProcedure, TouchReleaseComputesTheLevels)
{
    Trigger("Start");
    EXPECT_EQ(log, "S2");
    EXPECT_TRUE(t.GetBusy());  // gate 3 of the mouse output closes
    EXPECT_TRUE(Var("Busy")->ValueBool());

    // The first four packets of the touch fail the crude-touch test.
    Packets(4, true, 200.0f);
    EXPECT_EQ(t.GetCount2(), 4);
    Packets(1000, true, 200.0f);
    EXPECT_EQ(t.GetState(), ats_Touch);
    EXPECT_EQ(Var("CountRatio0")->ValueFloat(), 1.0f);
    EXPECT_EQ(Var("CountRatio2")->ValueFloat(), 4.0f / 1000.0f);
    Packets(1, true, 200.0f);
    EXPECT_EQ(log, "S23");
    EXPECT_EQ(t.GetCount0(), 0);  // every counter starts again ...
    EXPECT_EQ(t.GetCount2(), 0);
    EXPECT_EQ(Var("CountRatio2")->ValueFloat(), 0.0f);
    EXPECT_EQ(t.GetTouchCount(), 1001);  // ... the sums run on

    // The finger lifts: the flat profile fails at once.
    Packets(1000, false, 20.0f);
    EXPECT_EQ(t.GetState(), ats_Release);
    EXPECT_TRUE(t.GetBusy());
    Packets(1, false, 20.0f);
    EXPECT_EQ(log, "S23C6");
    EXPECT_FALSE(t.GetBusy());
    EXPECT_FALSE(Var("Busy")->ValueBool());

    // T = 200, R = 20.
    const Settings computed{380.0f, kComputedRatio, kComputedRatio, 29.0f, false};
    ExpectInForce(computed);
    Packets(1, false, 20.0f);
    EXPECT_EQ(t.GetTouchThreshold(), 74.0f);
    EXPECT_EQ(t.GetPressThreshold(), 74.0f);

    // The new settings are the stored set: a cancel leaves them.
    Trigger("Cancel");
    EXPECT_EQ(log, "S23C6XC6");
    ExpectInForce(computed);
}

TEST_F(SenseProcedure, DerivedValuesOutOfRangeAreClamped)
{
    rate = 10;  // limits of 100 packets
    Trigger("Start");
    Packets(4 + 101, true, 10.0f);
    Packets(101, false, 30.0f);
    EXPECT_EQ(log, "S23C6");
    // 2T - R = -10 and a ratio of 2.4 are held in range.
    ExpectInForce({10.0f, 1.0f, 1.0f, 29.0f, false});
}

TEST_F(SenseProcedure, NoTouchCancelsAfterTheRejectLimit)
{
    PanelWrites(kChanged);
    Trigger("Start");
    // Meanwhile the panel moves a setting; the cancel brings the start's back.
    Var("PressRatio")->SetValueFloat(0.9f);
    sharing.Poll();
    Packets(1000, false, 3.0f);
    EXPECT_EQ(log, "S2");
    EXPECT_EQ(t.GetPressRatio(), 0.9f);
    Packets(1, false, 3.0f);
    EXPECT_EQ(log, "S2XC6");
    EXPECT_FALSE(t.GetBusy());
    ExpectInForce(kChanged);
}

// A finger that stays on through the release step cancels the procedure at
// the reject limit, as a missing one does in the touch step: the settings of
// the start come back and the mouse output opens at once, not when the finger
// lifts; the lift that follows completes nothing.
TEST_F(SenseProcedure, AFingerKeptOnThroughTheReleaseCancels)
{
    PanelWrites(kChanged);
    Trigger("Start");
    Packets(4 + 1001, true, 200.0f);
    ASSERT_EQ(log, "S23");
    Packets(1000, true, 200.0f);
    EXPECT_EQ(t.GetState(), ats_Release);
    EXPECT_EQ(log, "S23");
    Packets(1, true, 200.0f);
    EXPECT_EQ(log, "S23XC6");
    EXPECT_FALSE(t.GetBusy()) << "the pointer is back while the finger is still on";
    EXPECT_FALSE(Var("Busy")->ValueBool());
    ExpectInForce(kChanged);

    Packets(1100, false, 20.0f);
    EXPECT_EQ(log, "S23XC6");
    ExpectInForce(kChanged);
}

TEST_F(SenseProcedure, PhaseRejects)
{
    Trigger("Start");
    Packets(5, true, 100.0f);  // the crude touch is on from the fifth
    ASSERT_EQ(t.GetCount0(), 1);
    struct Case {
        float x, y;
        bool accepted;
    };
    const Case touchCases[] = {{0.5f, 0.0f, false}, {-0.5f, 0.0f, false}, {0.0f, 0.5f, false},
                               {0.0f, -0.5f, false}, {0.49f, -0.49f, true}};
    for (const Case& c : touchCases) {
        const int accepted = t.GetCount0();
        const int rejected = t.GetCount2();
        Packet(true, c.x, c.y, 100.0f);
        EXPECT_EQ(t.GetCount0(), accepted + (c.accepted ? 1 : 0)) << c.x << ' ' << c.y;
        EXPECT_EQ(t.GetCount2(), rejected + (c.accepted ? 0 : 1)) << c.x << ' ' << c.y;
    }

    // Release phase: a crude touch anywhere is a reject.
    t.SetState(ats_Release);
    Packets(3, true, 100.0f, 0.9f, 0.9f);
    EXPECT_EQ(t.GetCount2(), 3);
    EXPECT_EQ(t.GetCount1(), 0);
    Packets(2, false, 10.0f, 0.9f, 0.9f);
    EXPECT_EQ(t.GetCount1(), 2);
}

TEST_F(SenseProcedure, TooFewSamplesRestoresWithoutCancel)
{
    Trigger("Start");
    Packets(5, true, 100.0f);
    ASSERT_EQ(t.GetTouchCount(), 1);
    PanelWrites(kChanged);
    t.SetState(ats_Compute);
    EXPECT_EQ(log, "S2C6");
    ExpectInForce(kShipped);
}

TEST_F(SenseProcedure, StartTriggerRestartsAndStoresAgain)
{
    Trigger("Start");
    Packets(10, true, 100.0f);
    PanelWrites(kChanged);
    Trigger("Start");
    EXPECT_EQ(t.GetTouchCount(), 0);
    EXPECT_EQ(log, "S2S2");
    Trigger("Cancel");
    ExpectInForce(kChanged);
}

TEST_F(SenseProcedure, UndefinedStateIsResetAndBusy)
{
    t.SetState(static_cast<AutoThresholdStateType>(9));
    EXPECT_EQ(t.GetState(), ats_Reset);
    EXPECT_TRUE(t.GetBusy());
    EXPECT_EQ(log, "0");
    Packets(3, true, 50.0f);  // no procedure step runs
    EXPECT_EQ(t.GetCount0() + t.GetCount2(), 0);
}

// The floor of a packet is taken before its procedure step: the packet that
// completes the procedure still uses the old FixedThreshold for it.
TEST_F(SenseProcedure, FloorOfTheCompletingPacketIsTheOld)
{
    t.SetFixed(false);
    t.SetTrackingTimeConstant(0.1f);
    rate = 10;
    Trigger("Start");
    Packets(4 + 101, true, 200.0f);
    Packets(100, false, 0.0f);
    ASSERT_EQ(t.GetState(), ats_Release);
    Packets(1, false, 0.0f);
    ASSERT_EQ(t.GetState(), ats_Idle);
    ASSERT_EQ(t.GetFixedThreshold(), 400.0f);  // T = 200, R = 0
    EXPECT_LT(t.GetTrackedLevel(), 1.0f);
    EXPECT_EQ(t.GetThreshold(), 0x1.dp+3f);  // 0.05 x 290
    EXPECT_EQ(t.GetTouchThreshold(), 0x1.dp+3f);
    Packets(1, false, 0.0f);
    EXPECT_EQ(t.GetThreshold(), 20.0f);  // 0.05 x 400
    EXPECT_EQ(t.GetPressThreshold(), 20.0f);
}

// ---------------------------------------------------------------- stored set

// A cancel before anything was stored returns to the settings in force at
// construction, never to zeros, which would make every contact a press.
TEST_F(SenseProcedure, CancelBeforeAnyStoreKeepsRealSettings)
{
    Trigger("Cancel");
    EXPECT_EQ(log, "XC6");
    ExpectInForce(kShipped);
    Packets(1, false, 0.0f);
    EXPECT_EQ(t.GetPressThreshold(), 29.0f);
}

TEST_F(SenseProcedure, SettingsLoadRefillsTheStoredSet)
{
    platform::IniFile file;
    file.WriteFloat("Sense", "FixedThresholdFlo1", 200.0);
    file.WriteFloat("Sense", "TouchRatioFlo1", 0.25);
    file.WriteFloat("Sense", "PressRatioFlo1", 0.15);
    file.WriteFloat("Sense", "MinThresholdFlo1", 7.0);
    file.WriteBool("Sense", "AdvancedBoo1", true);
    TShareManBase::Existing()->LoadIni(&file);
    t.DoPostLoad();
    // In force at once, before the change handlers run at the next poll.
    const Settings loaded{200.0f, 0.25f, 0.15f, 7.0f, true};
    ExpectSettings(Fields(), loaded, "fields");
    ExpectSettings(Variables(), loaded, "variables");
    sharing.Poll();
    Trigger("Cancel");
    ExpectInForce(loaded);
    // A load that brings a value out of range: the field and the stored set
    // hold the clamped one, the variable keeps the file's.
    file.WriteFloat("Sense", "FixedThresholdFlo1", 5.0);
    TShareManBase::Existing()->LoadIni(&file);
    t.DoPostLoad();
    sharing.Poll();
    EXPECT_EQ(t.GetStoredSet().FixedThreshold, 10.0f);
    EXPECT_EQ(Var("FixedThreshold")->ValueFloat(), 5.0f);
}

// ---------------------------------------------------------------- timed change

TEST_F(SenseProcedure, TimedChangeRevertsAtTheTimeLimit)
{
    sharing.Clear();
    Trigger("ChangeStart");
    EXPECT_TRUE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 0);
    PanelWrites(kChanged);
    EXPECT_EQ(sharing.Signals(Var("ChangeBusy")), 1);

    clock.Advance(20000);
    Packets(1, false, 0.0f);
    EXPECT_TRUE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 20000);
    ExpectInForce(kChanged);

    clock.Advance(1);
    sharing.Clear();
    Packets(1, false, 0.0f);
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 0);
    ExpectInForce(kShipped);
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(Var("ChangeBusy")), 1);
    EXPECT_EQ(sharing.Signals(Var("FixedThreshold")), 1);  // the panel sees the old values return
    EXPECT_EQ(sharing.Signals(Var("ChangeTimer")), 0);
    // The packet that reverts already uses the restored levels.
    EXPECT_EQ(t.GetPressThreshold(), 29.0f);
}

TEST_F(SenseProcedure, TimedChangeKeepThenDiscardChangesNothing)
{
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    clock.Advance(5000);
    Packets(1, false, 0.0f);
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 5000);
    Trigger("ChangeStop");
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 0);
    clock.Advance(60000);
    Packets(1, false, 0.0f);
    ExpectInForce(kChanged);

    sharing.Poll();
    sharing.Clear();
    Trigger("ChangeCancel");
    sharing.Poll();
    ExpectInForce(kChanged);
    EXPECT_EQ(sharing.Signals(Var("ChangeBusy")), 1);
    EXPECT_EQ(sharing.Signals(Var("FixedThreshold")), 0);
}

TEST_F(SenseProcedure, TimedChangeDiscardReturnsAndRestartKeepsTheFirstStore)
{
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    clock.Advance(15000);
    Packets(1, false, 0.0f);
    // A second start restarts the clock but keeps what the first stored.
    Trigger("ChangeStart");
    PanelWrites({120.0f, 0.5f, 0.5f, 9.0f, false});
    clock.Advance(15000);
    Packets(1, false, 0.0f);
    EXPECT_TRUE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 15000);
    Trigger("ChangeCancel");
    ExpectInForce(kShipped);
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
}

TEST_F(SenseProcedure, TimedChangeAcrossTheTickWrap)
{
    clock.Set(0xFFFFF000u);
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    clock.Advance(19000);  // past 2^32
    ASSERT_LT(clock.TickCount(), 0xFFFFF000u);
    Packets(1, false, 0.0f);
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 19000);
    ExpectInForce(kChanged);
    clock.Advance(1001);
    Packets(1, false, 0.0f);
    ExpectInForce(kShipped);
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
}

TEST_F(SenseProcedure, TimedChangeWaitsForPacketsWhileTheSensorIsSilent)
{
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    for (int second = 0; second < 120; ++second) {
        clock.Advance(1000);
        sharing.Poll();
    }
    EXPECT_TRUE(Var("ChangeBusy")->ValueBool());
    EXPECT_EQ(Var("ChangeTimer")->ValueInt(), 0);
    ExpectInForce(kChanged);
    Packets(1, false, 0.0f);  // the first packet finds the time passed
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
    ExpectInForce(kShipped);
}

TEST_F(SenseProcedure, TimedChangeWithZeroTimeOut)
{
    Var("ChangeTimeMilliSecs")->SetValueInt(0);
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    Packets(1, false, 0.0f);  // no millisecond has passed
    EXPECT_TRUE(Var("ChangeBusy")->ValueBool());
    clock.Advance(1);
    Packets(1, false, 0.0f);
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
    ExpectInForce(kShipped);
}

// The procedure and the timed change share one stored set: whichever starts
// stores into it.
TEST_F(SenseProcedure, OneStoredSetServesBoth)
{
    Trigger("ChangeStart");
    PanelWrites(kChanged);
    Trigger("Start");  // stores the changed settings
    Trigger("Cancel");
    ExpectInForce(kChanged);
    Trigger("ChangeCancel");  // the timed change still runs and restores the same set
    ExpectInForce(kChanged);
    EXPECT_FALSE(Var("ChangeBusy")->ValueBool());
}

}  // namespace
}  // namespace tavrel
