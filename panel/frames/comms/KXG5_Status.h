#pragma once

#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

namespace platform {
class ProgramLauncher;
}

// What became of a request to save the settings.
enum TKXGF5_SaveOutcome : int {
    so_Saved = 0,  // the driver wrote its settings file
    so_NoDriver,   // no driver was there to save them
    so_Failed,     // the driver took the request and its settings stayed unsaved
    so_NoAnswer,   // the driver did not take the request in time
};

// The visible side of the driver control frame.
class TKXGF5_StatusView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_StatusView() = default;
    virtual void SetBeatCaption(const std::string& caption) = 0;
    virtual void SetBeatColor(uint32_t color) = 0;  // $00BBGGRR
};

// The "Driver Status" frame: shows whether a driver is attached, starts,
// stops and resets it, and holds the panel's end of the command counters
// through which the main window asks the driver to save or reload its
// settings.
class TKXGF5_Status : public TObject, public TKXGF5_Frame {
public:
    static constexpr uint32_t kPresentColor = 0x0000FF00;     // pure green
    static constexpr uint32_t kNotPresentColor = 0x000000FF;  // pure red
    static constexpr const char* kPresent = "Driver Present";
    static constexpr const char* kNotPresent = "Driver Not Present";
    // A reset asked for and not yet taken by the driver, and one it took.
    static constexpr const char* kResetting = "Resetting Driver";
    static constexpr const char* kResetDone = "Driver Reset";
    // Ticks for which the indicator tells of a reset.
    static constexpr int kResetShownTicks = 3;

    // driverPath: the driver program that Start launches. view may be null.
    TKXGF5_Status(platform::ProgramLauncher& launcher, std::string driverPath, TKXGF5_StatusView* view);
    ~TKXGF5_Status() override;

    // The main window's save prompt, run by StopDriver; false when the user
    // asked for a save that did not happen, so the stop must not discard
    // the changes.
    std::function<bool()> QuerySave;
    // Whether a driver still holds its single-instance lock; the driver's own
    // lock unless a test sets another probe.
    std::function<bool()> DriverLockHeld;
    // Tells the user why a driver that they started cannot run here, and
    // what they can do about it.
    std::function<void(const std::string& reason, const std::string& remedy)> TellNotStarted;

    void StartDriverButtonClick(TObject* Sender);
    void StopDriverButtonClick(TObject* Sender);
    void ResetDriverButtonClick(TObject* Sender);

    // Launches the driver; true when the program was started. A second
    // driver leaves by itself, so this may run at any time; after a stop
    // the launch waits until the stopped driver is gone (StartPending).
    bool StartDriver();
    // The save prompt, then the stop goes out on the next tick.
    void StopDriver();
    void RequestSave();
    // A save request whose outcome SaveSettled then follows.
    void BeginSave();
    // True once the outcome of the last BeginSave is known.
    bool SaveSettled();
    // The outcome of the last BeginSave; so_NoAnswer while it is not known.
    TKXGF5_SaveOutcome SaveOutcome() const { return saveOutcome_; }
    // A driver is there: in the group, and its heart beats.
    bool DriverPresent();
    // A master is in the group, whether or not it answers.
    bool DriverMarked() const;
    void RequestLoad();
    void RequestReset();
    bool IsDirty();
    void WriteDirty(bool value);
    void ShowHeartBeat();
    void ProcessStop();
    // Launches the driver that Start asked for once the stopped one is gone.
    void ProcessStart();

    void Tick() override;

    const std::string& DriverPath() const { return driverPath_; }
    const std::string& BeatCaption() const { return beatCaption_; }
    uint32_t BeatColor() const { return beatColor_; }
    bool StopPending() const { return stopPending_; }
    bool ClearPending() const { return clearPending_; }
    bool StartPending() const { return startPending_; }

    // Ticks that a start waits for a stopped driver to go, before it
    // launches all the same.
    static constexpr int kStartWaitTicks = 10;

private:
    void Increment(TShareVarBase* counter);
    bool Launch();
    bool DriverGone();
    bool StillStopping();

    platform::ProgramLauncher& launcher_;
    std::string driverPath_;
    TKXGF5_StatusView* view_;
    bool stopPending_ = false;
    bool clearPending_ = false;
    // From a stop until the stopped driver is seen gone.
    bool stopping_ = false;
    bool startPending_ = false;
    int startWaitTicks_ = 0;
    // The save being followed: taken once the driver has set the counter
    // back to 0, with the heartbeat read then.
    bool saveTaken_ = false;
    int32_t beatAtTake_ = 0;
    TKXGF5_SaveOutcome saveOutcome_ = so_NoAnswer;
    // Ticks left to tell of the last reset on the indicator.
    int resetTicks_ = 0;
    std::string beatCaption_;
    uint32_t beatColor_ = 0;

    TShareVarPoly poly_;
    TShareVarBase* save_ = nullptr;
    TShareVarBase* load_ = nullptr;
    TShareVarBase* terminate_ = nullptr;
    TShareVarBase* reset_ = nullptr;
    TShareVarBase* heartBeat_ = nullptr;
    TShareVarBase* dirty_ = nullptr;
    TShareVarBase* logRecord_ = nullptr;
    TShareVarBase* logPlay_ = nullptr;
    TShareVarBase* logStop_ = nullptr;
};

// Where FrameResize puts the four controls of the group: each is 4a wide and
// 4b high, with a = width / 11 and b = height / 12.
struct TKXGF5_StatusLayout {
    using Box = TKX5_Bounds;
    Box BeatPanel, ResetDriverButton, StopDriverButton, StartDriverButton;
};
TKXGF5_StatusLayout StatusLayout(int groupWidth, int groupHeight);

}  // namespace tavrel
