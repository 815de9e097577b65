// The calibration frame and screen, ticked by hand: where the targets go,
// which counts reach the gauges, and the order of hiding and cancelling.

#include "driver/processing/KX5_Calibrate.h"
#include "panel/frames/calib/KXG5_Calib.h"
#include "panel/frames/calib/KXG5_CalibScreen.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrel {
namespace {

using Targets = std::array<float, kCalibGauges>;
// Fractions of the screen at which the targets are centred, in gauge order: top left, top right,
// bottom left, middle. The first three must agree with the Ref_ values the fixture writes, as a
// later test compares the frame's layout with one made from these.
const Targets kInsetX{0.1f, 0.9f, 0.1f, 0.5f};
const Targets kInsetY{0.1f, 0.1f, 0.9f, 0.5f};

TEST(CalibLayout, GaugesAreSquaresAFifthOfTheWidthCentredOnTheTargets)
{
    struct Case {
        int w, h;
        std::array<TKX5_Bounds, kCalibGauges> bounds;
    };
    // At 1024 wide a gauge is 204.8 across, kept as 204, while half of it counts as 102.4 before
    // the corner is truncated toward zero. Top left: 0.1 * 1024 - 102.4 = 0 and 0.1 * 768 - 102.4
    // = -25.6, so -25. Bottom left: 0.9 * 768 - 102.4 = 588.8, so 588. The negative tops are
    // expected: a square sized by the width overhangs a screen that is less high than wide.
    const Case cases[] = {
        {1024, 768, {{{0, -25, 204, 204}, {819, -25, 204, 204}, {0, 588, 204, 204}, {409, 281, 204, 204}}}},
        {800, 600, {{{0, -20, 160, 160}, {640, -20, 160, 160}, {0, 460, 160, 160}, {320, 220, 160, 160}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(LayoutTargets(c.w, c.h, kInsetX, kInsetY), c.bounds) << c.w << "x" << c.h;
}

TEST(CalibLayout, TargetsFromABadSettingsFileSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each bad value is paired with another in the other axis, so one axis cannot spoil its
    // neighbour unnoticed. The 1e30 entries are finite and stay so when multiplied by 1024, which
    // means a check for infinity alone would not be enough. The single good value, 0.5, still
    // gives 384 - 102.4 = 281.6, hence 281.
    const auto b = LayoutTargets(1024, 768, {nan, inf, -inf, 1e30f}, {-1e30f, nan, 0.5f, inf});
    const int far = 1 << 24;
    EXPECT_EQ(b[0].Left, -far);  // not a number: off the screen, never undefined
    EXPECT_EQ(b[0].Top, -far);
    EXPECT_EQ(b[1].Left, far);
    EXPECT_EQ(b[1].Top, -far);
    EXPECT_EQ(b[2].Left, -far);
    EXPECT_EQ(b[2].Top, 281);
    EXPECT_EQ(b[3].Left, far);
    EXPECT_EQ(b[3].Top, far);
    // The size comes from the screen's width alone, so bad fractions leave it as it is.
    for (const TKX5_Bounds& r : b) EXPECT_EQ(r.Width, 204);

    // A screen of no size puts every gauge at its corner with no size.
    for (const TKX5_Bounds& r : LayoutTargets(0, 0, kInsetX, kInsetY)) EXPECT_EQ(r, (TKX5_Bounds{0, 0, 0, 0}));
}

TEST(CalibLayout, StartPanelIsCentredInTheGroupBox)
{
    // (590 - 265) / 2 = 162.5 gives 162 and (300 - 177) / 2 = 61.5 gives 61. In the small box
    // below, (100 - 265) / 2 = -82.5 gives -82, where rounding down would give -83.
    EXPECT_EQ(CalibStartPanelPlace(590, 300), (TKX5_Bounds{162, 61, 265, 177}));
    // Smaller than the panel: the offsets go negative, truncated toward zero.
    EXPECT_EQ(CalibStartPanelPlace(100, 100), (TKX5_Bounds{-82, -38, 265, 177}));
}

// Stands in for the window and writes calls down in one list. The fixture's probe handlers append
// to the same list, so a test can compare the order of screen calls and driver writes in a single
// expectation.
class RecordingScreen : public TKXGF5_CalibScreenView {
public:
    void ShowScreen() override { events.push_back("show"); }
    void HideScreen() override { events.push_back("hide"); }
    int ScreenWidth() const override { return 1024; }
    int ScreenHeight() const override { return 768; }
    void SetGaugePosition(int g, int p) override { events.push_back("gauge " + std::to_string(g) + " " + std::to_string(p)); }
    // Kept out of the event list, so the expected sequences need not mention layout.
    void SetGaugeBounds(int g, const TKX5_Bounds& r) override { bounds[static_cast<size_t>(g)] = r; }

    std::vector<std::string> events;
    std::array<TKX5_Bounds, kCalibGauges> bounds{};
};

// The start panel's availability, as the frame last set it.
class RecordingView : public TKXGF5_CalibView {
public:
    // Ignored: the tests look at the frame's behaviour on a disabled tab, not at this call.
    void SetFrameEnabled(bool) override {}
    void SetStartAvailable(bool available) override { startAvailable = available; }
    // Empty until the frame first sets it, so comparing with false also fails when the frame has
    // said nothing.
    std::optional<bool> startAvailable;
};

// The test process is the group's master and plays the driver through probe
// variables of the same names: a signalled write of a probe reaches the
// frame's handlers at the next poll, and the frame's writes reach the probes'.
class CalibFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kCalibGauges; ++i)
            counts_[static_cast<size_t>(i)] = probes_.AddItem("Calib", "Count" + std::to_string(i), "Int", 1, nullptr, nullptr, false);
        start_ = probes_.AddItem("Calib", "Start", "Bool", 1, [this](TObject*) { screen_.events.push_back("Start written"); }, nullptr, false);
        cancel_ = probes_.AddItem("Calib", "Cancel", "Bool", 1, [this](TObject*) { screen_.events.push_back("Cancel written"); }, nullptr, false);
        busy_ = probes_.AddItem("Calib", "Busy", "Bool", 1, nullptr, nullptr, false);
        const char* refs[6] = {"Ref_TL_X", "Ref_TL_Y", "Ref_TR_X", "Ref_TR_Y", "Ref_BL_X", "Ref_BL_Y"};
        const float values[6] = {0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.9f};
        // There is no reference for the fourth gauge among these; its place in the middle is
        // expected without one.
        for (int i = 0; i < 6; ++i) probes_.AddItem("Calibrate", refs[i], "Float", 1, nullptr, nullptr, false)->SetValueFloatX(values[i]);

        screenLogic_ = std::make_unique<TKXGF5_CalibScreen>(&screen_);
        frame_ = std::make_unique<TKXGF5_Calib>(*screenLogic_, &view_);
        // Called from SetUp, when the derived fixture is fully constructed, so its override of
        // Master() takes effect.
        manager_.SetMaster(Master());
        manager_.SetActive(true);
        // The first poll tells the frame whether a driver is present; tests read startAvailable
        // without polling again.
        Poll();
        screen_.events.clear();
    }
    // Whether this process plays the driver, the group's master.
    virtual bool Master() const { return true; }
    void TearDown() override
    {
        // Sharing stops and the master role is given up before the frame goes, and the frame goes
        // before the screen logic it was constructed with.
        manager_.SetActive(false);
        manager_.SetMaster(false);
        frame_.reset();
        screenLogic_.reset();
    }
    // Runs one poll on the spot, so a test decides exactly when pending writes are delivered.
    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    void DriverWritesCount(int i, int value)
    {
        // The poll delivers whatever else is pending too, such as a start the frame has just
        // written.
        counts_[static_cast<size_t>(i)]->SetValueInt(value);
        Poll();
    }

    // Members are destroyed in reverse order: the executor and the two recorders are declared
    // ahead of the objects that are given their addresses, and so outlive them.
    platform::ManualExecutor executor_;
    TShareManager manager_{&executor_};
    TShareVarPoly probes_;
    std::array<TShareVarBase*, kCalibGauges> counts_{};
    TShareVarBase* start_ = nullptr;
    TShareVarBase* cancel_ = nullptr;
    TShareVarBase* busy_ = nullptr;
    RecordingScreen screen_;
    RecordingView view_;
    std::unique_ptr<TKXGF5_CalibScreen> screenLogic_;
    std::unique_ptr<TKXGF5_Calib> frame_;
};

TEST_F(CalibFrame, StartShowsTheScreenWithEveryGaugeResetThenAsksTheDriver)
{
    frame_->StartCalibrationPanelClick(nullptr);
    EXPECT_TRUE(screenLogic_->Visible());
    Poll();
    // All four gauges go back to -1, the cancel box included, and the start is the last entry.
    EXPECT_EQ(screen_.events, (std::vector<std::string>{"show", "gauge 0 -1", "gauge 1 -1", "gauge 2 -1", "gauge 3 -1",
                                                        "Start written"}));
    EXPECT_EQ(screen_.bounds, LayoutTargets(1024, 768, kInsetX, kInsetY));
    EXPECT_TRUE(start_->ValueBool());
}

TEST_F(CalibFrame, CountsReachTheGaugesWhileTheScreenIsShownWhateverTheTab)
{
    struct Case {
        bool enabled, shown;
        int count;
        bool reaches;
    };
    // The outcome follows the shown column alone. The values -1 and 101, at which a target is
    // hidden, must pass through unfiltered, since they are what makes a finished target disappear.
    const Case cases[] = {
        {true, true, 0, true},   {true, true, 50, true},   {true, true, -1, true},  {true, true, 101, true},
        {false, true, 50, true}, {true, false, 50, false}, {false, false, 50, false},
    };
    for (const Case& c : cases) {
        for (int target = 0; target < kCalibGauges; ++target) {
            SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " shown " << c.shown << " count " << c.count
                                            << " target " << target);
            frame_->SetEnabled(c.enabled);
            if (c.shown) screenLogic_->Show(); else screenLogic_->Hide();
            // Drops what showing or hiding has just recorded, together with the 7777 of the
            // previous round.
            screen_.events.clear();
            DriverWritesCount(target, c.count);
            const std::vector<std::string> shown{"gauge " + std::to_string(target) + " " + std::to_string(c.count)};
            EXPECT_EQ(screen_.events, c.reaches ? shown : std::vector<std::string>{});
            DriverWritesCount(target, 7777);  // the next case's write is a change
        }
    }
}

TEST_F(CalibFrame, TheDriverMovingOnWhileAnotherTabIsActiveShowsTheNextTarget)
{
    // The screen stays up over every tab: a target the driver finishes while
    // the user is on another tab goes, and the next one comes.
    frame_->StartCalibrationPanelClick(nullptr);
    DriverWritesCount(0, 0);
    DriverWritesCount(3, 0);
    frame_->SetEnabled(false);
    screen_.events.clear();
    DriverWritesCount(0, 60);
    DriverWritesCount(0, -1);
    DriverWritesCount(1, 0);
    frame_->SetEnabled(true);
    // Checked after the tab is enabled again: three entries and no more means that coming back
    // replays nothing.
    EXPECT_EQ(screen_.events, (std::vector<std::string>{"gauge 0 60", "gauge 0 -1", "gauge 1 0"}));
    EXPECT_EQ(screenLogic_->Position(0), -1);
    EXPECT_EQ(screenLogic_->Position(1), 0);
}

TEST_F(CalibFrame, EscapeAndTheCancelBoxHideTheScreenBeforeWritingTheCancel)
{
    for (int way = 0; way < 2; ++way) {
        frame_->StartCalibrationPanelClick(nullptr);
        Poll();
        // Clears the show, the resets and the start, leaving just what the cancel causes.
        screen_.events.clear();
        if (way == 0) screenLogic_->FormKeyPress(kEscapeKey); else screenLogic_->KX5_TargetGauge4Click();
        // Checked before the poll, so the hiding cannot depend on the driver's having received the
        // cancel.
        EXPECT_FALSE(screenLogic_->Visible());
        Poll();
        EXPECT_EQ(screen_.events, (std::vector<std::string>{"hide", "Cancel written"})) << way;
        // Puts the flag back, so the second way also has to raise it from false.
        cancel_->SetValueBoolX(false);
    }
    // Other keys do nothing.
    frame_->StartCalibrationPanelClick(nullptr);
    Poll();
    screen_.events.clear();
    screenLogic_->FormKeyPress('q');
    screenLogic_->FormKeyPress('\r');
    Poll();
    EXPECT_TRUE(screenLogic_->Visible());
    EXPECT_EQ(screen_.events, std::vector<std::string>{});
}

TEST_F(CalibFrame, TheDriverTurningIdleHidesTheScreenOnAnyTab)
{
    frame_->StartCalibrationPanelClick(nullptr);
    busy_->SetValueBool(true);
    // This poll lets the frame see the run as busy before it ends. Being idle is not enough to
    // hide the screen: in the test above it stays up through a poll with Busy never set.
    Poll();
    EXPECT_TRUE(screenLogic_->Visible());
    frame_->SetEnabled(false);
    busy_->SetValueBool(false);
    Poll();
    EXPECT_FALSE(screenLogic_->Visible());
}

TEST_F(CalibFrame, WithADriverTheStartPanelIsLiveAndABusyRunKeepsTheScreen)
{
    EXPECT_EQ(view_.startAvailable, true);
    frame_->StartCalibrationPanelClick(nullptr);
    busy_->SetValueBool(true);
    for (int i = 0; i < 3; ++i) Poll();
    EXPECT_TRUE(screenLogic_->Visible());
    EXPECT_EQ(view_.startAvailable, true);
}

// The group without a master: no driver ever came, or it stopped or was
// killed during a run and left it marked busy in the block.
class CalibFrameWithoutDriver : public CalibFrame {
protected:
    bool Master() const override { return false; }
};

TEST_F(CalibFrameWithoutDriver, TheStartPanelIsNotLiveAndAStartDoesNothing)
{
    EXPECT_EQ(view_.startAvailable, false);
    frame_->StartCalibrationPanelClick(nullptr);
    Poll();
    EXPECT_FALSE(screenLogic_->Visible());
    EXPECT_EQ(screen_.events, std::vector<std::string>{}) << "no screen, no start written to nobody";
    EXPECT_FALSE(start_->ValueBool());
}

TEST_F(CalibFrameWithoutDriver, AScreenLeftUpByADriverThatWentIsHiddenOnAnyTab)
{
    // What the driver left: busy, and the screen shown for its run.
    busy_->SetValueBoolX(true);
    // Shown directly, as a start through the frame does nothing without a driver.
    screenLogic_->Show();
    frame_->SetEnabled(false);
    screen_.events.clear();
    Poll();
    EXPECT_FALSE(screenLogic_->Visible());
    EXPECT_EQ(screen_.events, std::vector<std::string>{"hide"}) << "hidden once, and no cancel written to nobody";
    Poll();
    EXPECT_EQ(screen_.events, std::vector<std::string>{"hide"});
}

TEST_F(CalibFrame, AStartDuringACollectionShowsTheTargetTheDriverSignalsAgain)
{
    // The driver is collecting the top-left target at count 0 while the
    // screen is hidden; a new start re-signals the counts it publishes.
    DriverWritesCount(0, 0);
    frame_->StartCalibrationPanelClick(nullptr);
    Poll();
    screen_.events.clear();
    // The value is 0 both times, so the target appears only if writing an unchanged value still
    // reaches the frame.
    DriverWritesCount(0, 0);
    EXPECT_EQ(screen_.events, std::vector<std::string>{"gauge 0 0"});
}

TEST_F(CalibFrame, ShowingAgainAfterACancelStartsWithTheTargetsHidden)
{
    frame_->StartCalibrationPanelClick(nullptr);
    DriverWritesCount(0, 40);
    DriverWritesCount(3, 20);
    screenLogic_->FormKeyPress(kEscapeKey);
    frame_->StartCalibrationPanelClick(nullptr);
    // No poll follows the second start, so the old 40 and 20 must have been cleared by the start
    // itself.
    for (int i = 0; i < kCalibGauges; ++i) EXPECT_EQ(screenLogic_->Position(i), -1) << i;
}

using Identity = std::tuple<std::string, std::string, std::string, int>;

TEST(CalibCatalogue, EveryVariableTheFrameRegistersIsOneTheDriverRegisters)
{
    // A reference, so its size grows as objects register. The size taken after the driver is built
    // marks where the frame's own entries begin.
    const auto& reg = TShareManBase::GetShareManBase()->Registry();
    auto driver = std::make_unique<TKX5_Calibrate>();
    const size_t driverEnd = reg.size();
    std::vector<Identity> driverVars;
    for (size_t i = 0; i < driverEnd; ++i)
        driverVars.emplace_back(reg[i]->SecName(), reg[i]->VarName(), reg[i]->GetVarType(), reg[i]->VarCount());

    TKXGF5_CalibScreen screen(nullptr);
    TKXGF5_Calib frame(screen, nullptr);
    // Stops the test on a wrong count; with nothing registered the loop below would pass without
    // checking anything.
    ASSERT_EQ(reg.size() - driverEnd, 15u);
    for (size_t i = driverEnd; i < reg.size(); ++i) {
        // Section, name, type and count must all agree, so a variable of the right name but
        // another type fails.
        const Identity v{reg[i]->SecName(), reg[i]->VarName(), reg[i]->GetVarType(), reg[i]->VarCount()};
        EXPECT_NE(std::find(driverVars.begin(), driverVars.end(), v), driverVars.end())
            << std::get<0>(v) << "/" << std::get<1>(v);
    }
}

}  // namespace
}  // namespace tavrel
