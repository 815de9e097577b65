// The mouse output's logic on a manual clock: the events of each press type,
// double-click, right-click, gates and start delay, and its variables.
#include "driver/host/KX5_Output.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using test::FindVar;

// One call of OnMouseSend reduced to what the tests compare. The sender and the time are checked
// in the callback instead.
struct Ev {
    uint32_t flags;
    int32_t dx;
    int32_t dy;
    bool operator==(const Ev&) const = default;
};
// Lets gtest print a readable list when two event vectors differ. The stream goes back to decimal
// after the flags, or the coordinates would come out in hex.
std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{0x" << std::hex << e.flags << std::dec << ", " << e.dx << ", " << e.dy << "}";
}
using Evs = std::vector<Ev>;

// A move to (x, y), both within 0..1, on the 0..65535 scale: the product in
// float, truncated.
Ev Mv(float x, float y = 0.5f)
{
    // For example 0.25 x 65535 is 16383.75 and gives 16383. Rounding here would make the expected
    // moves differ by one from the output's.
    return {0x8001, static_cast<int32_t>(x * 65535.0f), static_cast<int32_t>(y * 65535.0f)};
}
// Button events carry no position: they act where the last move left the pointer. The order of
// moves and buttons in an expected list therefore matters.
const Ev LD{0x0002, 0, 0};
const Ev LU{0x0004, 0, 0};
const Ev RD{0x0008, 0, 0};
const Ev RU{0x0010, 0, 0};

// The three magnitudes stand well clear of the thresholds: 10 is under 20, 30 lies between, and 50
// is over 40. They also clear the lowered thresholds of a held button, 19 and 38, so they give
// levels 0, 1 and 2 whether or not it is held.
constexpr float kTT = 20.0f;
constexpr float kPT = 40.0f;
constexpr float kNone = 10.0f;
constexpr float kTouch = 30.0f;
constexpr float kPress = 50.0f;

// Throws on an unknown name, so a misspelling fails its test with that name instead of
// dereferencing null.
TShareVarBase& Var(const char* name)
{
    TShareVarBase* v = FindVar("Output", name);
    if (v == nullptr) throw std::runtime_error(std::string("no variable Output/") + name);
    return *v;
}

// The output as the driver form holds it, switched on and past its gates, on
// a 1000 x 800 screen. Every Feed returns the events of that one input.
class OutputFixture : public ::testing::Test {
protected:
    void TearDown() override { Drop(); }
    // Held buttons are released when the output goes; not into this test.
    void Drop()
    {
        // Must come before the reset. unique_ptr clears its pointer before it deletes the object,
        // so a release sent from the destructor would fail the callback's sender check as well as
        // land in events_.
        if (out_) out_->OnMouseSend = nullptr;
        out_.reset();
    }
    // Builds a fresh output whose clock starts at the given tick; a start close to 2^32 lets a
    // test run across the wrap.
    void Make(TMousePressType type, uint32_t start = 0x10000u)
    {
        // The old output has to go first: make_unique builds the new one before the assignment
        // would destroy the old, and two outputs would exist at once.
        Drop();
        clock_.Set(start);
        out_ = std::make_unique<TKX5_Output>(clock_, screen_);
        out_->OnMouseSend = [this](TObject* sender, TWinVersionType, uint32_t flags, int32_t dx, int32_t dy,
                                   uint32_t time) {
            EXPECT_EQ(sender, out_.get());
            EXPECT_EQ(time, clock_.TickCount());
            events_.push_back({flags, dx, dy});
        };
        out_->SetPressType(type);
        // Gate 1 is the one that starts closed; gates 2 to 4 start open.
        out_->SetEnabled1(true);
        // The availability flags come from an input and take effect at the
        // next poll, as in the driver.
        Feed(kNone);
        // Has to follow the input above, which publishes the flags that this poll takes up.
        Poll();
    }
    void Poll() { out_->DoPanelPoll(nullptr); }
    // The default of 1000 seconds is far beyond the longest start delay, 120, so the delay plays
    // no part unless a test passes its own value. Events sent outside an input stay in events_
    // until the next Feed, so tests that call setters clear it themselves.
    Evs Feed(float m, float x = 0.5f, float y = 0.5f, int seconds = 1000)
    {
        events_.clear();
        out_->Input(nullptr, x, y, m, kTT, kPT, 7, seconds);
        return events_;
    }
    void After(uint32_t ms) { clock_.Advance(ms); }

    platform::ManualTickClock clock_;
    platform::FixedScreenSize screen_{1000, 800};
    Evs events_;
    std::unique_ptr<TKX5_Output> out_;
};

TEST_F(OutputFixture, EachPressTypeGivesItsEvents)
{
    // Magnitudes 10, 30, 50, 39, 37 at TT 20, PT 40: levels 0, 1, 2, 2 (39 is
    // above 0.95 x 40 while the button is held), 1; or 2 then 1 without it.
    const float m[] = {10, 30, 50, 39, 37};
    // The positions all differ, so a move in the results shows which input it came from.
    const float x[] = {0.25f, 0.5f, 0.75f, 0.125f, 0.375f};
    struct Case {
        TMousePressType type;
        std::vector<Evs> events;
        std::vector<int> levels;
    };
    // The lists part at input 3, magnitude 39: it is over 38 but not over 40, so it is level 2
    // just for the two types that keep the button down between inputs. The click types send down
    // and up within one input and hold nothing.
    const std::vector<int> held = {0, 1, 2, 2, 1};
    const std::vector<int> unheld = {0, 1, 2, 1, 1};
    const Case cases[] = {
        {mpt_Disable, {{}, {}, {}, {}, {}}, unheld},
        {mpt_Move, {{}, {Mv(0.5)}, {Mv(0.75)}, {Mv(0.125)}, {Mv(0.375)}}, unheld},
        {mpt_OnPress, {{}, {Mv(0.5)}, {Mv(0.75), LD, LU}, {Mv(0.125)}, {Mv(0.375)}}, unheld},
        {mpt_OnRelease, {{}, {Mv(0.5)}, {Mv(0.75)}, {Mv(0.125), LD, LU}, {Mv(0.375)}}, unheld},
        {mpt_SelectMoveRelease, {{}, {Mv(0.5)}, {Mv(0.75), LD}, {Mv(0.125)}, {Mv(0.375), LU}}, held},
        // Holds the pointer where the press began; the release jumps to the
        // finger.
        {mpt_SelectHoldRelease, {{}, {Mv(0.5)}, {Mv(0.75), LD}, {}, {LU, Mv(0.375)}}, held},
    };
    for (const Case& c : cases) {
        Make(c.type);
        // The same difference decides when a release is seen. OnRelease clicks at input 3, where
        // 39 has dropped to level 1, while the Select types let go at input 4, where 37 is under
        // 38.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Feed(m[i], x[i]), c.events[i]) << "press type " << c.type << ", input " << i;
            EXPECT_EQ(Var("Button").ValueInt(), c.levels[i]) << "press type " << c.type << ", input " << i;
            EXPECT_EQ(Var("X").ValueFloat(), x[i]);
        }
        // The last input is below the press level, so a button still held here would be one whose
        // release was missed.
        EXPECT_FALSE(out_->GetPressed());
    }
}

TEST_F(OutputFixture, OnPressClicksOnceAndOnReleaseClicksWhereTheFingerLifts)
{
    Make(mpt_OnPress);
    EXPECT_EQ(Feed(kPress, 0.25f), (Evs{Mv(0.25), LD, LU}));
    EXPECT_EQ(Feed(kPress, 0.5f), (Evs{Mv(0.5)})) << "holding sends moves only";
    EXPECT_EQ(Feed(kNone, 0.75f), (Evs{}));

    Make(mpt_OnRelease);
    EXPECT_EQ(Feed(kPress, 0.25f), (Evs{Mv(0.25)}));
    EXPECT_EQ(Feed(kPress, 0.5f), (Evs{Mv(0.5)}));
    // The finger is reported at 0.75, but with no touch that position is not sent, so the click
    // lands at 0.5, the last move.
    EXPECT_EQ(Feed(kNone, 0.75f), (Evs{LD, LU})) << "no move without a touch, the click where the pointer is";
}

class DoubleClick : public OutputFixture {
protected:
    void SetUp() override {}
    // DC_Enabled starts as false in a new output, so it is switched on again after each Make. The
    // poll lets the output take it up before the first press.
    void Start(uint32_t tick)
    {
        Make(mpt_SelectMoveRelease, tick);
        Var("DC_Enabled").SetValueBool(true);
        Poll();
    }
};

TEST_F(DoubleClick, TwoQuickPressesCloseTogetherMakeADoubleClick)
{
    // Radius 25 pixels of a 1000-pixel screen, window 500 ms.
    struct Case {
        const char* what;
        // From 0xFFFFFF00 the tick wraps after 256 ms. A gap of 300 ends at tick 44, and unsigned
        // subtraction still gives 300.
        uint32_t start;
        uint32_t gap;
        float second;  // X of the second press; the first is at 0.5
        bool doubled;
        float secondY = 0.5f;  // its Y; the radius is in pixels across both
    };
    // The window includes its end: 500 ms doubles and 501 does not. Both axes are scaled by the
    // screen's width, so 0.03 down counts as 30 pixels, over the radius of 25; taken from the
    // height of 800 it would be 24 and would double.
    const Case cases[] = {
        {"in time and radius", 0x10000u, 300, 0.5f + 10.0f / 1000.0f, true},
        {"across the tick wrap", 0xFFFFFF00u, 300, 0.5f + 10.0f / 1000.0f, true},
        {"at the window's end", 0x10000u, 500, 0.5f, true},
        {"too late", 0x10000u, 600, 0.5f + 10.0f / 1000.0f, false},
        {"too late across the wrap", 0xFFFFFF00u, 501, 0.5f, false},
        {"too far", 0x10000u, 300, 0.5f + 30.0f / 1000.0f, false},
        {"too far below", 0x10000u, 300, 0.5f, false, 0.5f + 30.0f / 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.start);
        EXPECT_EQ(Feed(kPress, 0.5f), (Evs{Mv(0.5), LD})) << "the first press is an ordinary one";
        EXPECT_TRUE(out_->TapPending());
        // The timer reads 1 at the press itself, although no time has passed, and the elapsed
        // milliseconds at later inputs, as the 100 below shows.
        EXPECT_EQ(Var("DC_Timer").ValueInt(), 1);
        After(100);
        EXPECT_EQ(Feed(kNone, 0.5f), (Evs{LU}));
        EXPECT_EQ(Var("DC_Timer").ValueInt(), 100);
        // 100 ms have gone by already, so the two presses end up exactly the gap apart. The window
        // is measured from press to press, not from the release.
        After(c.gap - 100);
        const Evs second = Feed(kPress, c.second, c.secondY);
        const Ev at = Mv(c.second, c.secondY);
        if (c.doubled) {
            // Two complete clicks and a closing move, all from one input. The button is left up,
            // which is why the next input at press level sends a new down.
            EXPECT_EQ(second, (Evs{at, LD, LU, LD, LU, at}));
            EXPECT_FALSE(out_->TapPending());
            EXPECT_EQ(Var("DC_Timer").ValueInt(), 0);
            EXPECT_EQ(Feed(kPress, c.second, c.secondY), (Evs{at, LD})) << "still pressed: the button goes down again";
        } else {
            EXPECT_EQ(second, (Evs{at, LD}));
            EXPECT_TRUE(out_->TapPending()) << "the second press is the new pending tap";
            EXPECT_EQ(Var("DC_Timer").ValueInt(), 1);
        }
    }
}

TEST_F(DoubleClick, ANegativeWindowFromTheSettingsIsNoWindow)
{
    Start(0x10000u);
    // Taken as an unsigned number, -5 would be a window of about 49 days. It has to count as 0
    // instead.
    Var("DC_TimeMilliSecs").SetValueInt(-5);
    Poll();
    Feed(kPress);
    Feed(kNone);
    // One millisecond is enough to be past a window of 0. At the same tick the elapsed time would
    // be 0, which the inclusive limit could still accept.
    After(1);
    EXPECT_EQ(Feed(kPress), (Evs{Mv(0.5), LD})) << "no double-click window at all";
    EXPECT_TRUE(out_->TapPending());
}

class RightClick : public OutputFixture {
protected:
    void SetUp() override
    {
        // The window at its default place: 870..1000 x 0..135 of a 1000 x
        // 800 screen, so the armed rectangle is 0.85..1.02 x -0.02..0.18875.
        Make(mpt_SelectMoveRelease);
        Var("RC_Enabled").SetValueBool(true);
        Poll();
    }
    // Returns the events of the press and drops those of the release. Both inputs come at the same
    // tick, so a tap takes no time on the clock.
    Evs Tap(float x, float y)
    {
        Evs e = Feed(kPress, x, y);
        Feed(kNone, x, y);
        return e;
    }
};

TEST_F(RightClick, APressInTheWindowOrItsMarginArms)
{
    struct Case {
        float x, y;
        bool arms;
    };
    // The margin is 0.02 of the screen on each side. The left limit of 0.85 falls between 0.84 and
    // 0.86, and the lower limit of 0.18875 between 0.18 and 0.19.
    const Case cases[] = {
        {0.9f, 0.1f, true},     // inside
        {0.86f, 0.1f, true},    // left of the window, within the margin
        {0.9f, 0.18f, true},    // below it, within the margin
        {0.84f, 0.1f, false},   // beyond the margin
        {0.9f, 0.19f, false},   // below the margin
        {0.25f, 0.5f, false},
    };
    for (const Case& c : cases) {
        // Each place needs a new output: one left armed by the row before would turn the next
        // press outside the window into a right-click.
        SetUp();
        const Evs e = Tap(c.x, c.y);
        EXPECT_EQ(out_->Armed(), c.arms) << c.x << ", " << c.y;
        if (c.arms) {
            EXPECT_EQ(e, (Evs{Mv(c.x, c.y)})) << "an arming press only moves";
        } else {
            EXPECT_EQ(e, (Evs{Mv(c.x, c.y), LD}));
        }
    }
}

TEST_F(RightClick, TheNextPressElsewhereIsARightClick)
{
    Tap(0.9f, 0.1f);
    ASSERT_TRUE(out_->Armed());
    EXPECT_EQ(Var("RC_Timer").ValueInt(), 0) << "published at the release input";
    After(2000);
    EXPECT_EQ(Feed(kTouch, 0.25f, 0.5f), (Evs{Mv(0.25)})) << "armed: moves only";
    EXPECT_EQ(Var("RC_Timer").ValueInt(), 2000);
    // The right-click is complete within this input and ends the arming. The finger is still down,
    // so the following input already counts as a press for the press type and sends a left down.
    EXPECT_EQ(Feed(kPress, 0.25f, 0.5f), (Evs{Mv(0.25), RD, RU, Mv(0.25)}));
    EXPECT_FALSE(out_->Armed());
    EXPECT_EQ(Var("RC_Timer").ValueInt(), 0);
    EXPECT_EQ(Feed(kPress, 0.25f, 0.5f), (Evs{Mv(0.25), LD})) << "then the press type takes over";
    EXPECT_EQ(Feed(kNone, 0.25f, 0.5f), (Evs{LU}));
}

TEST_F(RightClick, ArmingLapsesSilentlyAndCanBeRenewed)
{
    Tap(0.9f, 0.1f);
    // The limit is inclusive, as with the double-click: 5000 ms still counts and 5001 does not. An
    // input follows each step of the clock, so the output has seen the new time before Armed() is
    // asked.
    After(5000);
    Feed(kNone);
    EXPECT_TRUE(out_->Armed()) << "5000 ms is still within the window";
    After(1);
    EXPECT_EQ(Feed(kNone), (Evs{}));
    EXPECT_FALSE(out_->Armed());
    EXPECT_EQ(Tap(0.25f, 0.5f), (Evs{Mv(0.25), LD})) << "after the lapse an ordinary press";

    // Pressing the window again renews the arming time.
    Tap(0.9f, 0.1f);
    After(3000);
    // A press in the window while armed does not deliver the right-click; it restarts the time.
    // The last press then comes 4000 ms after this one, within the 5000, although 7000 ms after
    // the first.
    Tap(0.95f, 0.05f);
    EXPECT_TRUE(out_->Armed());
    After(4000);
    EXPECT_EQ(Tap(0.25f, 0.5f), (Evs{Mv(0.25), RD, RU, Mv(0.25)})) << "7 s after the first arming";
}

TEST_F(RightClick, ArmingAndDeliveryWorkAcrossTheTickWrap)
{
    Make(mpt_SelectMoveRelease, 0xFFFFF000u);
    Var("RC_Enabled").SetValueBool(true);
    Poll();
    Tap(0.9f, 0.1f);
    // The tick goes from 0xFFFFF000 to 0x1000. The difference must come out as 8192, over the 5000
    // allowed, and not as a negative number.
    After(0x2000);  // 8192 ms, past the wrap: lapsed
    Feed(kNone);
    EXPECT_FALSE(out_->Armed());
    // Setting the clock by hand is harmless at this point because nothing is armed, so no stored
    // time is compared with the jump. The next step ends at tick 0x300, 1024 ms later.
    clock_.Set(0xFFFFFF00u);
    Tap(0.9f, 0.1f);
    After(0x400);  // 1024 ms, past the wrap: still armed
    EXPECT_EQ(Tap(0.25f, 0.5f), (Evs{Mv(0.25), RD, RU, Mv(0.25)}));
}

TEST_F(RightClick, ANegativeArmingTimeFromTheSettingsIsNoTime)
{
    // As an unsigned number -1 would be the longest time there is, and the arming would
    // practically not lapse. It counts as 0, so one millisecond later the press is an ordinary
    // left one.
    Var("RC_TimeMilliSecs").SetValueInt(-1);
    Poll();
    Tap(0.9f, 0.1f);
    After(1);
    EXPECT_EQ(Tap(0.25f, 0.5f), (Evs{Mv(0.25), LD}));
}

TEST_F(RightClick, NeedsAPressTypeThatPresses)
{
    for (const TMousePressType type : {mpt_Disable, mpt_Move, mpt_OnPress, mpt_OnRelease, mpt_SelectMoveRelease,
                                       mpt_SelectHoldRelease}) {
        SCOPED_TRACE(type);
        const bool presses = type != mpt_Disable && type != mpt_Move;
        Make(type);
        Var("RC_Enabled").SetValueBool(true);
        Poll();
        // The flag is published by the input inside Make, so it depends on the press type and not
        // on RC_Enabled.
        EXPECT_EQ(Var("RC_Available").ValueBool(), presses);
        Tap(0.9f, 0.1f);
        EXPECT_EQ(out_->Armed(), presses);
    }
}

TEST_F(OutputFixture, ClosedGatesAndTheStartDelayKeepTheOutputSilent)
{
    struct Case {
        const char* what;
        std::function<void(TKX5_Output&)> close;
        int seconds;
    };
    // One row closes one gate and leaves the others open, which shows that a single closed gate is
    // enough. The start delay is used by the next input without a poll in between.
    const Case cases[] = {
        {"gate 1", [](TKX5_Output& o) { o.SetEnabled1(false); }, 1000},
        {"gate 2", [](TKX5_Output& o) { o.SetEnabled2(false); }, 1000},
        {"gate 3", [](TKX5_Output& o) { o.SetEnabled3(false); }, 1000},
        {"gate 4", [](TKX5_Output& o) { o.SetEnabled4(false); }, 1000},
        {"start delay", [](TKX5_Output&) { Var("StartDelay").SetValueInt(5); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(mpt_SelectMoveRelease);
        c.close(*out_);
        EXPECT_EQ(Feed(kPress, 0.25f, 0.75f, c.seconds), (Evs{}));
        EXPECT_EQ(Var("Button").ValueInt(), 2) << "the level is published all the same";
        EXPECT_EQ(Var("X").ValueFloat(), 0.25f);
        EXPECT_EQ(Var("Y").ValueFloat(), 0.75f);
    }
}

TEST_F(OutputFixture, APressHeldAcrossTheEndOfTheStartDelayIsNoPress)
{
    Make(mpt_OnPress);
    Var("StartDelay").SetValueInt(5);
    // Nothing is sent, but the level of 2 is remembered. At second 5 the level has not risen, so
    // OnPress sees no new press; a click needs the finger to lift and press again.
    EXPECT_EQ(Feed(kPress, 0.5f, 0.5f, 4), (Evs{}));
    // The delay is over when the seconds equal it: 5 is enough for a delay of 5.
    EXPECT_EQ(Feed(kPress, 0.5f, 0.5f, 5), (Evs{Mv(0.5)})) << "moves, but no click";
    EXPECT_EQ(Feed(kNone, 0.5f, 0.5f, 5), (Evs{}));
    EXPECT_EQ(Feed(kPress, 0.5f, 0.5f, 6), (Evs{Mv(0.5), LD, LU}));
}

TEST_F(OutputFixture, TheStartDelayIsClampedTo0To120Seconds)
{
    Make(mpt_Move);
    const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {60, 60}, {120, 120}, {500, 120}};
    for (auto [stored, used] : cases) {
        Var("StartDelay").SetValueInt(stored);
        EXPECT_EQ(out_->GetStartDelay(), used) << stored;
    }
    Var("StartDelay").SetValueInt(500);
    // With 500 stored, the first move comes at second 120, so inputs use the clamped value too and
    // not just the getter.
    EXPECT_EQ(Feed(kTouch, 0.5f, 0.5f, 119), (Evs{}));
    EXPECT_EQ(Feed(kTouch, 0.5f, 0.5f, 120), (Evs{Mv(0.5)}));
}

// Closing a gate has to send the release itself, because the inputs that follow are silent and the
// system would be left with a button stuck down.
TEST_F(OutputFixture, AGateClosingWhileTheButtonIsHeldReleasesIt)
{
    struct Case {
        const char* what;
        std::function<void(TKX5_Output&)> close;
    };
    const Case cases[] = {
        {"gate 1 by its setter", [](TKX5_Output& o) { o.SetEnabled1(false); }},
        {"gate 1 from the panel", [](TKX5_Output& o) {
             // No sharing runs in this fixture, so writing the variable does not reach the output
             // by itself and the change handler is called by hand.
             Var("Enabled").SetValueBool(false);
             o.DoEnableChange(nullptr);
         }},
        {"gate 2 (a settings load)", [](TKX5_Output& o) { o.SetEnabled2(false); }},
        {"gate 3 (the sensitivity procedure)", [](TKX5_Output& o) { o.SetEnabled3(false); }},
        {"gate 4 (a calibration)", [](TKX5_Output& o) { o.SetEnabled4(false); }},
        {"another press type", [](TKX5_Output& o) { o.SetPressType(mpt_OnPress); }},
        {"a reset", [](TKX5_Output& o) { o.Reset(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(mpt_SelectMoveRelease);
        Feed(kPress);
        ASSERT_TRUE(out_->GetPressed());
        // Drops the move and the down of the press, so what remains is what closing sent.
        events_.clear();
        c.close(*out_);
        EXPECT_EQ(events_, (Evs{LU})) << "left up at once";
        EXPECT_FALSE(out_->GetPressed());
    }

    // The right button too, should it be held.
    Make(mpt_SelectMoveRelease);
    // Pressed directly, because a right-click sends its down and up within one input and leaves
    // nothing held between inputs.
    out_->MouseRightPress();
    events_.clear();
    out_->SetEnabled4(false);
    EXPECT_EQ(events_, (Evs{RU}));

    // And when the output goes away.
    Make(mpt_SelectMoveRelease);
    Feed(kPress);
    Evs last;
    // Replaces the fixture's callback, whose sender check would fail here: out_ is already null
    // while the destructor runs. The list is declared before the reset, so it is still there when
    // the release arrives.
    out_->OnMouseSend = [&last](TObject*, TWinVersionType, uint32_t f, int32_t x, int32_t y, uint32_t) {
        last.push_back({f, x, y});
    };
    out_.reset();
    EXPECT_EQ(last, (Evs{LU}));
}

// Calling an empty std::function throws, so the output has to check for a receiver first. The held
// state must change even so, or a receiver attached later would meet a wrong one.
TEST_F(OutputFixture, WithoutAReceiverTheHeldStateStillFollows)
{
    Make(mpt_SelectMoveRelease);
    out_->OnMouseSend = nullptr;
    Feed(kPress);
    EXPECT_TRUE(out_->GetPressed());
    Feed(kNone);
    EXPECT_FALSE(out_->GetPressed());
}

// Converting NaN or infinity to an integer is undefined in C++, so such a position must be dropped
// before it is scaled. One bad axis drops the whole move, not just its own half.
TEST_F(OutputFixture, APositionThatIsNoNumberMovesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Make(mpt_SelectMoveRelease);
    EXPECT_EQ(Feed(kTouch, nan, 0.5f), (Evs{}));
    EXPECT_EQ(Feed(kTouch, 0.5f, inf), (Evs{}));
    EXPECT_EQ(Feed(kTouch, -inf, -inf), (Evs{}));
    EXPECT_EQ(Feed(kTouch, 0.5f, 0.5f), (Evs{Mv(0.5)}));
    // A magnitude that is no number is no touch.
    EXPECT_EQ(Feed(nan, 0.5f, 0.5f), (Evs{}));
    // A comparison such as NaN > 20 is false, so no threshold is passed and the level is 0.
    EXPECT_EQ(Var("Button").ValueInt(), 0);
}

TEST_F(OutputFixture, PositionsOffTheScreenStopAtItsEdges)
{
    Make(mpt_Move);
    // The position is limited to 0..1 before scaling, so -0.5 gives 0 and 1.5 gives 65535.
    EXPECT_EQ(Feed(kTouch, -0.5f, 1.5f), (Evs{{0x8001, 0, 65535}}));
    EXPECT_EQ(Feed(kTouch, 1.0f, 0.0f), (Evs{{0x8001, 65535, 0}}));
}

TEST_F(OutputFixture, LevelsFollowWithHysteresisOnlyWhileHeld)
{
    struct Case {
        float m;
        bool held;
        int level;
    };
    // 0.95 x 20 = 19, 0.95 x 40 = 38.
    const Case cases[] = {{20, false, 0}, {20.5f, false, 1}, {40, false, 1}, {40.5f, false, 2},
                          {19, true, 0},  {19.5f, true, 1},  {38, true, 1},  {38.5f, true, 2}};
    for (const Case& c : cases) {
        Make(mpt_Disable);
        // Sets the held state before the first input. The press type is Disable, which sends no
        // buttons of its own, so the held state is what the row asks for.
        if (c.held) out_->MouseLeftPress();
        Feed(c.m);
        EXPECT_EQ(Var("Button").ValueInt(), c.level) << c.m << (c.held ? " held" : "");
    }
}

TEST_F(OutputFixture, TheRightClickRectangleFollowsTheWindowInScreenFractions)
{
    Make(mpt_SelectMoveRelease);
    Var("RC_Enabled").SetValueBool(true);
    Var("RC_Panel_X").SetValueInt(100);
    Var("RC_Panel_Y").SetValueInt(400);
    Var("RC_Panel_W").SetValueInt(200);
    Var("RC_Panel_H").SetValueInt(80);
    // The changed place is in the variables, but the output goes on using the rectangle worked out
    // at its last poll.
    EXPECT_FALSE(out_->IsInPanel(0.2f, 0.55f)) << "not before the next poll";
    Poll();
    // 0.08..0.32 x 0.48..0.62
    EXPECT_TRUE(out_->IsInPanel(0.2f, 0.55f));
    // Just inside the upper left corner: 100/1000 - 0.02 = 0.08 across and 400/800 - 0.02 = 0.48
    // down. The next three points lie just beyond the left, right and lower edges.
    EXPECT_TRUE(out_->IsInPanel(0.081f, 0.481f));
    EXPECT_FALSE(out_->IsInPanel(0.079f, 0.55f));
    EXPECT_FALSE(out_->IsInPanel(0.321f, 0.55f));
    EXPECT_FALSE(out_->IsInPanel(0.2f, 0.621f));
    // A screen of no size is taken as 1 x 1 pixels.
    screen_.Set(0, 0);
    Poll();
    // Taking the size as 1 avoids a division by 0. The rectangle then spans 99.98..300.02 across,
    // far from 0.2.
    EXPECT_FALSE(out_->IsInPanel(0.2f, 0.55f));
}

// ---------------------------------------------------------------- variables

TEST(OutputVariables, AreCreatedInOrderWithTheirInitialValues)
{
    platform::ManualTickClock clock;
    platform::FixedScreenSize screen(1280, 1024);
    TKX5_Output out(clock, screen);
    struct Row {
        const char* name;
        const char* type;
        bool saveable;
        double initial;
    };
    // The table's order is part of the test, as row i is compared with the i-th variable created.
    // The rows that are not saveable hold live state; settings and the window's place are
    // saveable. The default X puts the window against the right edge: 1280 - 130 = 1150.
    const Row rows[] = {
        {"Enabled", "Boo", true, 0},         {"PressType", "Int", true, 0},     {"X", "Flo", false, 0.5},
        {"Y", "Flo", false, 0.5},            {"Button", "Int", false, 0},       {"CrudeTouch", "Int", false, 0},
        {"StartDelay", "Int", true, 0},      {"DC_Available", "Boo", false, 0}, {"DC_Enabled", "Boo", true, 0},
        {"DC_RadiusPixels", "Int", true, 25}, {"DC_TimeMilliSecs", "Int", true, 500},
        {"DC_Timer", "Int", false, 0},       {"RC_Available", "Boo", false, 0}, {"RC_Enabled", "Boo", true, 0},
        {"RC_TimeMilliSecs", "Int", true, 5000}, {"RC_Timer", "Int", false, 0},
        {"RC_Panel_X", "Int", true, 1280 - 130}, {"RC_Panel_Y", "Int", true, 0},
        {"RC_Panel_W", "Int", true, 130},    {"RC_Panel_H", "Int", true, 135},
    };
    std::vector<TShareVarBase*> vars;
    // The registry can hold variables of other sections too, so just those of Output are compared.
    for (TShareVarBase* v : TShareManBase::Existing()->Registry())
        if (v->SecName() == "Output") vars.push_back(v);
    // An assertion that stops the test, because the loop below indexes rows by the number of
    // variables found.
    ASSERT_EQ(vars.size(), std::size(rows));
    for (size_t i = 0; i < vars.size(); ++i) {
        const Row& r = rows[i];
        TShareVarBase* v = vars[i];
        EXPECT_EQ(v->VarName(), r.name) << i;
        EXPECT_EQ(v->GetVarType(), r.type) << r.name;
        EXPECT_EQ(v->VarCount(), 1) << r.name;
        EXPECT_EQ(v->Saveable(), r.saveable) << r.name;
        // Brings the three types to one number so that a single column can hold the initial
        // values. The 0.5 is exact in float, so an equality check is enough.
        const double value = std::string(r.type) == "Boo"   ? (v->ValueBool() ? 1.0 : 0.0)
                             : std::string(r.type) == "Flo" ? v->ValueFloat()
                                                            : v->ValueInt();
        EXPECT_EQ(value, r.initial) << r.name;
    }
    EXPECT_EQ(out.GetPressType(), mpt_Disable);
    EXPECT_FALSE(out.GetEnabled1());
    EXPECT_TRUE(out.GetEnabled2() && out.GetEnabled3() && out.GetEnabled4());
}

TEST(OutputVariables, OnlyTheLevelAndTheSettersSignal)
{
    platform::ManualTickClock clock;
    platform::FixedScreenSize screen;
    TKX5_Output out(clock, screen);
    test::HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());

    out.SetPressType(mpt_SelectMoveRelease);
    out.SetEnabled1(true);
    // Moves X, Y, CrudeTouch and both availability flags away from their initial values, so their
    // lack of signals below is not for lack of a change. Button goes from 0 to 1 and accounts for
    // its one signal.
    out.Input(nullptr, 0.25f, 0.75f, kTouch, kTT, kPT, 3, 10);
    sharing.Poll();
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(&Var("PressType")), 1);
    EXPECT_EQ(sharing.Signals(&Var("Enabled")), 1);
    EXPECT_EQ(sharing.Signals(&Var("Button")), 1);
    for (const char* silent : {"X", "Y", "CrudeTouch", "DC_Available", "RC_Available", "DC_Timer", "RC_Timer"})
        EXPECT_EQ(sharing.Signals(&Var(silent)), 0) << silent;
    EXPECT_EQ(Var("CrudeTouch").ValueInt(), 3);
    EXPECT_EQ(Var("Y").ValueFloat(), 0.75f);
    EXPECT_TRUE(Var("DC_Available").ValueBool());
    EXPECT_TRUE(Var("RC_Available").ValueBool());

    // The panel's writes reach the output through the change handlers.
    Var("PressType").SetValueInt(mpt_OnPress);
    // No handler is called by hand here: the sharing is active, so the polls below deliver both
    // writes to the output.
    Var("Enabled").SetValueBool(false);
    sharing.Poll();
    sharing.Poll();
    EXPECT_EQ(out.GetPressType(), mpt_OnPress);
    EXPECT_FALSE(out.GetEnabled1());
    // A value out of range stays in the variable and is used clamped.
    Var("PressType").SetValueInt(9);
    sharing.Poll();
    sharing.Poll();
    // 9 is limited to the highest press type. The variable is not corrected, so code that needs
    // the type in use must ask GetPressType and not read the variable.
    EXPECT_EQ(out.GetPressType(), mpt_SelectHoldRelease);
    EXPECT_EQ(Var("PressType").ValueInt(), 9);
}

}  // namespace
}  // namespace tavrel
