#pragma once

#include "panel/frames/common/KXG5_Controls.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <string>

namespace tavrel {

namespace platform {
class KeyGrab;
}

// The visible side of the Sensitivity frame. A slider's change handler is
// FixedThresholdChange or PressRatioChange.
class TKXGF5_SenseAView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_SenseAView() = default;
    virtual TKXGF5_Slider& FixedThresholdSlider() = 0;
    virtual TKXGF5_Slider& PressRatioSlider() = 0;
    // The right end of both level bars.
    virtual void SetBarsMax(float max) = 0;
    // One value for each bar: the press threshold and the touch magnitude.
    virtual void ShowLevels(float pressThresh, float pressValue) = 0;
    // The two sliders and the Keep and Discard buttons.
    virtual void SetChangeControlsEnabled(bool enabled) = 0;
    // The Change Settings button.
    virtual void SetChangeSettingsEnabled(bool enabled) = 0;
    // The line under the buttons that says, while a change runs, how to
    // keep or undo it; empty hides it.
    virtual void SetChangeHint(const std::string& hint) = 0;
};

// The "Sensitivity" frame: the fixed touch threshold (inverted: the left end
// is the highest threshold) and the press ratio as sliders, the driver's live
// press threshold and touch magnitude as bars, and the three buttons of the
// driver's timed change of these settings. The sliders can be moved only
// while a timed change runs, and the buttons pressed only while a driver is
// there to act on them.
//
// A trial sensitivity can turn the sensor's noise into touches that move the
// pointer and press its button anywhere on the screen. So while a change
// runs, Escape undoes it from whichever window has the keyboard (the key is
// taken from the whole display), "Keep Changes" keeps it only when held, and
// "Change Settings" (which would start the driver's clock again) waits until
// the change is over; the tab says so.
class TKXGF5_SenseA : public TObject, public TKXGF5_Frame {
public:
    static constexpr int kFixedThresholdMin = 10;
    static constexpr int kFixedThresholdMax = 500;
    static constexpr int kPressRatioMin = 0;
    static constexpr int kPressRatioMax = 100;
    // How long "Keep Changes" must be held down, in ms.
    static constexpr int kKeepHoldMs = 700;

    explicit TKXGF5_SenseA(TKXGF5_SenseAView* view);
    ~TKXGF5_SenseA() override;

    void Tick() override;

    // The Escape key of the display, taken while a change runs; may be null,
    // and must outlive the frame.
    void SetEscapeKey(platform::KeyGrab* key) { escapeKey_ = key; }
    // The hint for a change that the driver undoes in remainingMs.
    static std::string ChangeHint(int remainingMs, bool escape);

    void SyncFixedThreshold();
    void SyncPressRatio();

    // Control handlers.
    void FixedThresholdChange(TObject* Sender);
    void PressRatioChange(TObject* Sender);
    void ChangeSettingsButtonClick(TObject* Sender);
    void KeepChangesButtonClick(TObject* Sender);
    void DiscardChangesButtonClick(TObject* Sender);

    // Handlers of the shared variables.
    void PressValueChange(TObject* Sender);
    void ChangeBusyPoll(TObject* Sender);
    void BusyChange(TObject* Sender);

private:
    TKXGF5_SenseAView* view_;
    bool synced_ = false;  // the first sync has run
    platform::KeyGrab* escapeKey_ = nullptr;

    TShareVarPoly poly_;
    TShareVarBase* fixedThreshold_ = nullptr;
    TShareVarBase* pressRatio_ = nullptr;
    TShareVarBase* pressThresh_ = nullptr;
    TShareVarBase* pressValue_ = nullptr;
    TShareVarBase* changeStart_ = nullptr;
    TShareVarBase* changeStop_ = nullptr;
    TShareVarBase* changeCancel_ = nullptr;
    TShareVarBase* changeBusy_ = nullptr;
    TShareVarBase* changeTime_ = nullptr;
    TShareVarBase* changeTimer_ = nullptr;
};

}  // namespace tavrel
