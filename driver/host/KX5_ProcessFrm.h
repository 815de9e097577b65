#pragma once

#include "driver/host/KX5_Output.h"
#include "driver/host/KX5_Status.h"
#include "driver/link/KX5_CommsA.h"
#include "driver/processing/KX5_AutoReset.h"
#include "driver/processing/KX5_AutoThreshold.h"
#include "driver/processing/KX5_Calibrate.h"
#include "driver/processing/KX5_ConvolveExp.h"
#include "driver/processing/KX5_Damped.h"
#include "driver/processing/KX5_Damping.h"
#include "driver/processing/KX5_Deslope.h"
#include "driver/processing/KX5_EdgeSensitize.h"
#include "driver/processing/KX5_EdgeStretch.h"
#include "driver/processing/KX5_Grapher.h"
#include "driver/processing/KX5_HistoryB.h"
#include "driver/processing/KX5_Logger.h"
#include "driver/processing/KX5_Normalise.h"
#include "driver/processing/KX5_PacketSplitter.h"
#include "driver/processing/KX5_ProcDualPeak.h"
#include "driver/processing/KX5_Spread.h"
#include "driver/processing/KX5_TimeSpread.h"
#include "platform/ElapsedTime.h"
#include "platform/NamedObjects.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tavrel {

namespace platform {
class DeviceInterfaces;
class IniFile;
class MainThreadExecutor;
class MouseInput;
class PointerDisplay;
class ProcessPriority;
class ScreenSize;
class SerialPort;
class TickClock;
}  // namespace platform

// The platform services the driver's host form works on.
struct TKX5_ProcessPlatform {
    platform::MainThreadExecutor& Executor;
    const platform::TickClock& Clock;
    platform::PointerDisplay& Pointer;
    platform::MouseInput& Mouse;
    platform::ProcessPriority& Priority;
    const platform::ScreenSize& Screen;
    // The sensor link's devices: the serial sensor's port, made once, and the
    // USB sensor's device interfaces.
    std::function<std::unique_ptr<platform::SerialPort>()> NewSerialPort;
    platform::DeviceInterfaces& Devices;
};

// The visible side of the host form: a small window, and the application
// around it.
class TKX5_FormWindow {
public:
    virtual ~TKX5_FormWindow() = default;
    virtual void SetApplicationTitle(const std::string& title) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Tells the application to end once the current handler has returned.
    virtual void Terminate() = 0;
};

// The driver's host form: it owns every component of the driver, chooses the
// edition from the program's file name, checks the mouse pointer and drives
// everything from one 100 ms timer. On the first tick it becomes the sharing
// master, activates sharing and loads and saves the settings; once a second
// it tests the settings for changes and beats the heartbeat.
//
// Components are members in the order in which they register their shared
// variables. The form is large (the baseline histories hold seconds of
// scans): create it on the heap.
class TKX5_ProcessForm : public TObject {
public:
    static constexpr int kTimerInterval = 100;  // ms

    // programPath: the running program's full path; its folder holds the
    // settings file and its name selects the edition. window may be null.
    TKX5_ProcessForm(const TKX5_ProcessPlatform& platform, const std::filesystem::path& programPath,
                     TKX5_FormWindow* window);
    ~TKX5_ProcessForm() override;

    // The timer tick and its parts.
    void Timer10HzTimer();
    void StartUp();
    void JoinGroup();
    void RetrySharing();
    void SecondTick();
    void UpdateRates();

    void Note(const std::string& text);

    // Component events. The link's packets and no-data notices (length 0,
    // which mute the fusion) enter the chain here.
    void KX5_CommsAXYRawData(TObject* theSender, int theLength, const uint8_t* theRawData);
    // The automatic reset's events: a silent link is restarted; the quick
    // and skew resets are not acted on.
    void KX5_AutoResetXYLossReset(TObject* Sender);
    void KX5_AutoResetXYQuickReset(TObject* Sender);
    void KX5_AutoResetXYSkewReset(TObject* Sender);
    // Closes the link, waits, and leaves the sharing group.
    void ShutDown();
    // The window is being closed (or the process was asked to end).
    void FormClose();

    void CheckCursor();
    void RestoreCursor();

    // Settings file.
    void LoadSettings();
    void SaveSettings();
    void SaveAllSettings();
    void TakeSnapshot();
    void TestDirty();
    // Names the values of the last load that could not be used, once, with
    // what became of their text in the file.
    void TellRefused(const char* fate);

    // Status command handlers.
    void KX5_StatusXYLoad(TObject* Sender);
    void KX5_StatusXYSave(TObject* Sender);
    void KX5_StatusXYTerminate(TObject* Sender);
    void KX5_StatusXYReset(TObject* Sender);
    void KX5_StatusXYLogPlay(TObject* Sender);
    void KX5_StatusXYLogRecord(TObject* Sender);
    void KX5_StatusXYLogStop(TObject* Sender);

    // The packet path. The link's handler feeds each packet and no-data
    // notice to KX5_LoggerXY.Input(form, length, data).
    void KX5_LoggerXYOutput(TObject* Sender, int theLength, const uint8_t* theRawData);
    void KX5_PacketSplitterXYRawX(TObject* Sender, int theLength, const uint8_t* theRawData);
    void KX5_PacketSplitterXYRawY(TObject* Sender, int theLength, const uint8_t* theRawData);
    // Runs after both axes: the fusion of the two axes, which feeds
    // KX5_DampedXY.
    void KX5_PacketSplitterXYRaw(TObject* Sender, int theLength, const uint8_t* theRawData);
    // The axis chains, history to peak finder.
    void KX5_HistoryBXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_TimeSpreadXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_SpreadXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_DeslopeXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_ConvolveExpXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_EdgeSensitizeXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_NormaliseXOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_HistoryBYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_TimeSpreadYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_SpreadYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_DeslopeYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_ConvolveExpYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_EdgeSensitizeYOutput(TObject* Sender, int theLength, const float* theData);
    void KX5_NormaliseYOutput(TObject* Sender, int theLength, const float* theData);
    // The position chain: filter, damping, rescale, calibration, edge
    // stretching.
    void KX5_DampedXYOutput(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT);
    void KX5_DampingXYOutput(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT);
    void KX5_CalibrateXYOutput(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT);
    // The end of the chain: the mouse output's gates and input, and its
    // events to the system's pointer.
    void KX5_EdgeStretchXYOutput(TObject* Sender, float X, float Y, float M, float MTT, float MPT);
    void KX5_OutputXYMouseSend(TObject* Sender, TWinVersionType WinVer, uint32_t Flags, int32_t Dx, int32_t Dy,
                               uint32_t Time);

    // The fields.
    bool Started() const { return started_; }
    int TickCounter() const { return tickCounter_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& ProgramFileName() const { return programFileName_; }
    int EditionRow() const { return editionRow_; }
    const std::string& SettingsFile() const { return settingsFile_; }
    const std::string& AllSettingsFile() const { return allSettingsFile_; }
    int NoteCount() const { return noteCount_; }
    int MuteCount() const { return muteCount_; }
    uint8_t SecondTouchState() const { return secondTouchState_; }
    float MidAngle() const { return midAngle_; }
    int64_t CursorSteps() const { return cursorSteps_; }
    const platform::IniFile* SettingsSnapshot() const { return settingsSnapshot_.get(); }
    uint64_t ElapsedMs() const { return elapsed_.Value(); }
    const std::string& Caption() const { return caption_; }

    // How long ShutDown lets the link close before sharing ends.
    void SetShutDownWait(std::chrono::milliseconds wait) { shutDownWait_ = wait; }
    // Whether this driver holds the single-instance guard. One that could not
    // use it recognises another driver by its live master role instead, and
    // stands down when it joins beside one.
    void SetInstanceGuarded(bool guarded) { instanceGuarded_ = guarded; }
    // Takes the single-instance guard again when its file was removed (see
    // InstanceLock::Renew); asked once a second. Unset: nothing is checked.
    using GuardRenewal = std::function<platform::InstanceLock::Renewal(std::string* error)>;
    void SetGuardRenewal(GuardRenewal renew) { renewGuard_ = std::move(renew); }

    // The components, in the order of their shared variables. Timer10Hz is
    // the window's: it calls Timer10HzTimer.
    TShareManager ShareManager;
    TKX5_PacketSplitter KX5_PacketSplitterXY;
    TKX5_AutoReset KX5_AutoResetXY;
    TKX5_Damped KX5_DampedXY;
    TKX5_Output KX5_OutputXY;
    TKX5_AutoThreshold KX5_AutoThresholdXY;
    TKX5_Calibrate KX5_CalibrateXY;
    TKX5_Status KX5_StatusXY;
    TKX5_Grapher KX5_GrapherX;
    TKX5_Grapher KX5_GrapherY;
    TKX5_EdgeStretch KX5_EdgeStretchXY;
    TKX5_Logger KX5_LoggerXY;
    TKX5_Spread KX5_SpreadX;
    TKX5_Spread KX5_SpreadY;
    TKX5_EdgeSensitize KX5_EdgeSensitizeX;
    TKX5_EdgeSensitize KX5_EdgeSensitizeY;
    TKX5_Normalise KX5_NormaliseX;
    TKX5_Normalise KX5_NormaliseY;
    TKX5_ProcDualPeak KX5_ProcDualPeakX;
    TKX5_ProcDualPeak KX5_ProcDualPeakY;
    TKX5_Deslope KX5_DeslopeX;
    TKX5_Deslope KX5_DeslopeY;
    TKX5_ConvolveExp KX5_ConvolveExpX;
    TKX5_ConvolveExp KX5_ConvolveExpY;
    TKX5_Damping KX5_DampingXY;
    TKX5_TimeSpread KX5_TimeSpreadX;
    TKX5_TimeSpread KX5_TimeSpreadY;
    TKX5_HistoryB KX5_HistoryBX;
    TKX5_HistoryB KX5_HistoryBY;
    TKX5_CommsA KX5_CommsAXY;

private:
    int LinkRate() const;
    int PressTypeHistoryTime(int historyTime) const;
    void SetFormValues();
    void WireHandlers();
    std::string EditionPath(int column) const;
    bool StandsDown();
    bool KeepRuntimeObjects();
    // A notice about the runtime objects, said the first time, and again only
    // once kSayAgainAfterMs have passed since it was last said.
    void SayOnce(const std::string& line);
    static constexpr uint32_t kSayAgainAfterMs = 10 * 60 * 1000;
    void SetCaption(const std::string& caption);

    const TKX5_ProcessPlatform platform_;
    TKX5_FormWindow* window_;

    bool started_ = false;
    int tickCounter_ = 0;
    int retryTicks_ = 0;  // ticks since the last attempt to join the group
    std::string programFolder_;
    std::string programFileName_;
    int editionRow_ = 0;
    std::string settingsFile_;
    std::string allSettingsFile_;
    std::string refusedOnLoad_;  // not yet told
    int noteCount_ = 0;
    int muteCount_ = 100;
    uint8_t secondTouchState_ = 0;
    float midAngle_ = 0.0f;
    int64_t cursorSteps_ = 0;  // a count of INT_MIN needs 2^31 steps
    std::unique_ptr<platform::IniFile> settingsSnapshot_;
    platform::ElapsedTime elapsed_;
    std::string caption_;
    std::chrono::milliseconds shutDownWait_{1000};
    bool shutDown_ = false;
    bool instanceGuarded_ = true;
    GuardRenewal renewGuard_;
    std::map<std::string, uint32_t> said_;  // by SayOnce: when each line was last said

    // Created last, by the constructor: Test/X and Test/Y.
    std::unique_ptr<TShareVarPoly> poly_;
};

}  // namespace tavrel
