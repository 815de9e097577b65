#pragma once

#include "panel/frames/calib/KXG5_Calib.h"
#include "panel/frames/calib/KXG5_CalibScreen.h"
#include "panel/frames/comms/KXG5_CommsA.h"
#include "panel/frames/comms/KXG5_CommsB.h"
#include "panel/frames/comms/KXG5_Status.h"
#include "panel/frames/contact/KXG5_Contact.h"
#include "panel/frames/edge/KXG5_Edge.h"
#include "panel/frames/graph/KXG5_Graph.h"
#include "panel/frames/help/KXG5_Help.h"
#include "panel/frames/monitor/KXG5_Linearity.h"
#include "panel/frames/monitor/KXG5_Monitor.h"
#include "panel/frames/output/KXG5_OutputA.h"
#include "panel/frames/sense/KXG5_SenseA.h"
#include "platform/TickClock.h"
#include "shared/ShareManager.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrel {

namespace platform {
class KeyGrab;
class MainThreadExecutor;
class ProgramLauncher;
class TickClock;
}  // namespace platform

// The platform services the panel's main window works on.
struct TKXGF5_MainPlatform {
    platform::MainThreadExecutor& Executor;
    platform::ProgramLauncher& Launcher;
    // The clock that the driver's heartbeat is timed by; the system's when
    // none is given.
    const platform::TickClock* Clock = nullptr;
    // The Escape key of the display, which undoes a timed change of the
    // sensitivity; the main window takes the X display's when none is given.
    platform::KeyGrab* EscapeKey = nullptr;
};

// The tabs of the main window, in page order.
enum TKXGF5_Tab : int {
    tab_Comms = 0,
    tab_Sense,
    tab_Calib,
    tab_Output,
    tab_Graph,
    tab_Monitor,
    tab_Edge,
    tab_Contact,
    tab_Help,
    tab_Count
};
// Tab captions, in page order.
extern const std::array<const char*, tab_Count> TabCaptions;

// The frames of the main window, in order of construction.
enum TKXGF5_FrameId : int {
    fr_Status = 0,
    fr_CommsA,
    fr_CommsB,
    fr_SenseA,
    fr_Calib,
    fr_OutputA,
    fr_Graph,
    fr_Edge,
    fr_Linearity,
    fr_Monitor,
    fr_Contact,
    fr_Help,
    fr_Count
};
// The tab that each frame sits on.
TKXGF5_Tab FrameTab(TKXGF5_FrameId frame);
// The frames that tick once a second, in their order; OutputA and Graph
// follow their variables instead.
extern const std::array<TKXGF5_FrameId, 10> TickOrder;

// Where the three frames of the Connection tab go, from the tab sheet's size.
struct TKXGF5_CommsPlacement {
    TKX5_Bounds Status, CommsA, CommsB;
};
TKXGF5_CommsPlacement CommsPlacement(int sheetWidth, int sheetHeight);

// The visible side of the main window and the application around it.
class TKXGF5_MainView {
public:
    virtual ~TKXGF5_MainView() = default;
    virtual void SetApplicationTitle(const std::string& title) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetExitCaption(const std::string& caption) = 0;
    virtual int ActivePage() const = 0;
    // From code: runs no page-change handler.
    virtual void SetActivePage(int page) = 0;
    // Asks the event loop to end with code 0 once the current handler returns.
    virtual void Terminate() = 0;
    // Runs the panel's events, but no user input, until done() holds or
    // timeoutMs have passed; done() at the end.
    virtual bool WaitUntil(const std::function<bool()>& done, int timeoutMs) = 0;
};

// The save and exit prompts, shown modally; true for YES.
class TKXGF5_Prompts {
public:
    virtual ~TKXGF5_Prompts() = default;
    virtual bool AskSave() = 0;
    virtual bool AskExit() = 0;
    // Tells the user that the settings were not saved: the reason, and
    // whether the driver keeps the new settings (empty when it does not).
    virtual void TellNotSaved(const std::string& reason, const std::string& kept) = 0;
    // Tells the user, without waiting for an answer, that the panel cannot
    // reach or start any driver (the heading), why (a runtime directory
    // refused as another user's, say), and what they can do about it.
    virtual void TellUnreachable(const std::string& heading, const std::string& reason,
                                 const std::string& remedy) = 0;
};

// The headings of the notice that no driver can be reached: at the join,
// and at a click on "Start Driver".
inline constexpr const char* kUnreachableHeading = "The control panel cannot reach the driver";
inline constexpr const char* kNotStartedHeading = "The driver cannot start";
// The notice's text: the heading, the reason, and what the user can do.
std::string UnreachableText(const std::string& heading, const std::string& reason, const std::string& remedy);

// The texts of the notice that a save did not happen.
const char* NotSavedReason(TKXGF5_SaveOutcome outcome);
// For outcomes that leave a driver holding the unsaved settings; empty else.
const char* NotSavedKept(TKXGF5_SaveOutcome outcome);

// The visible side of each frame on the tabs; any may be null (no view).
struct TKXGF5_FrameViews {
    TKXGF5_StatusView* Status = nullptr;
    TKXGF5_CommsAView* CommsA = nullptr;
    TKXGF5_CommsBView* CommsB = nullptr;
    TKXGF5_OutputAView* OutputA = nullptr;
    TKXGF5_EdgeView* Edge = nullptr;
    TKXGF5_LinearityView* Linearity = nullptr;
    TKXGF5_SenseAView* SenseA = nullptr;
    TKXGF5_GraphView* Graph = nullptr;
    TKXGF5_MonitorView* Monitor = nullptr;
    TKXGF5_CalibView* Calib = nullptr;
    TKXGF5_CalibScreenView* CalibScreen = nullptr;
    TKXGF5_ContactView* Contact = nullptr;
    TKXGF5_HelpView* Help = nullptr;
    // The contact files carried in the program; none when empty.
    TKXGF5_EmbeddedSet ContactFiles = {};
};

// The panel's main window: picks the edition, starts the driver, joins the
// sharing group as a slave on its first tick, drives every frame from a
// one-second tick and runs the exit sequence. Closing it never stops the
// driver.
class TKXGF5_Main : public TObject {
    // Declared first: the presence may time by it.
    platform::SystemTickClock systemClock_;

public:
    enum ExitState : int { es_Running = 0, es_Confirmed = 1, es_Terminating = 2 };
    // How long a save may take to be confirmed: the driver takes the
    // request at its next poll and publishes the outcome with its next two
    // heartbeats, a second apart.
    static constexpr int kSaveWaitMs = 8000;

    // programPath: the panel's own path; its folder holds the driver and its
    // name picks the edition. The views may be null.
    TKXGF5_Main(const TKXGF5_MainPlatform& platform, const std::filesystem::path& programPath,
                TKXGF5_MainView* view, TKXGF5_Prompts* prompts, const TKXGF5_FrameViews& frameViews);
    ~TKXGF5_Main() override;

    // Event handlers.
    void FormClose();
    void PageMainChange();
    void SlowTimerTimer();
    void SaveAndExitButtonClick();

    void StartSharing();
    void TellWhyNotJoined();
    void CountDown();
    void UpdateExitCaption();
    void QueryExit();
    // The save prompt while the settings are dirty; YES sends the save and
    // waits, within kSaveWaitMs, for the driver's answer, and a save that
    // did not happen is told. False when the driver keeps changes that the
    // user asked to save and were not: nothing may discard them then.
    bool QuerySave();
    void ConfirmExit();
    void RunDriver();
    void RequestExit();
    void ProcessExit();

    // Runs once, on the second tick: the help frame reads the version entry
    // of the settings file then.
    std::function<void()> OnReadVersion;

    const std::string& ProgramFolder() const { return programFolder_; }
    int EditionRow() const { return editionRow_; }
    int StartCountDown() const { return startCountDown_; }
    bool SharingStarted() const { return sharingStarted_; }
    int GetExitState() const { return exitState_; }
    TKXGF5_Frame* Frame(TKXGF5_FrameId id) const { return frames_[static_cast<size_t>(id)]; }

    TShareManager ShareManager1;
    // Whether a driver is there, for every frame; made before them so that
    // its heartbeat variable is registered before sharing starts.
    TKXGF5_Presence Presence;
    // A form of its own, shown by the calibration frame; declared first so
    // that it outlives the frame that refers to it.
    TKXGF5_CalibScreen KXGF5_CalibScreen;
    // The frames, declared in their order of construction.
    TKXGF5_Status KXGF5_Status;
    TKXGF5_CommsA KXGF5_CommsA;
    TKXGF5_CommsB KXGF5_CommsB;
    TKXGF5_SenseA KXGF5_SenseA;
    TKXGF5_Calib KXGF5_Calib;
    TKXGF5_OutputA KXGF5_OutputA;
    TKXGF5_Graph KXGF5_Graph;
    TKXGF5_Edge KXGF5_Edge;
    TKXGF5_Linearity KXGF5_Linearity;
    TKXGF5_Monitor KXGF5_Monitor;
    TKXGF5_Contact KXGF5_Contact;
    TKXGF5_Help KXGF5_Help;

protected:
    // The number of panels attached to the group.
    virtual int SlaveCount() const { return ShareManager1.GetSlaveCount(); }

private:
    TKXGF5_MainView* view_;
    TKXGF5_Prompts* prompts_;
    std::string programFolder_;
    int editionRow_ = 0;
    int startCountDown_ = 2;
    bool sharingStarted_ = false;
    // The refusal of the runtime directory last told to the user.
    std::string unreachableTold_;
    int exitState_ = es_Running;
    // The exit's or a Stop's prompts are open; a further close request
    // waits for them.
    bool querying_ = false;
    // The user asked to save and the driver kept the changes unsaved: the
    // exit does not reload the settings file over them.
    bool keepUnsaved_ = false;
    // Frames that are not built yet stay null.
    std::array<TKXGF5_Frame*, fr_Count> frames_{};
};

}  // namespace tavrel
