#pragma once

#include "panel/frames/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

namespace platform {
class ProgramLauncher;
}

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

    // driverPath: the driver program that Start launches. view may be null.
    TKXGF5_Status(platform::ProgramLauncher& launcher, std::string driverPath, TKXGF5_StatusView* view);
    ~TKXGF5_Status() override;

    // The main window's save prompt, run by StopDriver.
    std::function<void()> QuerySave;

    void StartDriverButtonClick(TObject* Sender);
    void StopDriverButtonClick(TObject* Sender);
    void ResetDriverButtonClick(TObject* Sender);

    // Launches the driver; true when the program was started. A second
    // driver leaves by itself, so this may run at any time.
    bool StartDriver();
    // The save prompt, then the stop goes out on the next tick.
    void StopDriver();
    void RequestSave();
    void RequestLoad();
    void RequestReset();
    bool IsDirty();
    void WriteDirty(bool value);
    void ShowHeartBeat();
    void ProcessStop();

    void Tick() override;

    const std::string& DriverPath() const { return driverPath_; }
    const std::string& BeatCaption() const { return beatCaption_; }
    uint32_t BeatColor() const { return beatColor_; }
    bool StopPending() const { return stopPending_; }
    bool ClearPending() const { return clearPending_; }

private:
    void Increment(TShareVarBase* counter);

    platform::ProgramLauncher& launcher_;
    std::string driverPath_;
    TKXGF5_StatusView* view_;
    bool stopPending_ = false;
    bool clearPending_ = false;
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
