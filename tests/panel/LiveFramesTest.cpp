// The Sensitivity, Graph and Monitor frames' logic against real shared
// variables, with this process as the group's master: the driver's side is a
// set of probe variables whose change handlers count every signalled write
// of the panel, and whose writes reach the frames' handlers at the next poll.
// The views are fakes that behave as the frames' controls do.

#include "contract/SenseCatalogue.h"
#include "contract/StatusCatalogue.h"
#include "panel/frames/graph/KXG5_Graph.h"
#include "panel/frames/monitor/KXG5_Monitor.h"
#include "panel/frames/sense/KXG5_SenseA.h"
#include "panel/frames/sense/KXG5_SenseScreen.h"
#include "platform/KeyGrab.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Equal, or both not a number.
bool SameFloat(float a, float b) { return std::isnan(b) ? std::isnan(a) : a == b; }

// The driver's end of some variables: each probe counts the signalled writes
// that reach it.
class DriverSide {
public:
    TShareVarBase* Add(const TShareVarSpec& spec)
    {
        const std::string name = std::string(spec.Section) + "/" + spec.Name;
        TShareVarBase* v = AddShareVar(poly_, spec, [this, name](TObject*) { ++writes[name]; });
        vars_[name] = v;
        return v;
    }
    TShareVarBase* operator[](const std::string& name) { return vars_.at(name); }
    std::map<std::string, int> writes;

private:
    TShareVarPoly poly_;
    std::map<std::string, TShareVarBase*> vars_;
};

// The process joins the group as master once the frame and the probes exist.
class SharedFixture : public ::testing::Test {
protected:
    // As the master, the driver's side, unless the test plays a group whose
    // driver has gone.
    void Activate(bool master = true)
    {
        TShareManBase::GetShareManBase()->SetMaster(master);
        manager_.SetActive(true);
        Poll();
        driver.writes.clear();
    }
    void TearDown() override { manager_.SetActive(false); }
    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }

    platform::ManualExecutor executor_;
    TShareManager manager_{&executor_};
    DriverSide driver;
};

// ---------------------------------------------------------------- Sensitivity

// Sliders as the frame expects them: clamped into the range, and the change
// handler run whenever the position changes, from code or by the user.
class FakeSenseView : public TKXGF5_SenseAView {
public:
    // A slider whose position is one of the view's fields below.
    class Slider final : public TKXGF5_Slider {
    public:
        Slider(int& position, int min, int max, std::function<void()> change)
            : position_(position), min_(min), max_(max), change_(std::move(change))
        {
        }
        int Position() const override { return position_; }
        void SetPosition(int p) override
        {
            p = std::clamp(p, min_, max_);
            if (p == position_) return;
            position_ = p;
            change_();
        }

    private:
        int& position_;
        int min_, max_;
        std::function<void()> change_;
    };

    TKXGF5_Slider& FixedThresholdSlider() override { return fixedSlider; }
    TKXGF5_Slider& PressRatioSlider() override { return ratioSlider; }
    void SetFixedThresholdPosition(int p) { fixedSlider.SetPosition(p); }
    void SetPressRatioPosition(int p) { ratioSlider.SetPosition(p); }
    void SetBarsMax(float max) override { barsMax = max; }
    void ShowLevels(float t, float v) override { levels.push_back({t, v}); }
    void SetChangeControlsEnabled(bool e) override { controlsEnabled = e; }
    void SetChangeSettingsEnabled(bool e) override { changeSettingsEnabled = e; }
    void SetChangeHint(const std::string& h) override { hint = h; }
    void SetFrameEnabled(bool e) override { frameEnabled = e; }

    TKXGF5_SenseA* frame = nullptr;
    int fixed = 10;  // as shipped
    int ratio = 0;
    Slider fixedSlider{fixed, TKXGF5_SenseA::kFixedThresholdMin, TKXGF5_SenseA::kFixedThresholdMax,
                       [this] { frame->FixedThresholdChange(nullptr); }};
    Slider ratioSlider{ratio, TKXGF5_SenseA::kPressRatioMin, TKXGF5_SenseA::kPressRatioMax,
                       [this] { frame->PressRatioChange(nullptr); }};
    float barsMax = 100.0f;
    std::vector<std::pair<float, float>> levels;
    bool controlsEnabled = true;
    bool changeSettingsEnabled = true;
    std::string hint;
    bool frameEnabled = true;
};

class SenseFrame : public SharedFixture {
protected:
    void SetUp() override
    {
        for (const TShareVarSpec* s : {&sense_vars::FixedThreshold, &sense_vars::PressRatio, &sense_vars::PressThresh,
                                       &sense_vars::PressValue, &sense_vars::ChangeStart, &sense_vars::ChangeStop,
                                       &sense_vars::ChangeCancel, &sense_vars::ChangeBusy,
                                       &sense_vars::ChangeTimeMilliSecs, &sense_vars::ChangeTimer})
            driver.Add(*s);
        frame = std::make_unique<TKXGF5_SenseA>(&view);
        view.frame = frame.get();
        Activate();
    }
    void TearDown() override
    {
        frame.reset();
        SharedFixture::TearDown();
    }
    // The driver's value, written silently as its setters' echo would not be.
    void Driver(const char* name, float v) { driver[std::string("Sense/") + name]->SetValueFloatX(v); }
    float Shared(const char* name) { return driver[std::string("Sense/") + name]->ValueFloat(); }
    int Writes(const char* name) { return driver.writes[std::string("Sense/") + name]; }
    void Tick()
    {
        frame->Tick();
        Poll();
    }

    FakeSenseView view;
    std::unique_ptr<TKXGF5_SenseA> frame;
};

// before: a threshold synced on an earlier tick (NaN: the case's tick is the
// first, with the slider as shipped at its left end). bars NaN: not checked.
// shared: the variable afterwards; a sync never changes it.
struct ThresholdCase {
    const char* what;
    float before, threshold;
    int slider;
    float bars, shared;
    int writes;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.what; }

class ThresholdSync : public SenseFrame, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdSync, TheSliderFollowsTheDriverWithinHalfAStep)
{
    const ThresholdCase& c = GetParam();
    if (!std::isnan(c.before)) {
        Driver("FixedThreshold", c.before);
        Tick();
        driver.writes.clear();
    }
    Driver("FixedThreshold", c.threshold);
    Tick();
    EXPECT_EQ(view.fixed, c.slider);
    if (!std::isnan(c.bars)) {
        EXPECT_EQ(view.barsMax, c.bars);
    }
    EXPECT_PRED2(SameFloat, Shared("FixedThreshold"), c.shared);
    EXPECT_EQ(Writes("FixedThreshold"), c.writes);
    // Every later tick leaves the slider where it is and writes nothing more.
    Tick();
    Tick();
    EXPECT_EQ(view.fixed, c.slider);
    EXPECT_EQ(Writes("FixedThreshold"), c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdSync,
    ::testing::Values(ThresholdCase{"first sync of 290 writes nothing", kNaN, 290.0f, 210, 290.0f, 290.0f, 0},
                      ThresholdCase{"290.4 lies within the step", 290.0f, 290.4f, 210, 290.0f, 290.4f, 0},
                      ThresholdCase{"289.9 moves a step", 290.0f, 289.9f, 211, 289.0f, 289.9f, 0},
                      ThresholdCase{"491 moves to the left end 0.5 away", 290.0f, 491.0f, 10, 491.0f, 491.0f, 0},
                      ThresholdCase{"600 moves to the left end and stays", 290.0f, 600.0f, 10, 600.0f, 600.0f, 0},
                      ThresholdCase{"600 with the slider already there", kNaN, 600.0f, 10, 600.0f, 600.0f, 0},
                      ThresholdCase{"below the range the right end", 290.0f, 5.0f, 495, 5.0f, 5.0f, 0},
                      ThresholdCase{"NaN the right end and nothing written", 290.0f, kNaN, 500, kNaN, kNaN, 0},
                      ThresholdCase{"infinite the left end and stays", 290.0f, kInf, 10, kNaN, kInf, 0},
                      ThresholdCase{"minus infinite the right end and stays", 290.0f, -kInf, 500, kNaN, -kInf, 0}));

TEST_F(SenseFrame, AUsersMoveWritesTheCentreOfTheStep)
{
    struct Case {
        int position;
        float written;
    };
    Driver("FixedThreshold", 290.0f);
    Tick();
    for (const Case c : {Case{10, 490.5f}, Case{500, 0.5f}, Case{211, 289.5f}, Case{210, 290.5f}}) {
        driver.writes.clear();
        view.SetFixedThresholdPosition(c.position);
        Poll();
        EXPECT_EQ(Shared("FixedThreshold"), c.written) << c.position;
        EXPECT_EQ(Writes("FixedThreshold"), 1) << c.position;
        EXPECT_EQ(view.barsMax, c.written) << "the bars end at the slider's value";
    }
}

// Showing the driver's ratio must not change it: the shipped 0.1 stays 0.1
// in the driver and in its settings file.
TEST_F(SenseFrame, ThePressRatioSliderFollowsTheRatioAndLeavesIt)
{
    // In single precision: 0.7 and 0.29 would give 69 and 28 in double.
    struct Case {
        float ratio;
        int slider;
    };
    const Case cases[] = {
        {0.1f, 10}, {0.7f, 70}, {1.0f, 100}, {0.29f, 29}, {0.0f, 0}, {kNaN, 0}, {5.0f, 100}, {-1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        driver.writes.clear();
        Driver("PressRatio", 0.5f);
        Tick();
        Driver("PressRatio", c.ratio);
        Tick();
        EXPECT_EQ(view.ratio, c.slider);
        EXPECT_PRED2(SameFloat, Shared("PressRatio"), c.ratio);
        EXPECT_EQ(Writes("PressRatio"), 0);
        Tick();
        EXPECT_EQ(view.ratio, c.slider);
        EXPECT_EQ(Writes("PressRatio"), 0);
    }
}

// A user's move off the ratio's step writes the centre of the new step,
// also onto the step that a sync came from.
TEST_F(SenseFrame, AUsersMoveOfThePressRatioWritesTheCentreOfTheStep)
{
    Driver("PressRatio", 0.1f);
    Tick();
    ASSERT_EQ(view.ratio, 10);
    struct Case {
        int position;
        float written;
    };
    for (const Case c :
         {Case{11, 11.5f * 0.01f}, Case{10, 10.5f * 0.01f}, Case{100, 100.5f * 0.01f}, Case{0, 0.5f * 0.01f}}) {
        driver.writes.clear();
        view.SetPressRatioPosition(c.position);
        Poll();
        EXPECT_EQ(Shared("PressRatio"), c.written) << c.position;
        EXPECT_EQ(Writes("PressRatio"), 1) << c.position;
    }
}

TEST_F(SenseFrame, TheSlidersAreFreeOnlyWhileATimedChangeRuns)
{
    view.changeSettingsEnabled = false;
    Poll();
    EXPECT_FALSE(view.controlsEnabled) << "idle: disabled from the first poll on";
    driver["Sense/ChangeBusy"]->SetValueBool(true);
    frame->SetEnabled(false);  // on any tab
    Poll();
    EXPECT_TRUE(view.controlsEnabled);
    EXPECT_FALSE(view.changeSettingsEnabled) << "a second start would only set the driver's clock going again";
    driver["Sense/ChangeBusy"]->SetValueBool(false);
    Poll();
    EXPECT_FALSE(view.controlsEnabled);
    EXPECT_TRUE(view.changeSettingsEnabled) << "once it is over, a change can start";
}

// The Escape key of the display, as the X server's grab gives it.
class FakeKeyGrab final : public platform::KeyGrab {
public:
    bool Take() override
    {
        if (!held_ && refuse) return false;
        held_ = true;
        return true;
    }
    void Give() override { held_ = false; }
    bool Held() const override { return held_; }
    int TakePresses() override
    {
        const int n = held_ ? presses : 0;
        presses = 0;
        return n;
    }
    int presses = 0;
    bool refuse = false;

private:
    bool held_ = false;
};

TEST_F(SenseFrame, WhileAChangeRunsEscapeUndoesItAndTheTabSaysHow)
{
    FakeKeyGrab escape;
    frame->SetEscapeKey(&escape);
    frame->SetEnabled(false);  // on any tab: the pointer may have clicked another
    driver["Sense/ChangeTimeMilliSecs"]->SetValueIntX(20000);
    Poll();
    EXPECT_FALSE(escape.Held()) << "no change runs: the key stays the display's";
    EXPECT_EQ(view.hint, "");

    driver["Sense/ChangeBusy"]->SetValueBool(true);
    driver["Sense/ChangeTimer"]->SetValueIntX(5200);
    Poll();
    EXPECT_TRUE(escape.Held());
    EXPECT_EQ(view.hint, "Hold \"Keep Changes\" to keep; Escape or \"Discard Changes\" undoes; the driver undoes in 15 s.");
    escape.presses = 2;
    Poll();  // the discard goes out
    Poll();  // and reaches the driver
    EXPECT_EQ(Writes("ChangeCancel"), 1) << "one discard for the presses of one poll";

    driver["Sense/ChangeBusy"]->SetValueBool(false);
    Poll();
    EXPECT_FALSE(escape.Held()) << "given back with the end of the change";
    EXPECT_EQ(view.hint, "");
    escape.presses = 1;
    Poll();
    Poll();
    EXPECT_EQ(Writes("ChangeCancel"), 1) << "Escape is the display's again";

    // Another program holds the key: the tab does not offer it.
    escape.refuse = true;
    driver["Sense/ChangeBusy"]->SetValueBool(true);
    Poll();
    EXPECT_EQ(view.hint.find("Escape"), std::string::npos) << view.hint;
    frame->SetEscapeKey(nullptr);
}

// The group without a master: a driver that stopped during a timed change
// left it marked in the block.
class SenseFrameWithoutDriver : public SenseFrame {
protected:
    void SetUp() override
    {
        for (const TShareVarSpec* s : {&sense_vars::ChangeBusy, &sense_vars::ChangeCancel})
            driver.Add(*s);
        frame = std::make_unique<TKXGF5_SenseA>(&view);
        view.frame = frame.get();
        Activate(false);
    }
};

TEST_F(SenseFrameWithoutDriver, ATimedChangeLeftMarkedFreesNothing)
{
    driver["Sense/ChangeBusy"]->SetValueBoolX(true);
    Poll();
    ASSERT_TRUE(frame->Enabled());
    EXPECT_FALSE(view.controlsEnabled) << "nothing can keep or discard it";
    EXPECT_FALSE(view.changeSettingsEnabled) << "nothing can start one";
}

TEST_F(SenseFrame, EveryClickIsOneTrigger)
{
    frame->ChangeSettingsButtonClick(nullptr);
    frame->ChangeSettingsButtonClick(nullptr);
    frame->KeepChangesButtonClick(nullptr);
    frame->DiscardChangesButtonClick(nullptr);
    frame->DiscardChangesButtonClick(nullptr);
    frame->DiscardChangesButtonClick(nullptr);
    Poll();
    EXPECT_EQ(Writes("ChangeStart"), 2);
    EXPECT_EQ(Writes("ChangeStop"), 1);
    EXPECT_EQ(Writes("ChangeCancel"), 3);
}

TEST_F(SenseFrame, TheLevelBarsFollowTheDriverOnlyOnTheirTab)
{
    const auto publish = [&](float thresh, float value) {
        Driver("PressThresh", thresh);
        driver["Sense/PressValue"]->SetValueFloat(value);
        Poll();
    };
    publish(29.0f, 3.5f);
    ASSERT_EQ(view.levels.size(), 1u);
    EXPECT_EQ(view.levels[0], std::make_pair(29.0f, 3.5f));
    frame->SetEnabled(false);
    EXPECT_FALSE(view.frameEnabled);
    publish(30.0f, 80.0f);
    EXPECT_EQ(view.levels.size(), 1u) << "another tab is shown";
    frame->SetEnabled(true);
    publish(31.0f, 90.0f);
    ASSERT_EQ(view.levels.size(), 2u);
    EXPECT_EQ(view.levels[1], std::make_pair(31.0f, 90.0f));
}

// ---------------------------------------------------------------- Graph

class FakeGraphView : public TKXGF5_GraphView {
public:
    void GraphInput(int channel, int count, const float* values) override
    {
        inputs.push_back({channel, count, std::vector<float>(values, values + std::max(count, 0))});
    }
    void SetFrameEnabled(bool e) override { enabled = e; }
    struct Input {
        int channel, count;
        std::vector<float> values;
    };
    std::vector<Input> inputs;
    bool enabled = true;
};

class GraphFrame : public SharedFixture {
protected:
    void SetUp() override
    {
        for (const char* section : {"Grapher0", "Grapher1"}) {
            driver.Add({section, "Length", "Int", 1, false});
            driver.Add({section, "Diff", "Float", 66, false});
        }
        frame = std::make_unique<TKXGF5_Graph>(&view);
        Activate();
    }
    void TearDown() override
    {
        frame.reset();
        SharedFixture::TearDown();
    }
    // As the profile publisher writes: the values silently, then the length.
    void Publish(int channel, int length, int filled)
    {
        const std::string section = "Grapher" + std::to_string(channel);
        for (int i = 0; i < filled; ++i) driver[section + "/Diff"]->SetValueFloatXA(i, 10.0f * i + channel);
        driver[section + "/Length"]->SetValueInt(length);
        Poll();
    }

    FakeGraphView view;
    std::unique_ptr<TKXGF5_Graph> frame;
};

TEST_F(GraphFrame, EachLengthHandsThatManyValuesToItsAxis)
{
    struct Case {
        int channel, length, count;
    };
    // Above the 66 values there are: 66. Negative: nothing read, and a
    // negative count takes every bar away.
    const Case cases[] = {{0, 16, 16}, {0, 12, 12}, {1, 16, 16}, {0, 100, 66},
                          {1, std::numeric_limits<int>::max(), 66}, {0, -1, -1}, {1, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + ": " + std::to_string(c.length));
        view.inputs.clear();
        Publish(c.channel, c.length, 66);
        ASSERT_EQ(view.inputs.size(), 1u);
        EXPECT_EQ(view.inputs[0].channel, c.channel);
        EXPECT_EQ(view.inputs[0].count, c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(view.inputs[0].values[static_cast<size_t>(i)], 10.0f * i + c.channel);
    }
}

TEST_F(GraphFrame, AProfileWhileAnotherTabIsShownIsNotDrawn)
{
    frame->SetEnabled(false);
    EXPECT_FALSE(view.enabled);
    Publish(0, 16, 16);
    EXPECT_TRUE(view.inputs.empty());
    frame->SetEnabled(true);
    Publish(1, 8, 8);
    ASSERT_EQ(view.inputs.size(), 1u);
    EXPECT_EQ(view.inputs[0].channel, 1);
}

TEST(GraphLayout, TheTwoAxesShareTheWidth)
{
    EXPECT_EQ(GraphLayout(600, 400).Graph1, (TKX5_Bounds{0, 0, 300, 400}));
    EXPECT_EQ(GraphLayout(600, 400).Graph2, (TKX5_Bounds{300, 0, 300, 400}));
    EXPECT_EQ(GraphLayout(601, 10).Graph2, (TKX5_Bounds{300, 0, 300, 10}));
}

// ---------------------------------------------------------------- Monitor

class FakeMonitorView : public TKXGF5_MonitorView {
public:
    void GaugeInput(float x, float y, int type) override { events.push_back(Text(x, y, type)); }
    void GaugeClear() override { events.push_back("clear"); }
    void SetFrameEnabled(bool e) override { enabled = e; }
    static std::string Text(float x, float y, int type)
    {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(type);
    }
    std::vector<std::string> events;
    bool enabled = true;
};

class MonitorFrame : public SharedFixture {
protected:
    void SetUp() override
    {
        driver.Add({"Output", "X", "Float", 1, false});
        driver.Add({"Output", "Y", "Float", 1, false});
        driver.Add({"Output", "Button", "Int", 1, false});
        frame = std::make_unique<TKXGF5_Monitor>(&view);
        Activate();
    }
    void TearDown() override
    {
        frame.reset();
        SharedFixture::TearDown();
    }
    // As the mouse output writes: X and Y silently, then the button state.
    void Position(float x, float y, int button)
    {
        driver["Output/X"]->SetValueFloatX(x);
        driver["Output/Y"]->SetValueFloatX(y);
        driver["Output/Button"]->SetValueInt(button);
        Poll();
    }
    // Ticks until the trace is wiped; -1 when it is not within limit ticks.
    int TicksUntilClear(int limit)
    {
        view.events.clear();
        for (int i = 1; i <= limit; ++i) {
            frame->Tick();
            if (!view.events.empty()) return view.events == std::vector<std::string>{"clear"} ? i : -2;
        }
        return -1;
    }

    FakeMonitorView view;
    std::unique_ptr<TKXGF5_Monitor> frame;
};

TEST_F(MonitorFrame, PositionsGoToTheGaugeWithTheirTouchState)
{
    Position(0.25f, 0.75f, 0);
    Position(0.3f, 0.7f, 1);
    Position(0.4f, 0.6f, 2);
    EXPECT_EQ(view.events, (std::vector<std::string>{FakeMonitorView::Text(0.25f, 0.75f, 0),
                                                     FakeMonitorView::Text(0.3f, 0.7f, 1),
                                                     FakeMonitorView::Text(0.4f, 0.6f, 2)}));
    frame->SetEnabled(false);
    view.events.clear();
    Position(0.5f, 0.5f, 1);
    EXPECT_TRUE(view.events.empty()) << "another tab is shown";
}

TEST_F(MonitorFrame, TheTraceIsWipedAMinuteOnTheTabAfterTheLastTouch)
{
    Position(0.5f, 0.5f, 1);
    EXPECT_EQ(TicksUntilClear(100), 60);
    EXPECT_EQ(TicksUntilClear(100), -1) << "once";

    // Untouched positions never restart the count.
    Position(0.5f, 0.5f, 2);
    for (int i = 0; i < 30; ++i) frame->Tick();
    Position(0.6f, 0.6f, 0);
    EXPECT_EQ(TicksUntilClear(100), 30);

    // Time on other tabs does not count.
    Position(0.5f, 0.5f, 1);
    for (int i = 0; i < 30; ++i) frame->Tick();
    frame->SetEnabled(false);
    EXPECT_EQ(TicksUntilClear(100), -1);
    frame->SetEnabled(true);
    EXPECT_EQ(TicksUntilClear(100), 30);
}

TEST_F(MonitorFrame, TheClearButtonWipesAtOnce)
{
    Position(0.5f, 0.5f, 1);
    view.events.clear();
    frame->ClearButtonClick(nullptr);
    EXPECT_EQ(view.events, std::vector<std::string>{"clear"});
}

// ---------------------------------------------------------------- Sense screen

TEST(SenseScreen, TheTargetsFollowThePhaseAndItsFraction)
{
    TKXGF5_SenseScreen screen;
    int timeOuts = 0;
    screen.OnTimeOut = [&](TObject* sender) {
        EXPECT_EQ(sender, &screen);
        ++timeOuts;
    };
    // Idle: only the time-out box, a sixth of the screen near its corner.
    TKXGF5_SenseTargets t = screen.LayoutTargets(1200, 960);
    EXPECT_FALSE(t.PlaceTarget0);
    EXPECT_EQ(t.TimeOut, (TKX5_Bounds{20, 16, 200, 160}));
    EXPECT_EQ(t.TimeOutPosition, 0);

    // The moving target starts up and left of the centre and reaches it.
    screen.Phase = 2;
    screen.Fraction[0] = 0.0f;
    t = screen.LayoutTargets(1200, 960);
    ASSERT_TRUE(t.PlaceTarget0);
    EXPECT_EQ(t.Target0, (TKX5_Bounds{510, 390, 120, 120}));
    screen.Fraction[0] = 0.5f;
    t = screen.LayoutTargets(1200, 960);
    EXPECT_EQ(t.Target0, (TKX5_Bounds{540, 420, 120, 120}));
    EXPECT_EQ(t.Target0Position, 50);

    screen.Phase = 3;
    screen.Fraction[1] = 0.25f;
    screen.Fraction[2] = 0.75f;
    t = screen.LayoutTargets(1200, 960);
    EXPECT_EQ(t.Target0, (TKX5_Bounds{540, 420, 120, 120}));
    EXPECT_EQ(t.Target0Position, 25);
    EXPECT_EQ(t.TimeOutPosition, 75);

    screen.KX5_TargetGauge2Click(nullptr);
    EXPECT_EQ(timeOuts, 1);
    screen.OnTimeOut = nullptr;
    screen.KX5_TargetGauge2Click(nullptr);
    EXPECT_EQ(timeOuts, 1);
}

TEST(SenseScreen, FractionsThatAreNotNumbersOrHugeSaturateThePlacesAndPositions)
{
    // The fractions are open to any writer: no value may make a conversion
    // to int undefined. Each row: the phase, the fraction it uses, where the
    // moving target's left edge and position end up, and the time-out box's
    // position from the same value as its fraction.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int far = 1 << 24;
    struct Case {
        int phase;
        float fraction;
        int left, position;
    };
    const Case cases[] = {
        {2, nan, -far, -far}, {2, inf, far, far},   {2, -inf, -far, -far}, {2, 1e30f, far, far},
        {3, nan, 540, -far},  {3, inf, 540, far},   {3, -1e30f, 540, -far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " fraction " << c.fraction);
        TKXGF5_SenseScreen screen;
        screen.Phase = c.phase;
        screen.Fraction[c.phase - 2] = c.fraction;
        screen.Fraction[2] = c.fraction;
        const TKXGF5_SenseTargets t = screen.LayoutTargets(1200, 960);
        ASSERT_TRUE(t.PlaceTarget0);
        EXPECT_EQ(t.Target0.Left, c.left);
        EXPECT_EQ(t.Target0.Top, c.left == 540 ? 420 : c.left);
        EXPECT_EQ(t.Target0.Width, 120);
        EXPECT_EQ(t.Target0Position, c.position);
        EXPECT_EQ(t.TimeOutPosition, c.position);
        EXPECT_EQ(t.TimeOut, (TKX5_Bounds{20, 16, 200, 160})) << "the box's place depends on the size alone";
    }
}

}  // namespace
}  // namespace tavrel
