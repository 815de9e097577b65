#pragma once

#include "panel/frames/common/KXG5_Controls.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <array>
#include <cstdint>
#include <string>

namespace tavrel {

// The visible side of the mouse frame.
class TKXGF5_OutputAView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_OutputAView() = default;
    // Item i is press type i.
    virtual TKXGF5_RadioGroup& PressReleaseAction() = 0;
    // The press-type group takes clicks only while a driver can act on them.
    virtual void SetPressTypeAvailable(bool available) = 0;
    virtual TKXGF5_CheckBox& OutputEnabled() = 0;
    virtual TKXGF5_CheckBox& DoubleClickEnable() = 0;
    virtual TKXGF5_CheckBox& RightClickEnable() = 0;
    // The double-click check box, the radius and its spin button.
    virtual void SetDoubleClickAvailable(bool available) = 0;
    virtual void SetRightClickAvailable(bool available) = 0;
    virtual void SetRadiusCaption(const std::string& caption) = 0;
};

// The Mouse tab: how touches act on the mouse, double-click and right-click
// emulation, and the double-click area. No tick: the poll handlers mirror the
// driver's values into the controls at every poll, whatever the tab, and the
// controls' handlers write them back.
class TKXGF5_OutputA : public TObject, public TKXGF5_Frame {
public:
    static constexpr int kMinRadius = 10;
    static constexpr int kMaxRadius = 100;
    static constexpr int kDisabled = 0;  // the press type, and item, "Disabled"
    static constexpr std::array<const char*, 6> PressTypeCaptions = {
        "Disabled",           "Move Mouse Only.", "Activate On Touch.", "Activate On Release.",
        "Drag And Drop",      "Touch/Hold/Release",
    };

    explicit TKXGF5_OutputA(TKXGF5_OutputAView* view);

    // Poll and change handlers.
    void EnabledPoll();
    void PressTypePoll();
    void DCAvailablePoll();
    void DCEnabledPoll();
    void DCRadiusChange();
    void DCRadiusPoll();
    void RCAvailablePoll();
    void RCEnabledPoll();

    // Control handlers.
    void PressReleaseActionClick();
    void OutputEnabledClick();
    void DoubleClickEnableCheckBoxClick();
    void RightClickEnableCheckBoxClick();
    void DoubleClickSpinButtonUpClick();
    void DoubleClickSpinButtonDownClick();

    const std::string& RadiusCaption() const { return radiusCaption_; }

private:
    void StepRadius(int step);
    void ShowRadius(int32_t radius);
    static void SyncCheck(TKXGF5_CheckBox& box, bool value);

    TKXGF5_OutputAView* view_;
    std::string radiusCaption_ = "25";
    // The radius has been shown as the driver has it.
    bool radiusShown_ = false;

    TShareVarPoly poly_;
    TShareVarBase* enabledVar_ = nullptr;
    TShareVarBase* pressType_ = nullptr;
    TShareVarBase* dcAvailable_ = nullptr;
    TShareVarBase* dcEnabled_ = nullptr;
    TShareVarBase* dcRadiusPixels_ = nullptr;
    TShareVarBase* rcAvailable_ = nullptr;
    TShareVarBase* rcEnabled_ = nullptr;
};

// The radius one spin step from r, within the double-click area's range.
int32_t SteppedRadius(int32_t r, int step);

}  // namespace tavrel
