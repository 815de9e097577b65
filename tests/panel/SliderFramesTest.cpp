// The edge gain and smooth-line frames' logic: each tick moves a slider to
// its variable, and every move writes the centre of the new step back.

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

std::string Written(const char* name, float value)
{
    std::ostringstream out;
    out << name << "=" << value;
    return out.str();
}

class FakeEdgeView : public TKXGF5_EdgeView {
public:
    TKXGF5_Slider& TopGain() override { return top; }
    TKXGF5_Slider& BottomGain() override { return bottom; }
    TKXGF5_Slider& LeftGain() override { return left; }
    TKXGF5_Slider& RightGain() override { return right; }
    void SetFrameEnabled(bool) override {}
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
        for (const TShareVarSpec* s :
             {&edge_vars::TopGain, &edge_vars::BottomGain, &edge_vars::LeftGain, &edge_vars::RightGain})
            Driver(*s);
        view_.Bind(frame_);
    }
    Writes Tick()
    {
        frame_.Tick();
        return Take();
    }
    void Gains(float top, float bottom, float left, float right)
    {
        Driver(edge_vars::TopGain).SetValueFloatX(top);
        Driver(edge_vars::BottomGain).SetValueFloatX(bottom);
        Driver(edge_vars::LeftGain).SetValueFloatX(left);
        Driver(edge_vars::RightGain).SetValueFloatX(right);
    }

    FakeEdgeView view_;
    TKXGF5_Edge frame_{&view_};
};

TEST_F(EdgeFrame, ZeroGainsLeaveTheShippedSlidersAlone)
{
    Start();
    Gains(0, 0, 0, 0);
    EXPECT_EQ(Tick(), Writes{});
}

TEST_F(EdgeFrame, ATickMovesEachSliderToItsGainAndWritesTheCentreOfItsStep)
{
    Start();
    struct Case {
        float gain;
        int falling, rising;          // top and left; bottom and right
        float fallingBack, risingBack;  // what the moves write back
    };
    const Case cases[] = {
        {0.5f, 75, 25, 0.49f, 0.51f}, {1.0f, 50, 50, 0.99f, 1.01f}, {2.0f, 0, 100, 1.99f, 2.01f},
        {0.7f, 65, 35, 0.69f, 0.71f}, {0.29f, 85, 14, 0.29f, 0.29f},
    };
    for (const Case& c : cases) {
        Gains(0, 0, 0, 0);
        Tick();
        Gains(c.gain, c.gain, c.gain, c.gain);
        const Writes w = Tick();
        EXPECT_EQ(view_.top.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.bottom.Position(), c.rising) << c.gain;
        EXPECT_EQ(view_.left.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.right.Position(), c.rising) << c.gain;
        EXPECT_NEAR(Driver(edge_vars::TopGain).ValueFloat(), c.fallingBack, 1e-6f) << c.gain;
        EXPECT_NEAR(Driver(edge_vars::BottomGain).ValueFloat(), c.risingBack, 1e-6f) << c.gain;
        EXPECT_EQ(w.size(), 4u) << "one write per moved slider, in the order top, bottom, left, right";
        EXPECT_EQ(Tick(), Writes{}) << c.gain << ": the written centre keeps its slider";
    }
}

TEST_F(EdgeFrame, AFallingGainCanLeaveAnEchoBelowZero)
{
    Start();
    Gains(0.5f, 0, 0, 0);
    Tick();
    Gains(0, 0, 0, 0);
    // 2 + 100.5 x (-0.02f) in floats: a little above -0.01.
    const float echo = -0x1.47aep-7f;
    EXPECT_EQ(Tick(), Writes{Written("TopGain", echo)});
    EXPECT_EQ(Driver(edge_vars::TopGain).ValueFloat(), echo);
    EXPECT_EQ(Tick(), Writes{});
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
    const Case cases[] = {
        {&view_.top, 0, &edge_vars::TopGain, 1.99f},        {&view_.top, 100, &edge_vars::TopGain, -0.01f},
        {&view_.right, 100, &edge_vars::RightGain, 2.01f},  {&view_.left, 37, &edge_vars::LeftGain, 1.25f},
        {&view_.bottom, 1, &edge_vars::BottomGain, 0.03f},
    };
    for (const Case& c : cases) {
        c.slider->SetPosition(c.position);
        EXPECT_EQ(Take().size(), 1u) << c.var->Name << " " << c.position;
        EXPECT_NEAR(Driver(*c.var).ValueFloat(), c.written, 1e-6f) << c.var->Name << " " << c.position;
    }
}

// A gain that is no number or too large for the scale puts its slider at an
// end: the slider that moves writes the centre of its end step back, one
// that stays leaves the gain as it is.
TEST_F(EdgeFrame, GainsThatAreNoNumberKeepTheSlidersInRange)
{
    Start();
    const float inf = std::numeric_limits<float>::infinity();
    const float top0 = 0x1.fd70a4p+0f;      // 1.99, position 0 of top and left
    const float bottom100 = 0x1.0147aep+1f;  // 2.01, position 100 of bottom and right
    struct Case {
        float gain;
        int falling, rising;  // top and left; bottom and right
        Writes writes;
    };
    const Case cases[] = {
        {std::nanf(""), 0, 0, {Written("TopGain", top0), Written("LeftGain", top0)}},
        {inf, 0, 100,
         {Written("TopGain", top0), Written("BottomGain", bottom100), Written("LeftGain", top0),
          Written("RightGain", bottom100)}},
        {-inf, 100, 0, {}},
        {3e38f, 0, 100,
         {Written("TopGain", top0), Written("BottomGain", bottom100), Written("LeftGain", top0),
          Written("RightGain", bottom100)}},
        {-3e38f, 100, 0, {}},
    };
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const Case& c : cases) {
        Gains(0, 0, 0, 0);
        Tick();
        Gains(c.gain, c.gain, c.gain, c.gain);
        EXPECT_EQ(Tick(), c.writes) << c.gain;
        EXPECT_EQ(view_.top.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.left.Position(), c.falling) << c.gain;
        EXPECT_EQ(view_.bottom.Position(), c.rising) << c.gain;
        EXPECT_EQ(view_.right.Position(), c.rising) << c.gain;
        const bool fallingMoved = c.falling != 100, risingMoved = c.rising != 0;
        EXPECT_TRUE(same(Driver(edge_vars::TopGain).ValueFloat(), fallingMoved ? top0 : c.gain)) << c.gain;
        EXPECT_TRUE(same(Driver(edge_vars::BottomGain).ValueFloat(), risingMoved ? bottom100 : c.gain)) << c.gain;
        EXPECT_EQ(Tick(), Writes{}) << c.gain << ": the next tick leaves them";
    }
}

TEST(EdgeLayout, ThePanelsSitLikeTheEdgesOfAMonitor)
{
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
    bool smoothLine = true;
};

class LinearityFrame : public test::FrameFixture {
protected:
    LinearityFrame()
    {
        for (const TShareVarSpec* s : {&dewiggle_vars::Inner, &dewiggle_vars::Outer, &dewiggle_vars::Advanced})
            Driver(*s);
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

TEST_F(LinearityFrame, TheSliderFollowsTheStrengthAndEchoesTheCentreOfItsStep)
{
    Start();
    EXPECT_EQ(Tick(), Writes{}) << "0 leaves a slider at 0 unmoved";
    Driver(dewiggle_vars::Inner).SetValueFloatX(0.5f);
    EXPECT_EQ(Tick(), Writes{Written("Inner", 0.505f)});
    EXPECT_EQ(view_.inner.Position(), 50);
    EXPECT_EQ(Tick(), Writes{});
    Driver(dewiggle_vars::Inner).SetValueFloatX(std::nanf(""));
    Tick();
    EXPECT_EQ(view_.inner.Position(), 0);
    view_.inner.SetPosition(100);
    EXPECT_EQ(Take(), Writes{Written("Inner", 1.005f)});
}

TEST_F(LinearityFrame, TheAdvancedBoxSwitchesTheDriversFlagAndTheGroupFollowsAtTheTick)
{
    Start();
    Tick();
    EXPECT_FALSE(view_.smoothLine) << "hidden while the flag is off";
    view_.advanced.SetChecked(true);
    EXPECT_EQ(Take(), Writes{"Advanced=1"}) << "written at once";
    EXPECT_FALSE(view_.smoothLine);
    Tick();
    EXPECT_TRUE(view_.smoothLine) << "shown at the next tick";

    // The driver's flag cleared elsewhere: the box follows and echoes.
    Driver(dewiggle_vars::Advanced).SetValueBoolX(false);
    EXPECT_EQ(Tick(), Writes{"Advanced=0"});
    EXPECT_FALSE(view_.advanced.Checked());
    EXPECT_FALSE(view_.smoothLine);
}

}  // namespace
}  // namespace tavrel
