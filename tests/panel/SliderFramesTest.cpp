// The edge gain and smooth-line frames' logic: each tick moves a slider to
// its variable and leaves the variable as it is; a user's move writes the
// centre of the new step.

#include "contract/TuningCatalogue.h"
#include "panel/frames/edge/KXG5_Edge.h"
#include "panel/frames/monitor/KXG5_Linearity.h"
#include "tests/panel/FakeControls.h"
#include "tests/panel/FrameFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Writes = std::vector<std::string>;

// Builds the "name=value" text that the expected write lists hold. The stream's default of six
// significant digits hides the last bits of float rounding, so 2.0f - 74.5f * 0.02f reads as 0.51.
std::string Written(const char* name, float value)
{
    std::ostringstream out;
    out << name << "=" << value;
    return out.str();
}

// Gives the frame four fake sliders in place of a window. Setting a slider's position from a test
// reaches the frame through OnChange, as a user's drag would, once Bind has connected them.
class FakeEdgeView : public TKXGF5_EdgeView {
public:
    TKXGF5_Slider& TopGain() override { return top; }
    TKXGF5_Slider& BottomGain() override { return bottom; }
    TKXGF5_Slider& LeftGain() override { return left; }
    TKXGF5_Slider& RightGain() override { return right; }
    void SetFrameEnabled(bool) override {}
    // The handlers keep a reference to the frame, so it must outlive any slider move made after
    // this call.
    void Bind(TKXGF5_Edge& f)
    {
        top.OnChange = [&f] { f.TopGainChange(); };
        bottom.OnChange = [&f] { f.BottomGainChange(); };
        left.OnChange = [&f] { f.LeftGainChange(); };
        right.OnChange = [&f] { f.RightGainChange(); };
    }
    // As shipped: where a gain of 0 puts them.
    test::FakeSlider top{100}, bottom{0}, left{100}, right{0};
};

class EdgeFrame : public test::FrameFixture {
protected:
    EdgeFrame()
    {
        // Asks for the driver's side of each gain here, so that this is done before a test body
        // calls Start.
        for (const TShareVarSpec* s :
             {&edge_vars::TopGain, &edge_vars::BottomGain, &edge_vars::LeftGain, &edge_vars::RightGain})
            Driver(*s);
        view_.Bind(frame_);
    }
    // Runs one tick and hands back the writes collected. An empty result is how the tests say that
    // the frame moved its sliders without writing to a variable.
    Writes Tick()
    {
        frame_.Tick();
        return Take();
    }
    // Sets the gains from the driver's side. The tests expect these settings not to appear among
    // the frame's writes.
    void Gains(float top, float bottom, float left, float right)
    {
        Driver(edge_vars::TopGain).SetValueFloatX(top);
        Driver(edge_vars::BottomGain).SetValueFloatX(bottom);
        Driver(edge_vars::LeftGain).SetValueFloatX(left);
        Driver(edge_vars::RightGain).SetValueFloatX(right);
    }

    // Must stay declared before frame_, which takes its address, and so is also destroyed after
    // it.
    FakeEdgeView view_;
    TKXGF5_Edge frame_{&view_};
};

TEST_F(EdgeFrame, ZeroGainsLeaveTheShippedSlidersAlone)
{
    Start();
    Gains(0, 0, 0, 0);
    EXPECT_EQ(Tick(), Writes{});
}

// Showing a gain must not change it: the driver's value stays in the
// variable, and so in the settings file at the next save.
TEST_F(EdgeFrame, ATickMovesEachSliderToItsGainAndLeavesTheGain)
{
    Start();
    struct Case {
        float gain;
        int falling, rising;  // top and left; bottom and right
    };
    // A slider has 50 steps to a gain of 1, and both directions drop the fraction. For 0.29 the
    // rising one gets 14.5, so 14, and the falling one 100 - 14.5 = 85.5, so 85; the two need not
    // add up to 100.
    const Case cases[] = {
        {0.5f, 75, 25}, {1.0f, 50, 50}, {2.0f, 0, 100}, {0.7f, 65, 35}, {0.29f, 85, 14}, {0.0f, 100, 0},
    };
    for (const Case& c : cases) {
        // Puts the sliders at 75 and 25 first, so that every case but the first has to move them,
        // even the gain of 0 that matches their starting places.
        Gains(0.5f, 0.5f, 0.5f, 0.5f);
        Tick();
        Gains(c.gain, c.gain, c.gain, c.gain);
        EXPECT_EQ(Tick(), Writes{}) << c.gain;
        EXPECT_EQ(view_.top.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.bottom.Position(), c.rising) << c.gain;
        EXPECT_EQ(view_.left.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.right.Position(), c.rising) << c.gain;
        for (const TShareVarSpec* s :
             {&edge_vars::TopGain, &edge_vars::BottomGain, &edge_vars::LeftGain, &edge_vars::RightGain})
            EXPECT_EQ(Driver(*s).ValueFloat(), c.gain) << s->Name;
        EXPECT_EQ(Tick(), Writes{}) << c.gain << ": the next tick leaves it too";
    }
}

// After a sync, the user's move off the gain's step writes the new step's
// centre, and a move back onto the step it came from writes that one's.
TEST_F(EdgeFrame, AMoveByTheUserAfterASyncIsWritten)
{
    Start();
    Gains(0.5f, 0.5f, 0, 0);
    Tick();
    // The moves below count on starting from this step: 100 - 0.5 * 50 = 75.
    ASSERT_EQ(view_.top.Position(), 75);
    view_.top.SetPosition(74);
    EXPECT_EQ(Take(), Writes{Written("TopGain", 2.0f - 74.5f * 0.02f)});
    view_.top.SetPosition(75);
    EXPECT_EQ(Take(), Writes{Written("TopGain", 2.0f - 75.5f * 0.02f)});
    // Returning to step 75 does not bring back the driver's 0.5. That step covers gains from just
    // above 0.48 up to 0.5, and its centre is 0.49.
    EXPECT_NEAR(Driver(edge_vars::TopGain).ValueFloat(), 0.49f, 1e-6f);
    view_.bottom.SetPosition(26);
    EXPECT_EQ(Take(), Writes{Written("BottomGain", 26.5f * 0.02f)});
    // A centre lies half a step from either border, so it maps back to its own step: 0.49 gives
    // 75.5, so 75, and 0.53 gives 26.5, so 26.
    EXPECT_EQ(Tick(), Writes{}) << "what the user wrote keeps its slider";
}

TEST_F(EdgeFrame, EveryMoveByTheUserIsWrittenAtOnce)
{
    Start();
    struct Case {
        test::FakeSlider* slider;
        int position;
        const TShareVarSpec* var;
        float written;
    };
    // The centres of the end steps lie half a step off the ends of the scale: position 0 on the
    // falling side is 2 - 0.5 * 0.02 = 1.99, position 100 is -0.01, and 100 on the rising side is
    // 2.01. The top slider starts at 100, so its case for 0 comes first and makes the one for 100
    // a real move.
    const Case cases[] = {
        {&view_.top, 0, &edge_vars::TopGain, 1.99f},        {&view_.top, 100, &edge_vars::TopGain, -0.01f},
        {&view_.right, 100, &edge_vars::RightGain, 2.01f},  {&view_.left, 37, &edge_vars::LeftGain, 1.25f},
        {&view_.bottom, 1, &edge_vars::BottomGain, 0.03f},
    };
    for (const Case& c : cases) {
        // No tick runs in this test, so the write has to come from the change handler itself.
        c.slider->SetPosition(c.position);
        EXPECT_EQ(Take().size(), 1u) << c.var->Name << " " << c.position;
        EXPECT_NEAR(Driver(*c.var).ValueFloat(), c.written, 1e-6f) << c.var->Name << " " << c.position;
    }
}

// A gain that is no number or out of the scale puts its slider at an end
// and stays as it is, for the driver to clamp.
TEST_F(EdgeFrame, GainsThatAreNoNumberKeepTheSlidersInRange)
{
    Start();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float gain;
        int falling, rising;  // top and left; bottom and right
    };
    // Infinities go to opposite ends on the two kinds of slider, but NaN goes to 0 on both. 3e38
    // is finite, yet 50 times it is beyond a float's range; 2.5 would give 125 and -25 without the
    // limits.
    const Case cases[] = {
        {std::nanf(""), 0, 0}, {inf, 0, 100}, {-inf, 100, 0}, {3e38f, 0, 100}, {-3e38f, 100, 0}, {2.5f, 0, 100},
    };
    // NaN is not equal even to itself, so a plain comparison would fail for an untouched gain.
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const Case& c : cases) {
        Gains(0, 0, 0, 0);
        Tick();
        Gains(c.gain, c.gain, c.gain, c.gain);
        EXPECT_EQ(Tick(), Writes{}) << c.gain;
        EXPECT_EQ(view_.top.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.left.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.bottom.Position(), c.rising) << c.gain;
        EXPECT_EQ(view_.right.Position(), c.rising) << c.gain;
        for (const TShareVarSpec* s :
             {&edge_vars::TopGain, &edge_vars::BottomGain, &edge_vars::LeftGain, &edge_vars::RightGain})
            EXPECT_TRUE(same(Driver(*s).ValueFloat(), c.gain)) << s->Name << " " << c.gain;
        // A NaN also differs from any remembered copy of itself, so it could look like a new gain
        // at every tick; still nothing may be written.
        EXPECT_EQ(Tick(), Writes{}) << c.gain << ": the next tick leaves them";
    }
}

TEST(EdgeLayout, ThePanelsSitLikeTheEdgesOfAMonitor)
{
    // Read as left, top, width and height, the panels meet without overlapping: the top one ends
    // at 21 + 168 = 189, where the side ones begin, and those end at 189 + 63 = 252, where the
    // bottom one begins. The gaps beside the middle column are 56 on either side.
    const TKXGF5_EdgeLayout l = EdgeLayout(594, 454);
    EXPECT_EQ(l.TopPanel, (TKX5_Bounds{252, 21, 84, 168}));
    EXPECT_EQ(l.BottomPanel, (TKX5_Bounds{252, 252, 84, 168}));
    EXPECT_EQ(l.LeftPanel, (TKX5_Bounds{28, 189, 168, 63}));
    EXPECT_EQ(l.RightPanel, (TKX5_Bounds{392, 189, 168, 63}));
}

class FakeLinearityView : public TKXGF5_LinearityView {
public:
    TKXGF5_Slider& DeWiggleInner() override { return inner; }
    TKXGF5_CheckBox& LinearityAdvanced() override { return advanced; }
    void SetSmoothLineVisible(bool v) override { smoothLine = v; }
    void SetFrameEnabled(bool) override {}
    test::FakeSlider inner{0};
    test::FakeCheckBox advanced;
    // Starts as true, so that a false after the first tick proves that the frame hid the group.
    bool smoothLine = true;
};

class LinearityFrame : public test::FrameFixture {
protected:
    LinearityFrame()
    {
        for (const TShareVarSpec* s : {&dewiggle_vars::Inner, &dewiggle_vars::Outer, &dewiggle_vars::Advanced})
            Driver(*s);
        // Connected here and not in the view; both handlers reach the frame through the fixture.
        view_.inner.OnChange = [this] { frame_.DeWiggleInnerChange(); };
        view_.advanced.OnChange = [this] { frame_.LinearityAdvancedClick(); };
    }
    Writes Tick()
    {
        frame_.Tick();
        return Take();
    }

    FakeLinearityView view_;
    TKXGF5_Linearity frame_{&view_};
};

TEST_F(LinearityFrame, TheSliderFollowsTheStrengthAndLeavesIt)
{
    Start();
    EXPECT_EQ(Tick(), Writes{}) << "0 leaves a slider at 0 unmoved";
    struct Case {
        float strength;
        int position;
    };
    // The position is the strength times 100, held within 0 to 100, with NaN at 0. The float 0.29f
    // lies slightly below 0.29, so cutting off its exact product would give 28; the slider must
    // still show 29.
    for (const Case c : {Case{0.5f, 50}, Case{0.29f, 29}, Case{1.0f, 100}, Case{7.0f, 100}, Case{0.0f, 0},
                         Case{std::nanf(""), 0}}) {
        Driver(dewiggle_vars::Inner).SetValueFloatX(c.strength);
        EXPECT_EQ(Tick(), Writes{}) << c.strength;
        EXPECT_EQ(view_.inner.Position(), c.position) << c.strength;
        const float now = Driver(dewiggle_vars::Inner).ValueFloat();
        EXPECT_TRUE(now == c.strength || (std::isnan(now) && std::isnan(c.strength))) << c.strength;
    }
    // A user's move writes the centre of the new step.
    view_.inner.SetPosition(100);
    // Position 100 stands for the step whose centre is 100.5 * 0.01 = 1.005, a little above full
    // strength.
    EXPECT_EQ(Take(), Writes{Written("Inner", 1.005f)});
    Driver(dewiggle_vars::Inner).SetValueFloatX(0.5f);
    // Brings the slider from 100 back to 50, so that the move to 51 is a single step away from the
    // synced strength.
    Tick();
    view_.inner.SetPosition(51);
    EXPECT_EQ(Take(), Writes{Written("Inner", 0.515f)});
}

TEST_F(LinearityFrame, TheAdvancedBoxSwitchesTheDriversFlagAndTheGroupFollowsAtTheTick)
{
    Start();
    Tick();
    EXPECT_FALSE(view_.smoothLine) << "hidden while the flag is off";
    view_.advanced.SetChecked(true);
    EXPECT_EQ(Take(), Writes{"Advanced=1"}) << "written at once";
    // The click handler writes only the flag; the group's visibility waits for the tick to read
    // it.
    EXPECT_FALSE(view_.smoothLine);
    Tick();
    EXPECT_TRUE(view_.smoothLine) << "shown at the next tick";

    // The driver's flag cleared elsewhere: the box follows and echoes.
    Driver(dewiggle_vars::Advanced).SetValueBoolX(false);
    // Unlike a slider's sync, the box's sync does produce a write, which repeats the 0 that the
    // driver has just set.
    EXPECT_EQ(Tick(), Writes{"Advanced=0"});
    EXPECT_FALSE(view_.advanced.Checked());
    EXPECT_FALSE(view_.smoothLine);
}

}  // namespace
}  // namespace tavrel
