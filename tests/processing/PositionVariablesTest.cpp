/*
 * Checks how the damping, edge and calibration components tie their settings to shared variables.
 * A test changes either side, polls the sharing by hand so that the change is delivered, then
 * compares the component's field, the variable's value and the number of signals since the last
 * Clear. The calibration tests share a fixture that drives a whole run through the trigger
 * variables and follows the published state and counts.
 */
#include "driver/processing/KX5_Calibrate.h"
#include "driver/processing/KX5_Damped.h"
#include "driver/processing/KX5_EdgeStretch.h"
#include "shared/ShareManBase.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tavrel;
using tavrel::test::FindVar;
using tavrel::test::HandPolledSharing;

struct VarSpec {
    const char* section;
    std::string name;
    const char* type;
    bool saveable;
};

void ExpectRegistry(const std::vector<VarSpec>& expected)
{
    // Order counts as well as content, because entries are compared by index. The size is asserted
    // first so that expected[i] cannot run past its end, and a variable left over from another
    // component fails here too.
    const auto& reg = TShareManBase::Existing()->Registry();
    ASSERT_EQ(reg.size(), expected.size());
    for (size_t i = 0; i < reg.size(); ++i) {
        EXPECT_EQ(reg[i]->SecName(), expected[i].section) << i;
        EXPECT_EQ(reg[i]->VarName(), expected[i].name) << i;
        EXPECT_EQ(reg[i]->GetVarType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(reg[i]->VarCount(), 1) << expected[i].name;
        EXPECT_EQ(reg[i]->Saveable(), expected[i].saveable) << expected[i].name;
    }
}

TEST(DampedVariables, SnapRadiusEcho)
{
    TKX5_Damped damped;
    TShareVarBase* var = FindVar("Damped", "SnapRadius");
    ExpectRegistry({{"Damped", "SnapRadius", "Flo", true}});
    EXPECT_EQ(var->ValueFloat(), 0.2f);

    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());
    // The setter's own change must reach the variable as a single signal and leave the field as
    // set.
    damped.SetSnapRadius(0.05f);  // the form's value
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(var), 1);
    EXPECT_EQ(damped.GetSnapRadius(), 0.05f);

    // Out of range from outside: clamped, and the clamped value written back once.
    sharing.Clear();
    // Two signals in total: the outside write of 0.8 and the write-back of 0.5. The two extra
    // polls show that the write-back does not set off another round.
    var->SetValueFloat(0.8f);
    sharing.Poll();
    EXPECT_EQ(damped.GetSnapRadius(), 0.5f);
    EXPECT_EQ(var->ValueFloat(), 0.5f);
    sharing.Poll();
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(var), 2);

    // A change below 0.001 is left in the variable and not applied.
    damped.SetSnapRadius(0.05f);
    sharing.Poll();
    sharing.Clear();
    var->SetValueFloat(0.0505f);
    sharing.Poll();
    sharing.Poll();
    EXPECT_EQ(damped.GetSnapRadius(), 0.05f);
    EXPECT_EQ(var->ValueFloat(), 0.0505f);
    EXPECT_EQ(sharing.Signals(var), 1);

    // NaN must not reach the field, which keeps its last good value of 0.05.
    var->SetValueFloat(std::numeric_limits<float>::quiet_NaN());
    sharing.Poll();
    EXPECT_EQ(damped.GetSnapRadius(), 0.05f);
}

TEST(EdgeStretchVariables, HandlersClampTheFieldAndLeaveTheVariable)
{
    TKX5_EdgeStretch edge;
    ExpectRegistry({{"Edge", "TopGain", "Flo", true},
                    {"Edge", "BottomGain", "Flo", true},
                    {"Edge", "LeftGain", "Flo", true},
                    {"Edge", "RightGain", "Flo", true}});
    HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());

    TShareVarBase* top = FindVar("Edge", "TopGain");
    TShareVarBase* right = FindVar("Edge", "RightGain");
    // All four are written before one poll. The fields end within 0 to 2, so -0.01 becomes 0 and 5
    // becomes 2, while the variables keep what was written; NaN leaves its gain at 0.
    top->SetValueFloat(-0.01f);  // the panel's slider can go a little below 0
    right->SetValueFloat(5.0f);
    FindVar("Edge", "LeftGain")->SetValueFloat(0.75f);
    FindVar("Edge", "BottomGain")->SetValueFloat(std::numeric_limits<float>::quiet_NaN());
    sharing.Poll();
    EXPECT_EQ(edge.GetTopGain(), 0.0f);
    EXPECT_EQ(top->ValueFloat(), -0.01f);
    EXPECT_EQ(edge.GetRightGain(), 2.0f);
    EXPECT_EQ(right->ValueFloat(), 5.0f);
    EXPECT_EQ(edge.GetLeftGain(), 0.75f);
    EXPECT_EQ(edge.GetBottomGain(), 0.0f);
    // Takes up whatever the writes above still have pending, so that the count at the end belongs
    // to the setter alone.
    sharing.Poll();
    sharing.Clear();

    // The setter stores the clamped value in both, with a signal.
    edge.SetTopGain(3.0f);
    sharing.Poll();
    EXPECT_EQ(top->ValueFloat(), 2.0f);
    EXPECT_EQ(sharing.Signals(top), 1);
}

TEST(CalibrateVariables, RegistryNamesTypesAndSaveableFlags)
{
    TKX5_Calibrate cal;
    std::vector<VarSpec> expected;
    // Registration order: four references of four values each, then nine procedure variables, 25
    // in all. The XX reference is the one whose values are not saved.
    for (const char* ref : {"TL", "TR", "BL", "XX"})
        for (const char* v : {"A", "B", "X", "Y"})
            expected.push_back({"Calibrate", std::string("Ref_") + ref + "_" + v, "Flo", std::string(ref) != "XX"});
    for (int i = 0; i < 4; ++i) expected.push_back({"Calib", "Count" + std::to_string(i), "Int", false});
    expected.push_back({"Calib", "State", "Int", false});
    expected.push_back({"Calib", "TargetPos", "Flo", false});
    expected.push_back({"Calib", "Start", "Boo", false});
    expected.push_back({"Calib", "Cancel", "Boo", false});
    expected.push_back({"Calib", "Busy", "Boo", false});
    ExpectRegistry(expected);
    EXPECT_EQ(FindVar("Calibrate", "Ref_TL_A")->SettingKey(), "Ref_TL_AFlo1");

    // Created after the registry check because it adds variables of its own. Lower case xx is
    // treated as unsaved too.
    TKX5_CalibReference lower("xx");
    EXPECT_FALSE(FindVar("Calibrate", "Ref_xx_A")->Saveable());
    EXPECT_EQ(FindVar("Calibrate", "Ref_xx_Y")->ValueFloat(), 0.5f);
}

// The whole procedure as the panel drives it: through the trigger variables,
// following the published counts and states.
struct SharedCalibrate : ::testing::Test {
    TKX5_Calibrate cal;
    HandPolledSharing sharing;
    TShareVarBase* state = nullptr;
    // The states seen after each sample, with repeats in a row dropped: 2, 2, 3 is kept as 2, 3.
    std::vector<int> states;

    void SetUp() override
    {
        cal.SetTargetPos(0.1f);
        ASSERT_TRUE(sharing.Activate());
        cal.DoPreLoad();
        cal.DoPostLoad();
        state = FindVar("Calib", "State");
        // Clears away the signals of activation and loading, so that each test counts its own.
        sharing.Poll();
        sharing.Clear();
    }
    void Sample(float a, float b, float m)
    {
        // State is read straight after Input with no poll between, so a state that lasts a single
        // sample is still recorded.
        cal.Input(nullptr, a, b, m, m, 1.0f, 5.0f);
        if (states.empty() || states.back() != state->ValueInt()) states.push_back(state->ValueInt());
    }
    void Hold(float a, float b, int n)
    {
        for (int i = 0; i < n; ++i) Sample(a, b, 10.0f);
    }
    void Trigger(const char* name)
    {
        // The component acts on the trigger during the poll, so callers can check the new state as
        // soon as this returns.
        FindVar("Calib", name)->SetValueBool(true);
        sharing.Poll();
    }
};

TEST_F(SharedCalibrate, ScriptedRunThroughTheTriggerVariables)
{
    Trigger("Start");
    EXPECT_EQ(state->ValueInt(), 2);
    EXPECT_TRUE(FindVar("Calib", "Busy")->ValueBool());
    Sample(0.5f, 0.5f, 0.0f);  // the start button is let go
    // Each hold is long enough to finish one target, in the order top left, top right, bottom
    // left. State 2 enters the list with the release sample, and the three holds then lead to 3, 4
    // and 7.
    Hold(0.15f, 0.15f, 101);
    Hold(0.85f, 0.15f, 101);
    Hold(0.15f, 0.85f, 101);
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 7}));
    EXPECT_FALSE(FindVar("Calib", "Busy")->ValueBool());
    // The new calibration lives in the references' variables.
    EXPECT_NEAR(FindVar("Calibrate", "Ref_TR_A")->ValueFloat(), 0.85f, 1e-6f);
    EXPECT_NEAR(FindVar("Calibrate", "Ref_BL_B")->ValueFloat(), 0.85f, 1e-6f);
    // With TargetPos 0.1 the targets lie at 0.1 and 1 - 0.1 = 0.9. The fingers were held at 0.15
    // and 0.85, so the map must stretch a span of 0.7 to 0.8.
    const float sensor[3][2] = {{0.15f, 0.15f}, {0.85f, 0.15f}, {0.15f, 0.85f}};
    const float screen[3][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        float x = 0, y = 0;
        cal.Map(sensor[i][0], sensor[i][1], x, y);
        EXPECT_NEAR(x, screen[i][0], 1e-5f) << i;
        EXPECT_NEAR(y, screen[i][1], 1e-5f) << i;
    }
}

TEST_F(SharedCalibrate, EveryStartPublishesTheCountsAfresh)
{
    // The first start is polled and cleared away, so the signals counted below come from the
    // second.
    Trigger("Start");
    sharing.Poll();
    sharing.Clear();
    // The panel shows its targets again and starts once more: target 1's
    // count is still 0, yet it must hear it.
    Trigger("Start");
    sharing.Poll();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sharing.Signals(FindVar("Calib", "Count" + std::to_string(i))), 1) << i;
    EXPECT_EQ(FindVar("Calib", "Count0")->ValueInt(), 0);
    EXPECT_EQ(FindVar("Calib", "Count1")->ValueInt(), -1);
    EXPECT_EQ(FindVar("Calib", "Count3")->ValueInt(), 0);

    // Counting on signals only changes.
    sharing.Clear();
    // The release sample comes first, as in the scripted run. Three held samples then give three
    // signals on Count0, and Count1 stays silent because its value does not change.
    Sample(0.5f, 0.5f, 0.0f);
    Hold(0.1f, 0.1f, 3);
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(FindVar("Calib", "Count0")), 3);
    EXPECT_EQ(sharing.Signals(FindVar("Calib", "Count1")), 0);
}

TEST_F(SharedCalibrate, CancelWithNothingRunningWritesNothing)
{
    // State 7 stands both before any run and after a finished one, so an idle cancel has nothing
    // to publish.
    Trigger("Cancel");
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(state), 0);
    EXPECT_EQ(state->ValueInt(), 7);

    Trigger("Start");
    sharing.Poll();
    sharing.Clear();
    // With a run under way, the cancel takes State from 2 back to 7 and changes Busy, one signal
    // each.
    Trigger("Cancel");
    sharing.Poll();
    EXPECT_EQ(state->ValueInt(), 7);
    EXPECT_EQ(sharing.Signals(state), 1);
    EXPECT_EQ(sharing.Signals(FindVar("Calib", "Busy")), 1);
}

}  // namespace
