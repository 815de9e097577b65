#pragma once

#include "platform/MouseInput.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>
#include <functional>

namespace tavrel {

namespace platform {
class ScreenSize;
class TickClock;
}  // namespace platform

enum TMousePressType : int32_t {
    mpt_Disable = 0,
    mpt_Move = 1,
    mpt_OnPress = 2,
    mpt_OnRelease = 3,
    mpt_SelectMoveRelease = 4,
    mpt_SelectHoldRelease = 5,
};

enum TWinVersionType : int32_t {
    wvt_95 = 0,
    wvt_98 = 1,
};

// (Sender, X, Y, M, MTT, MPT): the position record as it came in.
using TOutputEvent = std::function<void(TObject* Sender, float X, float Y, float M, float MTT, float MPT)>;
// One mouse event for the system: flags as the system's mouse-event call
// takes them, an absolute position on the 0..65535 scale for a move, and the
// tick count at which it was made.
using TMouseSendEvent = std::function<void(TObject* Sender, TWinVersionType WinVer, uint32_t Flags, int32_t Dx,
                                           int32_t Dy, uint32_t Time)>;

// The mouse output: the last stage of the driver. It compares each position
// record's magnitude with the touch and press levels, decides whether the
// screen is untouched, touched or pressed, and turns that into absolute moves
// and button events by the chosen press type. A double-click comes from two
// quick presses close together; a press inside the right-click window arms a
// right-click that the next press elsewhere delivers. Four gates and a start
// delay keep it silent while the settings load, while the sensitivity
// procedure runs, before the screen is calibrated and for a while after the
// start; any gate that changes releases a held button.
//
// It sends nothing itself: every event leaves through OnMouseSend.
class TKX5_Output : public TObject {
public:
    // The flags of the system's mouse input, which the events are meant for.
    static constexpr uint32_t kMoveAbsolute = platform::MouseInput::kMove | platform::MouseInput::kAbsolute;
    static constexpr uint32_t kLeftDown = platform::MouseInput::kLeftDown;
    static constexpr uint32_t kLeftUp = platform::MouseInput::kLeftUp;
    static constexpr uint32_t kRightDown = platform::MouseInput::kRightDown;
    static constexpr uint32_t kRightUp = platform::MouseInput::kRightUp;
    static constexpr int kMaxStartDelay = 120;  // s

    // The clock gives the tick count of the double-click and right-click
    // timers and of every event; the screen's size turns the right-click
    // window's pixels and the double-click radius into screen fractions.
    TKX5_Output(const platform::TickClock& clock, const platform::ScreenSize& screen);
    ~TKX5_Output() override;

    // One position record: X and Y as fractions of the screen, M the
    // magnitude, TT and PT the touch and press levels, CrudeTouch only
    // published, Seconds the whole seconds since the driver started.
    void Input(TObject* Sender, float X, float Y, float M, float TT, float PT, int CrudeTouch, int Seconds);
    void Reset(TObject* Sender);

    // Gate 1 (Output/Enabled), 2 (settings loaded), 3 (sensitivity procedure
    // not running), 4 (calibrated).
    void SetEnabled1(bool b);
    void SetEnabled2(bool b);
    void SetEnabled3(bool b);
    void SetEnabled4(bool b);
    bool GetEnabled1() const { return enabled1_; }
    bool GetEnabled2() const { return enabled2_; }
    bool GetEnabled3() const { return enabled3_; }
    bool GetEnabled4() const { return enabled4_; }

    TMousePressType GetPressType() const { return pressType_; }
    void SetPressType(TMousePressType t);
    TWinVersionType GetWinVersion() const { return winVersion_; }
    void XSetWinVersion(TWinVersionType v);  // ignored: the version is the system's
    int GetStartDelay();

    bool GetPressed() const { return leftHeld_ || rightHeld_; }
    bool IsInPanel(float X, float Y) const;
    bool Armed() const { return armed_; }
    bool TapPending() const { return tapPending_; }

    // The panel's settings and the window's place, read at every poll.
    void DoPanelPoll(TObject* Sender);
    void DoEnableChange(TObject* Sender);
    void DoPressTypeChange(TObject* Sender);

    void MouseMove(float X, float Y);
    void MouseLeftPress();
    void MouseRightPress();
    void MouseRelease();

    TOutputEvent OnOutput;
    TMouseSendEvent OnMouseSend;

private:
    // Sets a gate; a change releases a held button. Returns whether it changed.
    bool SetGate(bool& gate, bool b);
    // Takes a press type, clamped to the known ones; a change releases a held
    // button. Returns whether it changed.
    bool TakePressType(int32_t t);
    void Send(uint32_t flags, int32_t dx, int32_t dy);
    // Levels of one input: 0 none, 1 touch, 2 press.
    uint8_t Level(float M, float TT, float PT) const;
    void Act(float X, float Y, uint8_t m, uint32_t now, uint32_t& d, uint32_t& r);
    void ByPressType(float X, float Y, uint8_t m, bool pressEdge, bool releaseEdge);

    const platform::TickClock& clock_;
    const platform::ScreenSize& screen_;
    TWinVersionType winVersion_ = wvt_98;
    TMousePressType pressType_ = mpt_Disable;

    bool enabled1_ = false;
    bool enabled2_ = true;
    bool enabled3_ = true;
    bool enabled4_ = true;
    bool leftHeld_ = false;
    bool rightHeld_ = false;
    uint8_t previousLevel_ = 0;
    bool dcAvailable_ = false;
    bool dcEnabled_ = false;
    bool tapPending_ = false;
    uint32_t tapTime_ = 0;
    int dcWindow_ = 500;
    float dcRadius_ = 0.0f;
    float tapX_ = 0.0f;
    float tapY_ = 0.0f;
    float rcLeft_ = 0.0f;
    float rcRight_ = 0.2f;
    float rcTop_ = 0.0f;
    float rcBottom_ = 0.1f;
    bool rcAvailable_ = false;
    bool rcEnabled_ = false;
    bool armed_ = false;
    uint32_t armTime_ = 0;
    int rcWindow_ = 5000;

    // Last, so that the variables and their handlers go first.
    TShareVarPoly poly_;
    TShareVarBase* varEnabled_ = nullptr;
    TShareVarBase* varPressType_ = nullptr;
    TShareVarBase* varX_ = nullptr;
    TShareVarBase* varY_ = nullptr;
    TShareVarBase* varButton_ = nullptr;
    TShareVarBase* varCrudeTouch_ = nullptr;
    TShareVarBase* varStartDelay_ = nullptr;
    TShareVarBase* varDCAvailable_ = nullptr;
    TShareVarBase* varDCEnabled_ = nullptr;
    TShareVarBase* varDCRadiusPixels_ = nullptr;
    TShareVarBase* varDCTimeMilliSecs_ = nullptr;
    TShareVarBase* varDCTimer_ = nullptr;
    TShareVarBase* varRCAvailable_ = nullptr;
    TShareVarBase* varRCEnabled_ = nullptr;
    TShareVarBase* varRCTimeMilliSecs_ = nullptr;
    TShareVarBase* varRCTimer_ = nullptr;
    TShareVarBase* varRCPanelX_ = nullptr;
    TShareVarBase* varRCPanelY_ = nullptr;
    TShareVarBase* varRCPanelW_ = nullptr;
    TShareVarBase* varRCPanelH_ = nullptr;
};

}  // namespace tavrel
