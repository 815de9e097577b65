// The right-click window's rules without a display: when it shows, how it
// stays on the screen, what it stores, its colour and its close box.
#include "driver/host/KX5_Output.h"
#include "driver/host/KX5_OutputPanel.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavrel {
namespace {

using B = TRightClickWindow::Bounds;
using test::FindVar;

// Keeps the window's state in public fields, so a test reads what the panel did and writes what a
// user would do. The counters go up on a call even if the value is the same, which lets a test
// tell a repeated call from none.
class FakeWindow final : public TRightClickWindow {
public:
    Bounds GetBounds() const override { return bounds; }
    void SetBounds(const Bounds& b) override
    {
        bounds = b;
        ++boundsSets;
    }
    bool GetVisible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    void StayOnTop() override { ++onTop; }
    Colour GetColour() const override { return colour; }
    void SetColour(Colour c) override
    {
        colour = c;
        ++colourSets;
    }

    // Differs from the output's default place, so a first placement shows up as a change.
    Bounds bounds{3, 3, 200, 100};
    bool visible = false;
    int onTop = 0;
    int boundsSets = 0;
    Colour colour = Colour::ButtonFace;
    int colourSets = 0;
};

// The mouse output and the window's panel in one process, as in the driver,
// sharing active; the calibration's Busy variable stands in for the
// calibration.
class PanelFixture : public ::testing::Test {
protected:
    PanelFixture()
    {
        // This body runs after the members below are built, so panel_ already exists before
        // Calib/Busy does and cannot have found it while being constructed. It still runs before
        // SetUp activates the sharing.
        calibPoly_.AddItem("Calib", "Busy", "Bool", 1, nullptr, nullptr, false)->SetValueBoolX(false);
    }
    void SetUp() override { ASSERT_TRUE(sharing_.Activate()); }
    TShareVarBase& Out(const char* name) { return *FindVar("Output", name); }
    void Show()
    {
        Out("RC_Available").SetValueBool(true);
        Out("RC_Enabled").SetValueBool(true);
    }

    // The order of these members matters: output_ takes clock_ and screen_, and panel_ takes
    // window_ and screen_, so those come first. Destruction runs backwards, and the sharing goes
    // before the variables' owners.
    platform::ManualTickClock clock_;
    platform::FixedScreenSize screen_{1024, 768};
    TShareVarPoly calibPoly_;
    TKX5_Output output_{clock_, screen_};
    FakeWindow window_;
    TKX5_OutputPanel panel_{&window_, screen_};
    test::HandPolledSharing sharing_;
};

TEST_F(PanelFixture, ShowsOnlyWhileRightClickIsAvailableAndOnAndNoCalibrationRuns)
{
    struct Case {
        bool available, enabled, busy, shown;
    };
    // The rows run in sequence on one window, so they also cover the changes between states:
    // shown, then hidden when availability goes, and shown again at the end once Busy is cleared.
    const Case cases[] = {{true, true, false, true},  {false, true, false, false}, {true, false, false, false},
                          {true, true, true, false},  {false, false, false, false}, {true, true, false, true}};
    for (const Case& c : cases) {
        // Written by hand, because no input is fed here that would make the output publish its own
        // value.
        Out("RC_Available").SetValueBool(c.available);
        Out("RC_Enabled").SetValueBool(c.enabled);
        FindVar("Calib", "Busy")->SetValueBool(c.busy);
        // The count runs on through the rows, so the check below uses the difference made by one
        // poll.
        const int onTop = window_.onTop;
        panel_.DoPoll(nullptr);
        EXPECT_EQ(window_.visible, c.shown) << c.available << c.enabled << c.busy;
        EXPECT_EQ(window_.onTop - onTop, c.shown ? 1 : 0) << "kept on top while shown";
    }
}

TEST_F(PanelFixture, RightClickNeedsAPressTypeThatPresses)
{
    output_.SetPressType(mpt_Move);
    Out("RC_Enabled").SetValueBool(true);
    // A magnitude of 0 is no touch. The input is fed because it makes the output publish
    // RC_Available from its press type, which the panel reads at its next poll.
    output_.Input(nullptr, 0.5f, 0.5f, 0.0f, 20.0f, 40.0f, 0, 0);
    panel_.DoPoll(nullptr);
    EXPECT_FALSE(window_.visible);
    output_.SetPressType(mpt_OnPress);
    output_.Input(nullptr, 0.5f, 0.5f, 0.0f, 20.0f, 40.0f, 0, 0);
    panel_.DoPoll(nullptr);
    EXPECT_TRUE(window_.visible);
}

// The size is limited to 1..screen first and the position to 0..screen minus size after it. A
// width of 2000 becomes 1024, which leaves 0 as the sole left edge.
TEST(PanelClamp, HoldsTheWindowOnTheScreenWithSomeArea)
{
    struct Case {
        const char* what;
        B in, out;
    };
    const Case cases[] = {
        {"inside", {100, 100, 130, 135}, {100, 100, 130, 135}},
        {"left of the screen", {-50, 10, 130, 135}, {0, 10, 130, 135}},
        {"above it", {10, -7, 130, 135}, {10, 0, 130, 135}},
        {"partly off the right edge", {950, 10, 130, 135}, {1024 - 130, 10, 130, 135}},
        {"partly off the bottom", {10, 700, 130, 135}, {10, 768 - 135, 130, 135}},
        {"wider than the screen", {-20, 10, 2000, 135}, {0, 10, 1024, 135}},
        {"taller than the screen", {10, 100, 130, 5000}, {10, 0, 130, 768}},
        {"of negative size", {100, 100, -40, -1}, {100, 100, 1, 1}},
        {"far away", {2147483000, 2147483000, 130, 135}, {1024 - 130, 768 - 135, 130, 135}},
    };
    for (const Case& c : cases) EXPECT_EQ(TKX5_OutputPanel::Clamp(c.in, 1024, 768), c.out) << c.what;
    // With the size held at 1, the largest position would be 0 - 1 = -1. The lower limit of 0 wins
    // over it.
    EXPECT_EQ(TKX5_OutputPanel::Clamp({5, 5, 130, 135}, 0, 0), (B{0, 0, 1, 1})) << "a screen of no size";
}

TEST_F(PanelFixture, AShownWindowIsPulledOntoTheScreenAndStoredSilently)
{
    // No DoPoll has been called yet: the fixture's set-up alone has moved the window away from 3,
    // 3.
    EXPECT_EQ(window_.bounds, (B{1024 - 130, 0, 130, 135})) << "the output's default place, at the first poll";

    Show();
    window_.bounds = {950, -20, 130, 135};  // dragged off the top-right corner
    panel_.DoPoll(nullptr);
    EXPECT_EQ(window_.bounds, (B{1024 - 130, 0, 130, 135}));
    EXPECT_EQ(Out("RC_Panel_X").ValueInt(), 1024 - 130);
    EXPECT_EQ(Out("RC_Panel_Y").ValueInt(), 0);
    window_.bounds = {300, 200, 150, 90};  // moved and resized by the user
    // Drops the signals recorded so far, so the counts below belong to this store alone.
    sharing_.Clear();
    panel_.DoPoll(nullptr);
    sharing_.Poll();
    sharing_.Poll();
    EXPECT_EQ(Out("RC_Panel_X").ValueInt(), 300);
    EXPECT_EQ(Out("RC_Panel_Y").ValueInt(), 200);
    EXPECT_EQ(Out("RC_Panel_W").ValueInt(), 150);
    EXPECT_EQ(Out("RC_Panel_H").ValueInt(), 90);
    for (const char* n : {"RC_Panel_X", "RC_Panel_Y", "RC_Panel_W", "RC_Panel_H"})
        EXPECT_EQ(sharing_.Signals(&Out(n)), 0) << n << " is stored without a signal";
    EXPECT_EQ(window_.bounds, (B{300, 200, 150, 90})) << "a silent store does not move the window back";

    // The mouse output takes the new place after its next poll: 300/1024 is
    // about 0.29, so 0.35 is inside.
    output_.DoPanelPoll(nullptr);
    // Down the screen the window covers 200..290 of 768, about 0.26..0.38, so 0.35 is inside that
    // way too. At the default place by the right edge it would be outside.
    EXPECT_TRUE(output_.IsInPanel(0.35f, 0.35f));
}

TEST_F(PanelFixture, ASignalledPlaceMovesTheWindowInOneCall)
{
    // The set-up has already placed the window, so the calls are counted from here.
    const int sets = window_.boundsSets;
    // Right-click is still off, so this also shows that a hidden window is moved. The width of -10
    // becomes 1 and the left edge of -50 becomes 0, while Y and H keep their defaults of 0 and
    // 135.
    Out("RC_Panel_X").SetValueInt(-50);
    Out("RC_Panel_W").SetValueInt(-10);
    sharing_.Poll();
    sharing_.Poll();
    EXPECT_EQ(window_.bounds, (B{0, 0, 1, 135})) << "placed on the screen, with some area";
    EXPECT_EQ(window_.boundsSets - sets, 1) << "once, though two variables changed";
    Out("RC_Panel_X").SetValueInt(300);
    Out("RC_Panel_W").SetValueInt(130);
    sharing_.Poll();
    sharing_.Poll();
    EXPECT_EQ(window_.bounds, (B{300, 0, 130, 135})) << "a place on the screen is taken as stored";
    Show();
    panel_.DoPoll(nullptr);
    EXPECT_EQ(Out("RC_Panel_X").ValueInt(), 300);
}

// The colour follows RC_Timer: a value other than 0 gives green, and 0 gives back the face colour
// the window began with.
TEST_F(PanelFixture, IsGreenWhileARightClickIsArmed)
{
    Out("RC_Timer").SetValueInt(1);
    panel_.DoRCTimerPoll(nullptr);
    EXPECT_EQ(window_.colour, TRightClickWindow::Colour::Green);
    panel_.DoRCTimerPoll(nullptr);
    EXPECT_EQ(window_.colourSets, 1) << "set only when it changes";
    Out("RC_Timer").SetValueInt(0);
    panel_.DoRCTimerPoll(nullptr);
    EXPECT_EQ(window_.colour, TRightClickWindow::Colour::ButtonFace);
    EXPECT_EQ(window_.colourSets, 2);
}

TEST_F(PanelFixture, TheCloseBoxSwitchesRightClickOff)
{
    Show();
    panel_.DoPoll(nullptr);
    ASSERT_TRUE(window_.visible);
    // Show's own write to RC_Enabled would count as a signal too. It is delivered and cleared
    // here, so the count of 1 below comes from DoClose.
    sharing_.Poll();
    sharing_.Clear();
    panel_.DoClose(nullptr);
    window_.visible = false;  // the window closes
    sharing_.Poll();
    sharing_.Poll();
    EXPECT_FALSE(Out("RC_Enabled").ValueBool());
    EXPECT_EQ(sharing_.Signals(&Out("RC_Enabled")), 1) << "the panel's check box follows";
    panel_.DoPoll(nullptr);
    EXPECT_FALSE(window_.visible) << "and the window does not come back";

    // Closing a window that is not meant to show changes nothing.
    Out("RC_Enabled").SetValueBool(true);
    // Busy alone makes the window one that should be hidden. A close arriving in that state must
    // leave the user's setting as it is, or right-click would stay off after the calibration.
    FindVar("Calib", "Busy")->SetValueBool(true);
    panel_.DoClose(nullptr);
    EXPECT_TRUE(Out("RC_Enabled").ValueBool());
}

// No mouse output is built here, so the RC_ variables are there with just the panel made. Both are
// set to true so that DoClose would have something to switch off if there were a window.
TEST(PanelWithoutWindow, DoesNothing)
{
    platform::FixedScreenSize screen;
    TKX5_OutputPanel panel(nullptr, screen);
    FindVar("Output", "RC_Available")->SetValueBool(true);
    FindVar("Output", "RC_Enabled")->SetValueBool(true);
    panel.DoPoll(nullptr);
    panel.DoPositionChange(nullptr);
    panel.DoRCTimerPoll(nullptr);
    panel.DoClose(nullptr);
    EXPECT_TRUE(FindVar("Output", "RC_Enabled")->ValueBool());
}

}  // namespace
}  // namespace tavrel
