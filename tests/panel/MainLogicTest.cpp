// The main window's and the driver control frame's logic, ticked by hand:
// the exit sequence, the stop sequence, the outcome of a save, a start
// after a stop, the start countdown, the frame protocol and the presence
// indicator.

#include "contract/StatusCatalogue.h"
#include "panel/frames/window/KXG5_Main.h"
#include "platform/ProgramLauncher.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarPoly.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

class FakeView : public TKXGF5_MainView, public TKXGF5_StatusView {
public:
    void SetApplicationTitle(const std::string& t) override { appTitle = t; }
    void SetCaption(const std::string& c) override { caption = c; }
    void SetExitCaption(const std::string& c) override { exitCaption = c; }
    int ActivePage() const override { return page; }
    void SetActivePage(int p) override { page = p; }
    void Terminate() override { ++terminates; }
    // Each step stands for 50 ms, in which the test's driver acts.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs) override
    {
        ++waits;
        for (int t = 0; t < timeoutMs; t += 50) {
            if (done()) return true;
            if (whileWaiting) whileWaiting();
        }
        return done();
    }
    void SetBeatCaption(const std::string& c) override { beat.push_back("caption " + c); }
    void SetBeatColor(uint32_t c) override { beat.push_back("color " + std::to_string(c)); }
    void SetFrameEnabled(bool e) override { statusEnabled = e; }

    std::string appTitle, caption, exitCaption;
    int page = -1;
    int terminates = 0;
    int waits = 0;
    std::function<void()> whileWaiting;
    std::vector<std::string> beat;
    bool statusEnabled = false;
};

// Answers the prompts from a script and writes down which were shown. The
// events list is shared with the counter probes, so that it shows the order
// of prompts and commands.
class ScriptedPrompts : public TKXGF5_Prompts {
public:
    explicit ScriptedPrompts(std::vector<std::string>& events) : events_(events) {}
    bool AskSave() override
    {
        events_.push_back("save prompt");
        return saveAnswer;
    }
    bool AskExit() override
    {
        events_.push_back("exit prompt");
        return exitAnswer;
    }
    void TellNotSaved(const std::string& reason, const std::string& kept) override
    {
        events_.push_back("not saved: " + reason + (kept.empty() ? "" : " " + kept));
    }
    void TellUnreachable(const std::string& heading, const std::string& reason, const std::string& remedy) override
    {
        events_.push_back("unreachable: " + heading + ": " + reason + " | " + remedy);
    }
    bool saveAnswer = false;
    bool exitAnswer = false;

private:
    std::vector<std::string>& events_;
};

class TestMain : public TKXGF5_Main {
public:
    using TKXGF5_Main::TKXGF5_Main;
    int slaves = 1;

protected:
    int SlaveCount() const override { return slaves; }
};

// The test process joins the group as its master, so that every signalled
// write of the panel reaches the change handlers of these probes at the next
// poll, while silent writes reach none.
class PanelLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_.succeed = true;
        for (const TShareVarSpec* spec :
             {&status_vars::Save, &status_vars::Load, &status_vars::Terminate, &status_vars::Reset,
              &status_vars::Dirty, &status_vars::HeartBeat}) {
            const std::string name = spec->Name;
            probes_.push_back(AddShareVar(probePoly_, *spec, [this, name](TObject*) {
                events.push_back(name + " " + std::to_string(tick_));
            }));
        }
        TShareManBase::GetShareManBase()->SetMaster(true);
        MakeMain();
    }
    void MakeMain()
    {
        main_ = std::make_unique<TestMain>(TKXGF5_MainPlatform{executor_, launcher_, &clock_}, "/opt/tv/Tavrel_Control",
                                           &view_, &prompts_, TKXGF5_FrameViews{&view_});
        main_->KXGF5_Status.DriverLockHeld = [this] { return lockHeld; };
        DriverAnswers(da_Saves);
    }
    void TearDown() override { main_.reset(); }

    // One tick of the timer, then the poll that follows it.
    void Tick()
    {
        ++tick_;
        main_->SlowTimerTimer();
        Poll();
    }
    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    int Value(const TShareVarSpec& spec)
    {
        for (TShareVarBase* v : probes_)
            if (v->VarName() == spec.Name) return spec.Type == std::string("Bool") ? v->ValueBool() : v->ValueInt();
        ADD_FAILURE() << spec.Name;
        return -1;
    }
    void SetDirty(bool dirty)
    {
        for (TShareVarBase* v : probes_)
            if (v->VarName() == std::string("Dirty")) v->SetValueBoolX(dirty);
    }
    void SetInt(const TShareVarSpec& spec, int value)
    {
        for (TShareVarBase* v : probes_)
            if (v->VarName() == spec.Name) v->SetValueIntX(value);
    }

    // How the test, the group's master, answers a save while the panel waits:
    // it takes the request (the counter back to 0), then beats on, with the
    // flag cleared when the save succeeds.
    enum DriverAnswer { da_Saves, da_Fails, da_Silent };
    void DriverAnswers(DriverAnswer answer)
    {
        view_.whileWaiting = [this, answer] {
            if (answer == da_Silent) return;
            if (Value(status_vars::Save) != 0) {
                SetInt(status_vars::Save, 0);
                return;
            }
            if (answer == da_Saves) SetDirty(false);
            SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
        };
    }
    bool lockHeld = false;

    std::vector<std::string> events;
    platform::ManualExecutor executor_;
    // Stands still unless a test moves it: the heartbeat never looks old.
    platform::ManualTickClock clock_;
    test::RecordingLauncher launcher_;
    FakeView view_;
    ScriptedPrompts prompts_{events};
    TShareVarPoly probePoly_;
    std::vector<TShareVarBase*> probes_;
    std::unique_ptr<TestMain> main_;
    int tick_ = 0;
};

TEST_F(PanelLogic, StartsTheDriverOfItsEditionAndOpensOnTheContactTab)
{
    EXPECT_EQ(launcher_.started, std::vector<std::string>{"/opt/tv/Tavrel_Driver"});
    EXPECT_EQ(main_->ProgramFolder(), "/opt/tv/");
    EXPECT_EQ(view_.appTitle, "Tavrel_Control");
    EXPECT_EQ(view_.caption, "Touchscreen Control Panel");
    EXPECT_EQ(view_.page, tab_Contact);
    EXPECT_EQ(view_.exitCaption, "Exit");
    EXPECT_FALSE(view_.statusEnabled) << "the Connection tab is not the active page";
    EXPECT_FALSE(main_->SharingStarted());
    EXPECT_EQ(main_->StartCountDown(), 2);

    Tick();
    EXPECT_TRUE(main_->SharingStarted());
    EXPECT_TRUE(main_->ShareManager1.GetActive());
}

// A group that cannot be joined at the first tick (here a folder in the way of
// its block) is tried again at every tick until it works.
TEST_F(PanelLogic, AGroupThatCannotBeJoinedAtTheFirstTickIsTriedAtEveryTick)
{
    const auto blocker = test::RuntimeDir() / "MemGrp";
    std::filesystem::create_directories(blocker);
    testing::internal::CaptureStderr();
    Tick();
    Tick();
    EXPECT_TRUE(main_->SharingStarted());
    EXPECT_FALSE(main_->ShareManager1.GetActive());
    main_->KXGF5_Status.ShowHeartBeat();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Not Present");
    std::filesystem::remove(blocker);
    Tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(main_->ShareManager1.GetActive()) << err;
    EXPECT_NE(err.find("panel: joined the sharing group"), std::string::npos) << err;
}

// A runtime directory refused for good is told in the window once, with the
// reason, however many ticks try again; a new reason is told again, and after
// a join the same one would be.
TEST_F(PanelLogic, ARefusedRuntimeDirectoryIsToldOnceWithItsReason)
{
    const auto dir = test::RuntimeDir();
    std::filesystem::permissions(dir, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_FALSE(main_->ShareManager1.GetActive());
    std::vector<std::string> told;
    for (const std::string& e : events)
        if (e.rfind("unreachable: ", 0) == 0) told.push_back(e);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(events);
    EXPECT_NE(told[0].find(kUnreachableHeading), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(dir.string()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("open to other users"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("| make it private with chmod 700 " + dir.string()), std::string::npos)
        << "what the user can do: " << told[0];

    std::filesystem::permissions(dir, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    Tick();
    EXPECT_TRUE(main_->ShareManager1.GetActive());
    for (const std::string& e : events) EXPECT_EQ(e.find(":  |"), std::string::npos) << "an empty reason is no reason";

    // Joined, and then the folder is removed and made again open to others:
    // the panel cannot join there, and says so again.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::others_write);
    for (int i = 0; i < 4; ++i) Tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(main_->ShareManager1.GetActive()) << err;
    told.clear();
    for (const std::string& e : events)
        if (e.rfind("unreachable: ", 0) == 0) told.push_back(e);
    EXPECT_EQ(told.size(), 2u) << testing::PrintToString(events) << err;
    std::filesystem::permissions(dir, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
}

// "Start Driver" on a runtime directory that the driver refuses: the driver
// is launched as ever (and ends at once, its reason on a standard error that
// nobody reads when the panel came from a menu), and each click is answered
// in the window with why it cannot start and what the user can do; the
// join's notice does not follow with the same reason on the next tick.
TEST_F(PanelLogic, StartSaysWhyTheDriverCannotStartOnARefusedRuntimeDirectory)
{
    const auto dir = test::RuntimeDir();
    std::filesystem::permissions(dir, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    testing::internal::CaptureStderr();
    Tick();
    launcher_.started.clear();
    for (int click = 0; click < 2; ++click) {
        main_->KXGF5_Status.StartDriverButtonClick(nullptr);
        Tick();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_.started.size(), 2u) << "launched all the same";
    std::vector<std::string> told;
    for (const std::string& e : events)
        if (e.rfind("unreachable: ", 0) == 0) told.push_back(e);
    ASSERT_EQ(told.size(), 3u) << "the join's notice, then one for each click: " << testing::PrintToString(events);
    for (size_t i = 1; i < told.size(); ++i) {
        EXPECT_EQ(told[i].rfind(std::string("unreachable: ") + kNotStartedHeading + ": ", 0), 0u) << told[i];
        EXPECT_NE(told[i].find(dir.string() + " is open to other users"), std::string::npos) << told[i];
        EXPECT_NE(told[i].find("| make it private with chmod 700 " + dir.string()), std::string::npos) << told[i];
    }
    std::filesystem::permissions(dir, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
}

TEST_F(PanelLogic, ADriverThatFailsToStartLeavesThePanelRunning)
{
    launcher_.succeed = false;
    EXPECT_FALSE(main_->KXGF5_Status.StartDriver());
    EXPECT_EQ(launcher_.started.size(), 2u);
    main_->KXGF5_Status.ShowHeartBeat();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Not Present") << "before sharing: no master known";
}

TEST_F(PanelLogic, TheVersionIsReadOnceOnTheSecondTick)
{
    std::vector<int> reads;
    main_->OnReadVersion = [&] { reads.push_back(tick_); };
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(reads, std::vector<int>{2});
    EXPECT_EQ(main_->StartCountDown(), 0);
}

TEST_F(PanelLogic, AFrameIsEnabledExactlyWhileItsTabIsActive)
{
    for (int page = 0; page < tab_Count; ++page) {
        view_.page = page;
        main_->PageMainChange();
        EXPECT_EQ(main_->KXGF5_Status.Enabled(), page == tab_Comms) << page;
        EXPECT_EQ(view_.statusEnabled, page == tab_Comms) << page;
    }
    // Every frame on its tab: three on Connection, two on Monitor.
    int onComms = 0, onMonitor = 0;
    for (int f = 0; f < fr_Count; ++f) {
        onComms += FrameTab(static_cast<TKXGF5_FrameId>(f)) == tab_Comms;
        onMonitor += FrameTab(static_cast<TKXGF5_FrameId>(f)) == tab_Monitor;
    }
    EXPECT_EQ(onComms, 3);
    EXPECT_EQ(onMonitor, 2);
}

TEST_F(PanelLogic, PresenceFollowsTheGroupsMasterCaptionBeforeColour)
{
    Tick();
    // This process is the group's master here.
    ASSERT_GE(view_.beat.size(), 2u);
    EXPECT_EQ(view_.beat[view_.beat.size() - 2], "caption Driver Present");
    EXPECT_EQ(view_.beat.back(), "color " + std::to_string(0x0000FF00));
    main_->ShareManager1.SetActive(false);
    main_->KXGF5_Status.Tick();
    EXPECT_EQ(view_.beat[view_.beat.size() - 2], "caption Driver Not Present");
    EXPECT_EQ(view_.beat.back(), "color " + std::to_string(0x000000FF));
}

// A driver that keeps its mark while its heart stands still (stopped, or
// hung) is not present: the indicator says so, no save is offered to it,
// and the exit does not have it reload over changes it still holds. Once
// its heart beats again, all is as before.
TEST_F(PanelLogic, ADriverWhoseHeartStandsStillIsNotPresent)
{
    Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present");
    clock_.Advance(TKXGF5_Presence::kStillMs - 1);
    Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present") << "a late beat is still a driver";
    clock_.Advance(1);
    Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Not Present");
    EXPECT_EQ(view_.beat.back(), "color " + std::to_string(0x000000FF));

    SetDirty(true);
    events.clear();
    prompts_.saveAnswer = true;
    prompts_.exitAnswer = true;
    main_->QueryExit();
    Tick();
    Tick();
    EXPECT_EQ(events, (std::vector<std::string>{
                          "not saved: the driver did not answer. The driver keeps the new settings.", "exit prompt"}))
        << "no save offered, and no Load";
    EXPECT_EQ(view_.terminates, 1);

    SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
    main_->KXGF5_Status.Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present");
}

TEST_F(PanelLogic, TheExitButtonReadsSaveAndExitWhileTheSettingsAreDirty)
{
    Tick();
    EXPECT_EQ(view_.exitCaption, "Exit");
    SetDirty(true);
    Tick();
    EXPECT_EQ(view_.exitCaption, "Save and Exit");
}

TEST_F(PanelLogic, ResetSendsOneIncrementPerClick)
{
    Tick();
    main_->KXGF5_Status.ResetDriverButtonClick(nullptr);
    main_->KXGF5_Status.ResetDriverButtonClick(nullptr);
    Poll();
    EXPECT_EQ(Value(status_vars::Reset), 2);
    EXPECT_EQ(events, (std::vector<std::string>{"Reset 1", "Reset 1"}));
}

TEST_F(PanelLogic, TheIndicatorTellsOfAResetUntilAFewTicksAfterTheDriverTookIt)
{
    Tick();
    ASSERT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present");
    main_->KXGF5_Status.ResetDriverButtonClick(nullptr);
    EXPECT_EQ(view_.beat.back(), "caption Resetting Driver") << "at once, on the click";
    Poll();
    main_->KXGF5_Status.Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Resetting Driver") << "not taken yet";
    SetInt(status_vars::Reset, 0);  // the driver reset its chain
    for (int t = 1; t < TKXGF5_Status::kResetShownTicks; ++t) {
        main_->KXGF5_Status.Tick();
        EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Reset") << t;
        EXPECT_EQ(view_.beat.back(), "color " + std::to_string(0x0000FF00));
    }
    main_->KXGF5_Status.Tick();
    EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present");
}

// A driver that ends, hangs or dies while the indicator tells of a reset is
// shown gone at the next tick, whether or not it took the reset; one that
// comes back is shown present, with nothing of the old reset left over.
TEST_F(PanelLogic, ADriverGoneDuringAResetIsNotPresentAtTheNextTick)
{
    struct Case {
        const char* what;
        bool taken;        // the driver had reset its chain before it went
        bool leavesGroup;  // else its mark stays and its heart stands still
    };
    const Case cases[] = {
        {"ends before taking it", false, true},
        {"ends after taking it", true, true},
        {"hangs before taking it", false, false},
        {"dies after taking it, its mark left behind", true, false},
    };
    TShareManBase* group = TShareManBase::GetShareManBase();
    const auto master = [group](bool m) {
        group->SetActive(false);
        group->SetMaster(m);
        group->SetActive(true);
    };
    const std::string red = "color " + std::to_string(TKXGF5_Status::kNotPresentColor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
        Tick();
        ASSERT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present");
        main_->KXGF5_Status.ResetDriverButtonClick(nullptr);
        Poll();
        if (c.taken) {
            SetInt(status_vars::Reset, 0);
            main_->KXGF5_Status.Tick();
            ASSERT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Reset");
        }
        if (c.leavesGroup) master(false);
        else clock_.Advance(TKXGF5_Presence::kStillMs);
        main_->KXGF5_Status.Tick();
        EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Not Present");
        EXPECT_EQ(view_.beat[view_.beat.size() - 2], "caption Driver Not Present");
        EXPECT_EQ(view_.beat.back(), red);

        // A driver again, with its counter cleared as a driver starts.
        if (c.leavesGroup) master(true);
        SetInt(status_vars::Reset, 0);
        SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
        main_->KXGF5_Status.Tick();
        EXPECT_EQ(main_->KXGF5_Status.BeatCaption(), "Driver Present") << "no reset left over";
    }
}

// The exit sequence: which prompts, which commands on which tick, and the
// tick from which the program is asked to end. Tick 0 is the close request,
// made after the first tick; the confirmation is
// handled on tick 2.
TEST_F(PanelLogic, ExitSequence)
{
    struct Case {
        bool dirty;
        int slaves;
        bool saveYes;
        bool exitYes;
        std::vector<std::string> events;
        bool ends;  // the program is asked to end from tick 3 on
        DriverAnswer answer = da_Saves;
    };
    const std::string failed = "not saved: the driver could not write its settings file. "
                               "The driver keeps the new settings.";
    const std::string silent = "not saved: the driver did not answer. The driver keeps the new settings.";
    const std::vector<Case> cases = {
        {false, 1, false, false, {"exit prompt"}, false},
        {false, 1, false, true, {"exit prompt"}, true},
        {false, 2, false, true, {"exit prompt"}, true},
        {true, 1, false, false, {"save prompt", "exit prompt"}, false},
        {true, 1, true, false, {"save prompt", "exit prompt", "Save 1"}, false},
        {true, 1, false, true, {"save prompt", "exit prompt", "Load 2"}, true},
        // The save is confirmed before the exit prompt, so no reload follows.
        {true, 1, true, true, {"save prompt", "exit prompt", "Save 1"}, true},
        {true, 2, false, true, {"save prompt", "exit prompt"}, true},
        {true, 2, true, true, {"save prompt", "exit prompt", "Save 1"}, true},
        {true, 2, true, false, {"save prompt", "exit prompt", "Save 1"}, false},
        // A save that did not happen is told before the exit prompt, and the
        // exit does not reload the file over the changes.
        {true, 1, true, true, {"save prompt", failed, "exit prompt", "Save 1"}, true, da_Fails},
        {true, 1, true, false, {"save prompt", failed, "exit prompt", "Save 1"}, false, da_Fails},
        {true, 1, true, true, {"save prompt", silent, "exit prompt", "Save 1"}, true, da_Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dirty " << c.dirty << " slaves " << c.slaves << " save "
                                          << c.saveYes << " exit " << c.exitYes);
        TearDown();
        events.clear();
        view_ = FakeView{};
        tick_ = 0;
        MakeMain();
        DriverAnswers(c.answer);
        main_->slaves = c.slaves;
        Tick();
        SetDirty(c.dirty);
        prompts_.saveAnswer = c.saveYes;
        prompts_.exitAnswer = c.exitYes;
        main_->FormClose();  // the close box; the exit button does the same
        Poll();
        EXPECT_EQ(view_.terminates, 0);
        Tick();
        EXPECT_EQ(view_.terminates, 0) << "never on the tick that handles the confirmation";
        Tick();
        EXPECT_EQ(view_.terminates, c.ends ? 1 : 0);
        Tick();
        EXPECT_EQ(view_.terminates, c.ends ? 2 : 0) << "asked again on every tick until the loop ends";
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(view_.waits, c.saveYes ? 1 : 0) << "a save is followed until it is confirmed";
        EXPECT_EQ(Value(status_vars::Terminate), 0) << "exiting never stops the driver";
        SetInt(status_vars::Save, 0);
    }
}

TEST_F(PanelLogic, TheExitButtonRunsTheSameSequence)
{
    Tick();
    prompts_.exitAnswer = true;
    main_->SaveAndExitButtonClick();
    EXPECT_EQ(main_->GetExitState(), TKXGF5_Main::es_Confirmed);
    Tick();
    EXPECT_EQ(main_->GetExitState(), TKXGF5_Main::es_Terminating);
    Tick();
    EXPECT_EQ(view_.terminates, 1);
}

// The stop sequence: the save prompt on the click, Terminate on the next
// tick, the silent clear of the dirty flag on the tick after.
TEST_F(PanelLogic, StopSequence)
{
    struct Case {
        bool dirty;
        bool saveYes;
        int clicks;  // clicks on Stop, the second one after the first tick
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {false, false, 1, {"Terminate 2"}},
        {true, false, 1, {"save prompt", "Terminate 2"}},
        {true, true, 1, {"save prompt", "Save 1", "Terminate 2"}},
        // A second click before the clear: its own Terminate, and the clear
        // of the first goes out on the same tick.
        {false, false, 2, {"Terminate 2", "Terminate 3"}},
        // The driver saved on the first click, so the second asks nothing.
        {true, true, 2, {"save prompt", "Save 1", "Terminate 2", "Terminate 3"}},
        // The first tick cleared nothing yet, so the second click asks again.
        {true, false, 2, {"save prompt", "Terminate 2", "save prompt", "Terminate 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dirty " << c.dirty << " save " << c.saveYes << " clicks " << c.clicks);
        events.clear();
        tick_ = 0;
        Tick();
        SetDirty(c.dirty);
        prompts_.saveAnswer = c.saveYes;
        const int save0 = Value(status_vars::Save), terminate0 = Value(status_vars::Terminate);
        main_->KXGF5_Status.StopDriverButtonClick(nullptr);
        EXPECT_TRUE(main_->KXGF5_Status.StopPending());
        Poll();
        Tick();
        EXPECT_EQ(Value(status_vars::Dirty), c.dirty && !c.saveYes)
            << "not cleared on the Terminate tick; a save cleans it";
        if (c.clicks == 2) main_->KXGF5_Status.StopDriverButtonClick(nullptr);
        Tick();
        EXPECT_FALSE(Value(status_vars::Dirty)) << "cleared one tick after Terminate";
        Tick();
        Tick();
        EXPECT_EQ(events, c.events) << "the clear of Dirty is silent";
        EXPECT_EQ(Value(status_vars::Save), save0) << "every save was taken";
        EXPECT_EQ(Value(status_vars::Terminate) - terminate0, c.clicks);
        EXPECT_FALSE(main_->KXGF5_Status.StopPending());
        EXPECT_FALSE(main_->KXGF5_Status.ClearPending());
        EXPECT_EQ(view_.exitCaption, "Exit");
        // Clean up for the next case: counters back to 0, as a driver would.
        for (TShareVarBase* v : probes_) v->SetValueIntX(0);
    }
}

// A save that the driver did not make keeps the driver running with the
// changes: the user is told, and no Terminate goes out.
TEST_F(PanelLogic, AStopWhoseSaveFailedLeavesTheDriverRunning)
{
    const std::string failed = "not saved: the driver could not write its settings file. "
                               "The driver keeps the new settings.";
    const std::string silent = "not saved: the driver did not answer. The driver keeps the new settings.";
    for (const auto& [answer, told] : {std::pair{da_Fails, failed}, std::pair{da_Silent, silent}}) {
        SCOPED_TRACE(told);
        events.clear();
        tick_ = 0;
        Tick();
        SetDirty(true);
        DriverAnswers(answer);
        prompts_.saveAnswer = true;
        main_->KXGF5_Status.StopDriverButtonClick(nullptr);
        EXPECT_FALSE(main_->KXGF5_Status.StopPending());
        Poll();
        for (int i = 0; i < 3; ++i) Tick();
        EXPECT_EQ(events, (std::vector<std::string>{"save prompt", told, "Save 1"}));
        EXPECT_EQ(Value(status_vars::Terminate), 0);
        EXPECT_TRUE(Value(status_vars::Dirty)) << "the flag is not cleared either";
        SetInt(status_vars::Save, 0);
    }
}

// The close box while a Stop's save is awaited asks nothing more: no second
// save prompt, whose request would overwrite the one being followed, and no
// exit prompt in the middle of it.
TEST_F(PanelLogic, TheCloseBoxDuringAStopsSaveAsksNothingMore)
{
    Tick();
    SetDirty(true);
    prompts_.saveAnswer = true;
    prompts_.exitAnswer = true;
    const std::function<void()> driver = view_.whileWaiting;
    bool closed = false;
    view_.whileWaiting = [&] {
        if (!closed) {
            closed = true;
            main_->FormClose();
        }
        driver();
    };
    main_->KXGF5_Status.StopDriverButtonClick(nullptr);
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::count(events.begin(), events.end(), "save prompt"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "exit prompt"), 0);
    EXPECT_TRUE(main_->KXGF5_Status.StopPending()) << "the save went through, so the stop goes ahead";
}

// The save is confirmed by the driver's flag after it took the request, not
// by the request alone: a flag still set one beat after the take is not yet
// a failure, two beats are.
TEST_F(PanelLogic, ASaveSettlesOnTheDriversFlagAfterItTookTheRequest)
{
    Tick();
    SetDirty(true);
    TKXGF5_Status& status = main_->KXGF5_Status;
    status.BeginSave();
    EXPECT_FALSE(status.SaveSettled()) << "not yet taken";
    EXPECT_EQ(status.SaveOutcome(), so_NoAnswer);
    SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 5);
    EXPECT_FALSE(status.SaveSettled()) << "beats before the take say nothing";
    SetInt(status_vars::Save, 0);
    EXPECT_FALSE(status.SaveSettled());
    SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
    EXPECT_FALSE(status.SaveSettled()) << "one beat may come before the save's flag";
    SetInt(status_vars::HeartBeat, Value(status_vars::HeartBeat) + 1);
    EXPECT_TRUE(status.SaveSettled());
    EXPECT_EQ(status.SaveOutcome(), so_Failed);

    status.BeginSave();
    SetInt(status_vars::Save, 0);
    EXPECT_FALSE(status.SaveSettled());
    SetDirty(false);
    EXPECT_TRUE(status.SaveSettled());
    EXPECT_EQ(status.SaveOutcome(), so_Saved);

    // The heartbeat wraps.
    SetDirty(true);
    SetInt(status_vars::HeartBeat, 0x7FFFFFFF);
    status.BeginSave();
    SetInt(status_vars::Save, 0);
    EXPECT_FALSE(status.SaveSettled());
    SetInt(status_vars::HeartBeat, static_cast<int>(0x80000001u));
    EXPECT_TRUE(status.SaveSettled());
    EXPECT_EQ(status.SaveOutcome(), so_Failed);
}

// Start right after Stop: the launch waits while the stopped driver is
// still there, and goes ahead once it is gone or the wait is over.
TEST_F(PanelLogic, AStartAfterAStopWaitsForTheStoppedDriver)
{
    Tick();
    launcher_.started.clear();
    main_->KXGF5_Status.StopDriverButtonClick(nullptr);
    main_->KXGF5_Status.StartDriverButtonClick(nullptr);
    EXPECT_TRUE(main_->KXGF5_Status.StartPending());
    EXPECT_TRUE(launcher_.started.empty()) << "not while the stop is pending";
    // This process stays the group's master: the driver never leaves, so the
    // launch goes ahead at the end of the wait.
    for (int i = 1; i < TKXGF5_Status::kStartWaitTicks; ++i) {
        Tick();
        EXPECT_TRUE(launcher_.started.empty()) << "tick " << i;
    }
    Tick();
    EXPECT_EQ(launcher_.started.size(), 1u);
    EXPECT_FALSE(main_->KXGF5_Status.StartPending());

    // With no stop in progress, Start launches at once, as it always did.
    main_->KXGF5_Status.StartDriverButtonClick(nullptr);
    EXPECT_EQ(launcher_.started.size(), 2u);
}

// The stopped driver leaves the group before it lets go of its single-instance
// lock; a driver launched in between would stand down at once and leave none.
// So the launch waits for the lock too, not only for the group's master mark.
TEST_F(PanelLogic, AStartAfterAStopWaitsForTheStoppedDriversLock)
{
    Tick();
    launcher_.started.clear();
    main_->KXGF5_Status.StopDriverButtonClick(nullptr);
    main_->KXGF5_Status.StartDriverButtonClick(nullptr);
    Tick();  // the Terminate goes out
    // The driver (this process's master role) leaves the group; its lock is
    // still held.
    lockHeld = true;
    TShareManBase* group = TShareManBase::GetShareManBase();
    group->SetActive(false);
    group->SetMaster(false);
    group->SetActive(true);
    ASSERT_FALSE(main_->KXGF5_Status.DriverPresent());
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_TRUE(launcher_.started.empty()) << "the lock is still held, tick " << i;
    }
    EXPECT_TRUE(main_->KXGF5_Status.StartPending());
    lockHeld = false;
    Tick();
    EXPECT_EQ(launcher_.started.size(), 1u) << "launched once the lock is free";
    EXPECT_FALSE(main_->KXGF5_Status.StartPending());
}

// Stop, Start, Stop: the last click is a stop, so the start that waited for
// the first stop is given up and no driver is launched, however long it waits.
TEST_F(PanelLogic, AStopAfterAWaitingStartGivesTheStartUp)
{
    Tick();
    launcher_.started.clear();
    main_->KXGF5_Status.StopDriverButtonClick(nullptr);
    main_->KXGF5_Status.StartDriverButtonClick(nullptr);
    Tick();
    main_->KXGF5_Status.StopDriverButtonClick(nullptr);
    EXPECT_FALSE(main_->KXGF5_Status.StartPending());
    for (int i = 0; i < 3 * TKXGF5_Status::kStartWaitTicks; ++i) Tick();
    EXPECT_TRUE(launcher_.started.empty());
}

TEST(PanelLayout, TheStatusFrameKeepsItsProportions)
{
    const TKXGF5_StatusLayout l = StatusLayout(328, 175);
    EXPECT_EQ(l.BeatPanel, (TKXGF5_StatusLayout::Box{29, 28, 116, 56}));
    EXPECT_EQ(l.ResetDriverButton, (TKXGF5_StatusLayout::Box{174, 28, 116, 56}));
    EXPECT_EQ(l.StopDriverButton, (TKXGF5_StatusLayout::Box{29, 98, 116, 56}));
    EXPECT_EQ(l.StartDriverButton, (TKXGF5_StatusLayout::Box{174, 98, 116, 56}));
}

TEST(PanelLayout, TheConnectionTabIsSplitInQuarters)
{
    const TKXGF5_CommsPlacement p = CommsPlacement(664, 402);
    // w = 332, h = 201, d = 16
    EXPECT_EQ(p.Status, (TKX5_Bounds{16, 16, 300, 169}));
    EXPECT_EQ(p.CommsA, (TKX5_Bounds{16, 217, 300, 169}));
    EXPECT_EQ(p.CommsB, (TKX5_Bounds{348, 16, 300, 370}));
}

TEST(PanelTables, CaptionsAndTickOrder)
{
    EXPECT_EQ(std::vector<std::string>(TabCaptions.begin(), TabCaptions.end()),
              (std::vector<std::string>{"Connection", "Sensitivity", "Calibration", "Mouse", "Graph", "Monitor",
                                        "Edge Gain", "Contact", "Help"}));
    for (TKXGF5_FrameId f : TickOrder) EXPECT_TRUE(f != fr_OutputA && f != fr_Graph);
    EXPECT_EQ(platform::ExecutableName("Tavrel_Driver.EXE"), "Tavrel_Driver");
    EXPECT_EQ(platform::ExecutableName("a.exe"), "a");
    EXPECT_EQ(platform::ExecutableName("Tavrel_Driver"), "Tavrel_Driver");
    EXPECT_EQ(platform::ExecutableName(".EXE"), ".EXE");
}

}  // namespace
}  // namespace tavrel
