#include "panel/frames/window/KXG5_Main.h"

#include "contract/Editions.h"
#include "platform/NamedObjects.h"
#include "platform/ProgramLauncher.h"
#include "platform/TickClock.h"

#include <cstdio>

namespace tavrel {

const std::array<const char*, tab_Count> TabCaptions = {
    "Connection", "Sensitivity", "Calibration", "Mouse", "Graph", "Monitor", "Edge Gain", "Contact", "Help",
};

const std::array<TKXGF5_FrameId, 10> TickOrder = {
    fr_Status, fr_CommsA, fr_CommsB, fr_SenseA, fr_Calib, fr_Edge, fr_Monitor, fr_Linearity, fr_Contact, fr_Help,
};

TKXGF5_Tab FrameTab(TKXGF5_FrameId frame)
{
    switch (frame) {
    case fr_Status:
    case fr_CommsA:
    case fr_CommsB: return tab_Comms;
    case fr_SenseA: return tab_Sense;
    case fr_Calib: return tab_Calib;
    case fr_OutputA: return tab_Output;
    case fr_Graph: return tab_Graph;
    case fr_Edge: return tab_Edge;
    case fr_Linearity:
    case fr_Monitor: return tab_Monitor;
    case fr_Contact: return tab_Contact;
    case fr_Help: return tab_Help;
    case fr_Count: break;
    }
    return tab_Count;
}

TKXGF5_CommsPlacement CommsPlacement(int sheetWidth, int sheetHeight)
{
    const int w = sheetWidth / 2;
    const int h = sheetHeight / 2;
    const int d = w / 20;
    return {
        {d, d, w - 2 * d, h - 2 * d},
        {d, h + d, w - 2 * d, h - 2 * d},
        {w + d, d, w - 2 * d, 2 * h - 2 * d},
    };
}

const char* NotSavedReason(TKXGF5_SaveOutcome outcome)
{
    switch (outcome) {
    case so_Saved: return "";
    case so_NoDriver: return "no driver is running.";
    case so_Failed: return "the driver could not write its settings file.";
    case so_NoAnswer: return "the driver did not answer.";
    }
    return "";
}

// A directory mended is joined by the panel within a second and taken by the
// driver that Start Driver launches then. A variable set anew reaches only
// programs started with it: the panel, and so its driver, from where it was
// set.
std::string UnreachableText(const std::string& heading, const std::string& reason, const std::string& remedy)
{
    return heading + ":\n" + reason + ".\n\nWhat you can do: " + remedy +
           "; then press Start Driver (to use a variable set anew, start the control panel again with it).";
}

const char* NotSavedKept(TKXGF5_SaveOutcome outcome)
{
    return outcome == so_Failed || outcome == so_NoAnswer ? "The driver keeps the new settings." : "";
}

namespace {

std::string DriverPathFor(const std::filesystem::path& programPath)
{
    const int row = FindEdition(programPath.filename().string());
    return ProgramFolderOf(programPath) + platform::ExecutableName(EditionText(row, ec_DriverExeName));
}

}  // namespace

TKXGF5_Main::TKXGF5_Main(const TKXGF5_MainPlatform& platform, const std::filesystem::path& programPath,
                         TKXGF5_MainView* view, TKXGF5_Prompts* prompts, const TKXGF5_FrameViews& frameViews)
    : ShareManager1(&platform.Executor),
      Presence(platform.Clock != nullptr ? *platform.Clock : systemClock_),
      KXGF5_CalibScreen(frameViews.CalibScreen),
      KXGF5_Status(platform.Launcher, DriverPathFor(programPath), frameViews.Status),
      KXGF5_CommsA(frameViews.CommsA),
      KXGF5_CommsB(frameViews.CommsB),
      KXGF5_SenseA(frameViews.SenseA),
      KXGF5_Calib(KXGF5_CalibScreen, frameViews.Calib),
      KXGF5_OutputA(frameViews.OutputA),
      KXGF5_Graph(frameViews.Graph),
      KXGF5_Edge(frameViews.Edge),
      KXGF5_Linearity(frameViews.Linearity),
      KXGF5_Monitor(frameViews.Monitor),
      KXGF5_Contact(programPath, frameViews.ContactFiles, frameViews.Contact),
      KXGF5_Help(programPath, frameViews.Help),
      view_(view),
      prompts_(prompts)
{
    programFolder_ = ProgramFolderOf(programPath);
    editionRow_ = FindEdition(programPath.filename().string());
    if (view_ != nullptr) {
        view_->SetApplicationTitle(std::string(EditionText(editionRow_, ec_ControlTitle)));
        view_->SetCaption(std::string(EditionText(editionRow_, ec_PanelCaption)));
    }

    // The frames, in their order of construction; each registers its shared
    // variables in its constructor, before sharing starts on the first tick.
    frames_[fr_Status] = &KXGF5_Status;
    frames_[fr_CommsA] = &KXGF5_CommsA;
    frames_[fr_CommsB] = &KXGF5_CommsB;
    frames_[fr_SenseA] = &KXGF5_SenseA;
    frames_[fr_Calib] = &KXGF5_Calib;
    frames_[fr_OutputA] = &KXGF5_OutputA;
    frames_[fr_Graph] = &KXGF5_Graph;
    frames_[fr_Edge] = &KXGF5_Edge;
    frames_[fr_Linearity] = &KXGF5_Linearity;
    frames_[fr_Monitor] = &KXGF5_Monitor;
    frames_[fr_Contact] = &KXGF5_Contact;
    frames_[fr_Help] = &KXGF5_Help;
    for (TKXGF5_Frame* frame : frames_) frame->SetPresence(&Presence);
    KXGF5_SenseA.SetEscapeKey(platform.EscapeKey);
    // A Stop's save prompt and the wait for its outcome run the event loop:
    // a close request meanwhile must not start a second query over it.
    KXGF5_Status.QuerySave = [this] {
        if (querying_) return false;
        querying_ = true;
        const bool go = QuerySave();
        querying_ = false;
        return go;
    };
    OnReadVersion = [this] { KXGF5_Help.ReadVersion(); };
    // Every click on Start is answered; the join's notice that would follow
    // on the next tick says nothing new.
    KXGF5_Status.TellNotStarted = [this](const std::string& reason, const std::string& remedy) {
        unreachableTold_ = reason;
        if (prompts_ != nullptr) prompts_->TellUnreachable(kNotStartedHeading, reason, remedy);
    };

    if (view_ != nullptr) view_->SetActivePage(tab_Contact);
    PageMainChange();
    RunDriver();
    UpdateExitCaption();
}

TKXGF5_Main::~TKXGF5_Main()
{
    // Leave the group before the frames and their variables go.
    ShareManager1.SetActive(false);
    KXGF5_Status.QuerySave = nullptr;
}

void TKXGF5_Main::FormClose() { QueryExit(); }

void TKXGF5_Main::PageMainChange()
{
    const int active = view_ != nullptr ? view_->ActivePage() : tab_Contact;
    for (int i = 0; i < fr_Count; ++i) {
        TKXGF5_Frame* frame = frames_[static_cast<size_t>(i)];
        if (frame != nullptr) frame->SetEnabled(FrameTab(static_cast<TKXGF5_FrameId>(i)) == active);
    }
}

void TKXGF5_Main::SlowTimerTimer()
{
    StartSharing();
    CountDown();
    UpdateExitCaption();
    // The frames sync their controls from the driver and write the echo
    // back; after the exit has had the driver reload its settings file, such
    // a write would put the discarded changes' neighbours in over the file's
    // values, so the leaving panel writes nothing more.
    if (exitState_ != es_Terminating)
        for (TKXGF5_FrameId id : TickOrder)
            if (TKXGF5_Frame* frame = frames_[static_cast<size_t>(id)]) frame->Tick();
    ProcessExit();
}

void TKXGF5_Main::SaveAndExitButtonClick() { QueryExit(); }

// Joins the group on the first tick. A group that could not be joined then
// (its mutex or the runtime directory's lock held for a while) is tried again
// at every tick, as the driver does, so that the panel finds the driver once
// the group is free; it shows "Driver Not Present" meanwhile. A group whose
// objects were removed (with the runtime directory) is left for the one that
// now stands under its name, where the driver makes its objects again or a
// newly started driver serves.
void TKXGF5_Main::StartSharing()
{
    if (!sharingStarted_) {
        sharingStarted_ = true;
        ShareManager1.SetActive(true);
        TellWhyNotJoined();
        return;
    }
    if (ShareManager1.GroupGone() && exitState_ == es_Running) {
        std::fprintf(stderr, "panel: the sharing group's objects were removed (with the runtime directory?); "
                             "joining the group that stands there now\n");
        ShareManager1.Rejoin();
        return;
    }
    if (ShareManager1.GetActive() || exitState_ != es_Running) return;
    ShareManager1.SetActive(true);
    if (ShareManager1.GetActive()) std::fprintf(stderr, "panel: joined the sharing group\n");
    TellWhyNotJoined();
}

// A runtime directory that is refused (another user's, open to others, a link
// at its lock) keeps every driver out of this panel's reach for good, and a
// panel started from a menu has no terminal for the reason: it is told in the
// window, once for each reason.
void TKXGF5_Main::TellWhyNotJoined()
{
    if (ShareManager1.GetActive()) {
        unreachableTold_.clear();
        return;
    }
    std::string why, remedy;
    if (platform::RuntimeDirectory(&why, &remedy) || why.empty() || why == unreachableTold_) return;
    unreachableTold_ = why;
    if (prompts_ != nullptr) prompts_->TellUnreachable(kUnreachableHeading, why, remedy);
}

void TKXGF5_Main::CountDown()
{
    if (startCountDown_ <= 0) return;
    --startCountDown_;
    if (startCountDown_ == 0 && OnReadVersion) OnReadVersion();
}

void TKXGF5_Main::UpdateExitCaption()
{
    if (view_ != nullptr) view_->SetExitCaption(KXGF5_Status.IsDirty() ? "Save and Exit" : "Exit");
}

void TKXGF5_Main::QueryExit()
{
    if (querying_) return;
    querying_ = true;
    keepUnsaved_ = !QuerySave();
    ConfirmExit();
    querying_ = false;
}

bool TKXGF5_Main::QuerySave()
{
    if (!KXGF5_Status.IsDirty()) return true;
    if (!KXGF5_Status.DriverPresent()) {
        // The flag is a gone driver's last word: nobody could save now, so
        // no save is offered; the user learns that the changes are lost.
        // A driver that keeps its mark but does not answer keeps them.
        const TKXGF5_SaveOutcome outcome = KXGF5_Status.DriverMarked() ? so_NoAnswer : so_NoDriver;
        if (prompts_ != nullptr) prompts_->TellNotSaved(NotSavedReason(outcome), NotSavedKept(outcome));
        return outcome == so_NoDriver;
    }
    if (prompts_ == nullptr || !prompts_->AskSave()) return true;
    KXGF5_Status.BeginSave();
    const auto settled = [this] { return KXGF5_Status.SaveSettled(); };
    if (view_ != nullptr) view_->WaitUntil(settled, kSaveWaitMs);
    else settled();
    const TKXGF5_SaveOutcome outcome = KXGF5_Status.SaveOutcome();
    if (outcome == so_Saved) return true;
    std::fprintf(stderr, "panel: the settings were not saved: %s\n", NotSavedReason(outcome));
    prompts_->TellNotSaved(NotSavedReason(outcome), NotSavedKept(outcome));
    return outcome == so_NoDriver;
}

void TKXGF5_Main::ConfirmExit()
{
    if (prompts_ != nullptr && prompts_->AskExit()) RequestExit();
}

void TKXGF5_Main::RunDriver()
{
    KXGF5_Status.StartDriver();
    startCountDown_ = 2;
}

void TKXGF5_Main::RequestExit() { exitState_ = es_Confirmed; }

void TKXGF5_Main::ProcessExit()
{
    switch (exitState_) {
    case es_Confirmed:
        // The only panel attached takes the driver back to its saved
        // settings; with others attached the changes stay theirs.
        // Changes that the user asked to save and that stayed unsaved are
        // not thrown away.
        if (SlaveCount() == 1 && KXGF5_Status.IsDirty() && !keepUnsaved_) KXGF5_Status.RequestLoad();
        exitState_ = es_Terminating;
        break;
    case es_Terminating:
        if (view_ != nullptr) view_->Terminate();
        break;
    default: break;
    }
}

}  // namespace tavrel
