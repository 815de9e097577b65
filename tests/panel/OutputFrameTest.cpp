// The mouse frame's logic: its poll handlers mirror the driver's values into
// the controls, echoing what they move, and its controls write the values
// back.

#include "contract/OutputCatalogue.h"
#include "panel/frames/output/KXG5_OutputA.h"
#include "tests/panel/FakeControls.h"
#include "tests/panel/FrameFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Writes = std::vector<std::string>;
namespace ov = output_vars;

class FakeOutputView : public TKXGF5_OutputAView {
public:
    TKXGF5_RadioGroup& PressReleaseAction() override { return pressType; }
    void SetPressTypeAvailable(bool a) override { pressTypeAvailable = a; }
    TKXGF5_CheckBox& OutputEnabled() override { return enabled; }
    TKXGF5_CheckBox& DoubleClickEnable() override { return dcEnabled; }
    TKXGF5_CheckBox& RightClickEnable() override { return rcEnabled; }
    void SetDoubleClickAvailable(bool a) override { dcAvailable = a; }
    void SetRightClickAvailable(bool a) override { rcAvailable = a; }
    void SetRadiusCaption(const std::string& c) override { radius = c; }
    void SetFrameEnabled(bool) override {}

    void Bind(TKXGF5_OutputA& f)
    {
        pressType.OnChange = [&f] { f.PressReleaseActionClick(); };
        enabled.OnChange = [&f] { f.OutputEnabledClick(); };
        dcEnabled.OnChange = [&f] { f.DoubleClickEnableCheckBoxClick(); };
        rcEnabled.OnChange = [&f] { f.RightClickEnableCheckBoxClick(); };
    }

    test::FakeRadioGroup pressType{6, 0};  // shipped at "Disabled"
    test::FakeCheckBox enabled, dcEnabled, rcEnabled;
    bool pressTypeAvailable = true, dcAvailable = true, rcAvailable = true;
    std::string radius = "25";
};

class OutputFrame : public test::FrameFixture {
protected:
    OutputFrame()
    {
        for (const TShareVarSpec* s : {&ov::Enabled, &ov::PressType, &ov::DC_Available, &ov::DC_Enabled,
                                       &ov::DC_RadiusPixels, &ov::RC_Available, &ov::RC_Enabled})
            Driver(*s);
        // After the driver's side, as a driver that runs already.
        frame_ = std::make_unique<TKXGF5_OutputA>(&view_);
        view_.Bind(*frame_);
    }

    FakeOutputView view_;
    std::unique_ptr<TKXGF5_OutputA> frame_;
};

TEST_F(OutputFrame, TheDriversOutputSwitchedOffShowsNoPressTypeAndSwitchesNothingOn)
{
    // The driver, already running, at "Drag And Drop" with the output off
    // (its shipped settings) and a double-click radius of its own.
    Driver(ov::PressType).SetValueIntX(4);
    Driver(ov::Enabled).SetValueBoolX(false);
    Driver(ov::DC_RadiusPixels).SetValueIntX(40);
    Join();
    EXPECT_EQ(view_.pressType.ItemIndex(), -1) << "a touch does nothing: no press type shows";
    EXPECT_TRUE(view_.pressTypeAvailable);
    EXPECT_EQ(view_.radius, "40") << "the radius shows as the driver has it, before any change of it";
    // Only the driver's own values going out at the first poll: the frame
    // switches nothing on behind the user.
    EXPECT_EQ(Settle(), (Writes{"Enabled=0", "PressType=4", "DC_RadiusPixels=40"}));
    EXPECT_FALSE(Driver(ov::Enabled).ValueBool());
    EXPECT_EQ(Driver(ov::PressType).ValueInt(), 4);

    // Choosing the type the driver has switches the output on.
    view_.pressType.SetItemIndex(4);
    EXPECT_EQ(Settle(), (Writes{"PressType=4", "Enabled=1", "Enabled=1"}));
    EXPECT_TRUE(Driver(ov::Enabled).ValueBool());
    EXPECT_EQ(view_.pressType.ItemIndex(), 4);
    EXPECT_EQ(Settle(), Writes{}) << "a poll that finds every control in step writes nothing";
}

TEST_F(OutputFrame, EachPressTypeChosenIsWrittenWithTheOutputSwitch)
{
    Start();
    Settle();
    struct Case {
        int item;
        Writes writes;  // the last one, where there is one, the hidden box's echo
    };
    const Case cases[] = {
        {1, {"PressType=1", "Enabled=1", "Enabled=1"}}, {0, {"PressType=0", "Enabled=0", "Enabled=0"}},
        {5, {"PressType=5", "Enabled=1", "Enabled=1"}}, {2, {"PressType=2", "Enabled=1"}},
        {3, {"PressType=3", "Enabled=1"}},              {4, {"PressType=4", "Enabled=1"}},
    };
    for (const Case& c : cases) {
        view_.pressType.SetItemIndex(c.item);
        EXPECT_EQ(Settle(), c.writes) << c.item;
        EXPECT_EQ(view_.enabled.Checked(), c.item != 0);
    }
}

TEST_F(OutputFrame, PollsEchoWhatTheyMoveAndOnlyThat)
{
    Start();
    Settle();
    struct Case {
        const TShareVarSpec* var;
        int value;
        Writes writes;
    };
    const Case cases[] = {
        {&ov::RC_Enabled, 1, {"RC_Enabled=1"}},
        {&ov::RC_Enabled, 0, {"RC_Enabled=0"}},  // the right-click window cleared it
        {&ov::DC_Enabled, 1, {"DC_Enabled=1"}},
        {&ov::DC_Enabled, 1, {}},
        {&ov::Enabled, 1, {"Enabled=1"}},
        {&ov::PressType, 2, {"PressType=2", "Enabled=1"}},
        // No writer produces these: no choice shows, and nothing is echoed.
        {&ov::PressType, 6, {}},
        {&ov::PressType, -1, {}},
        {&ov::PressType, INT_MAX, {}},
        {&ov::Enabled, 0, {"Enabled=0"}},
        {&ov::PressType, 0, {"PressType=0", "Enabled=0"}},
    };
    for (const Case& c : cases) {
        if (std::string(c.var->Type) == "Bool") Driver(*c.var).SetValueBoolX(c.value != 0);
        else Driver(*c.var).SetValueIntX(c.value);
        EXPECT_EQ(Settle(), c.writes) << c.var->Name << " " << c.value;
    }
    EXPECT_EQ(view_.pressType.ItemIndex(), 0);
    Driver(ov::PressType).SetValueIntX(9);
    Poll();
    EXPECT_EQ(view_.pressType.ItemIndex(), -1);
}

TEST_F(OutputFrame, TheGroupShowsWhatATouchDoesWhateverSwitchesTheOutput)
{
    Start();
    Settle();
    // Each row: what another program of the group leaves in the variables,
    // silently or not, then the item shown after the next polls and the
    // writes that follow (the hidden box's echo of the switch included).
    struct Case {
        bool enabled;
        int type;
        int shown;
        Writes writes;
    };
    const Case cases[] = {
        {true, 4, 4, {"Enabled=1", "PressType=4", "Enabled=1"}},
        {false, 4, -1, {"Enabled=0"}},  // switched off behind the panel
        {false, 2, -1, {}},             // another type, still off: nothing switched on
        {true, 2, 2, {"Enabled=1", "PressType=2", "Enabled=1"}},
        {false, 0, 0, {"Enabled=0", "PressType=0", "Enabled=0"}},  // off and "Disabled" agree
        {true, 0, 0, {"Enabled=1"}},  // "Disabled" sends nothing, switched on or not
        {false, 5, -1, {"Enabled=0"}},
        {false, 9, -1, {}},
        {true, 9, -1, {"Enabled=1"}},  // no writer produces a type outside the list
        {true, 1, 1, {"PressType=1", "Enabled=1"}},
    };
    for (const Case& c : cases) {
        Driver(ov::Enabled).SetValueBoolX(c.enabled);
        Driver(ov::PressType).SetValueIntX(c.type);
        EXPECT_EQ(Settle(), c.writes) << c.enabled << " " << c.type;
        EXPECT_EQ(view_.pressType.ItemIndex(), c.shown) << c.enabled << " " << c.type;
    }
}

TEST_F(OutputFrame, WithTheOutputSwitchedOffChoosingTheTypeShownBeforeSwitchesItOn)
{
    Start();
    view_.pressType.SetItemIndex(4);
    Settle();
    ASSERT_TRUE(Driver(ov::Enabled).ValueBool());
    Driver(ov::Enabled).SetValueBool(false);  // a driver that reloaded its settings, say
    Settle();
    ASSERT_EQ(view_.pressType.ItemIndex(), -1);
    view_.pressType.SetItemIndex(4);
    EXPECT_EQ(Settle(), (Writes{"PressType=4", "Enabled=1", "Enabled=1"}));
    EXPECT_TRUE(Driver(ov::Enabled).ValueBool());
    EXPECT_EQ(view_.pressType.ItemIndex(), 4);
}

// No master in the group: the driver has gone (or never came), and the blocks
// hold what it left.
class OutputFrameWithoutDriver : public OutputFrame {
protected:
    OutputFrameWithoutDriver() { TShareManBase::GetShareManBase()->SetMaster(false); }
};

TEST_F(OutputFrameWithoutDriver, NothingShowsAsActingAndNothingTakesClicks)
{
    Driver(ov::PressType).SetValueIntX(4);
    Driver(ov::Enabled).SetValueBoolX(true);
    Driver(ov::DC_Available).SetValueBoolX(true);
    Driver(ov::RC_Available).SetValueBoolX(true);
    Driver(ov::DC_RadiusPixels).SetValueIntX(40);
    Join();
    Poll();
    EXPECT_EQ(view_.pressType.ItemIndex(), -1);
    EXPECT_FALSE(view_.pressTypeAvailable);
    EXPECT_FALSE(view_.dcAvailable);
    EXPECT_FALSE(view_.rcAvailable);
    EXPECT_EQ(view_.radius, "25") << "no driver's radius to show";
}

TEST_F(OutputFrame, AvailabilityGreysTheControlsAtTheNextPoll)
{
    Start();
    Driver(ov::DC_Available).SetValueBoolX(false);
    Driver(ov::RC_Available).SetValueBoolX(true);
    Poll();
    EXPECT_FALSE(view_.dcAvailable);
    EXPECT_TRUE(view_.rcAvailable);
    Driver(ov::DC_Available).SetValueBoolX(true);
    Driver(ov::RC_Available).SetValueBoolX(false);
    Poll();
    EXPECT_TRUE(view_.dcAvailable);
    EXPECT_FALSE(view_.rcAvailable);
}

TEST_F(OutputFrame, TheSpinStepsTheRadiusWithinItsRangeSilently)
{
    Start();
    struct Case {
        int radius, step, result;
    };
    const Case cases[] = {
        {25, +1, 26}, {25, -1, 24}, {100, +1, 100}, {10, -1, 10},   {5, +1, 10},        {5, -1, 10},
        {250, -1, 100}, {250, +1, 100}, {INT_MAX, +1, 100}, {INT_MIN, -1, 10}, {INT_MIN, +1, 10},
    };
    for (const Case& c : cases) {
        Driver(ov::DC_RadiusPixels).SetValueIntX(c.radius);
        if (c.step > 0) frame_->DoubleClickSpinButtonUpClick();
        else frame_->DoubleClickSpinButtonDownClick();
        EXPECT_EQ(view_.radius, std::to_string(c.result)) << c.radius << " " << c.step;
        EXPECT_EQ(Driver(ov::DC_RadiusPixels).ValueInt(), c.result) << c.radius << " " << c.step;
        EXPECT_EQ(Take(), Writes{}) << "the driver reads the radius at every poll";
    }
}

TEST_F(OutputFrame, OnlyASignalledRadiusChangeReachesTheLabel)
{
    Start();
    Driver(ov::DC_RadiusPixels).SetValueInt(60);
    Take();
    EXPECT_EQ(view_.radius, "60");
    Driver(ov::DC_RadiusPixels).SetValueIntX(70);
    Take();
    EXPECT_EQ(view_.radius, "60");
}

}  // namespace
}  // namespace tavrel
