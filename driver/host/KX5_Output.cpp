/*
 * Turns a stream of touch positions and magnitudes into mouse events. Input grades each magnitude
 * as level 0, 1 or 2 and, when all four gates are open and the start delay has passed, hands it to
 * Act, which looks for double and right clicks before ByPressType applies the ordinary press type.
 * Events leave through Send to OnMouseSend, and the held flags ensure that a button goes up only
 * after it went down. Settings live in shared variables; DoPanelPoll copies the click settings
 * into fields, and those copies are what Act works from.
 */
#include "driver/host/KX5_Output.h"

#include "contract/OutputCatalogue.h"
#include "driver/processing/FloatRules.h"
#include "platform/ScreenSize.h"
#include "platform/TickClock.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Size in pixels of the right-click window until a stored or shared value replaces it. The
// constructor places it against the right edge at the top: on a screen 1024 wide, X is 1024 - 130
// = 894.
constexpr int32_t kDefaultPanelW = 130;
constexpr int32_t kDefaultPanelH = 135;
// The right-click rectangle reaches this far beyond the window on each side,
// in screen fractions, so that a press on its frame arms too.
constexpr float kPanelMargin = 0.02f;

// A window time from the settings file or a panel: a negative one means no
// time at all.
int NonNegative(int32_t ms) { return ms < 0 ? 0 : ms; }

}  // namespace

TKX5_Output::TKX5_Output(const platform::TickClock& clock, const platform::ScreenSize& screen)
    : clock_(clock), screen_(screen)
{
    // Wraps a member function as a variable's callback. The callback holds a plain pointer to this
    // object, so the object must stay at its address as long as the variables can call it.
    auto handler = [this](void (TKX5_Output::*method)(TObject*)) {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    varEnabled_ = AddShareVar(poly_, output_vars::Enabled, handler(&TKX5_Output::DoEnableChange));
    varPressType_ = AddShareVar(poly_, output_vars::PressType, handler(&TKX5_Output::DoPressTypeChange));
    varX_ = AddShareVar(poly_, output_vars::X);
    varY_ = AddShareVar(poly_, output_vars::Y);
    varButton_ = AddShareVar(poly_, output_vars::Button);
    varCrudeTouch_ = poly_.AddItem("Output", "CrudeTouch", "Int", 1, nullptr, nullptr, false);
    varStartDelay_ = poly_.AddItem("Output", "StartDelay", "Int", 1, nullptr, nullptr, true);
    varDCAvailable_ = AddShareVar(poly_, output_vars::DC_Available);
    varDCEnabled_ = AddShareVar(poly_, output_vars::DC_Enabled);
    varDCRadiusPixels_ = AddShareVar(poly_, output_vars::DC_RadiusPixels);
    varDCTimeMilliSecs_ = poly_.AddItem("Output", "DC_TimeMilliSecs", "Int", 1, nullptr, nullptr, true);
    varDCTimer_ = poly_.AddItem("Output", "DC_Timer", "Int", 1, nullptr, nullptr, false);
    varRCAvailable_ = AddShareVar(poly_, output_vars::RC_Available);
    varRCEnabled_ = AddShareVar(poly_, output_vars::RC_Enabled);
    varRCTimeMilliSecs_ = poly_.AddItem("Output", "RC_TimeMilliSecs", "Int", 1, nullptr, nullptr, true);
    varRCTimer_ = poly_.AddItem("Output", "RC_Timer", "Int", 1, nullptr, nullptr, false);
    varRCPanelX_ = poly_.AddItem("Output", "RC_Panel_X", "Int", 1, nullptr, nullptr, true);
    varRCPanelY_ = poly_.AddItem("Output", "RC_Panel_Y", "Int", 1, nullptr, nullptr, true);
    varRCPanelW_ = poly_.AddItem("Output", "RC_Panel_W", "Int", 1, nullptr, nullptr, true);
    varRCPanelH_ =
        poly_.AddItem("Output", "RC_Panel_H", "Int", 1, nullptr, handler(&TKX5_Output::DoPanelPoll), true);

    varEnabled_->SetValueBoolX(false);
    varPressType_->SetValueIntX(mpt_Disable);
    varX_->SetValueFloatX(0.5f);
    varY_->SetValueFloatX(0.5f);
    varButton_->SetValueIntX(0);
    varCrudeTouch_->SetValueIntX(0);
    varStartDelay_->SetValueIntX(0);
    varDCAvailable_->SetValueBoolX(false);
    varDCEnabled_->SetValueBoolX(false);
    varDCRadiusPixels_->SetValueIntX(25);
    varDCTimeMilliSecs_->SetValueIntX(500);
    varDCTimer_->SetValueIntX(0);
    varRCAvailable_->SetValueBoolX(false);
    varRCEnabled_->SetValueBoolX(false);
    varRCTimeMilliSecs_->SetValueIntX(5000);
    varRCTimer_->SetValueIntX(0);
    varRCPanelX_->SetValueIntX(screen_.Width() - kDefaultPanelW);
    varRCPanelY_->SetValueIntX(0);
    varRCPanelW_->SetValueIntX(kDefaultPanelW);
    varRCPanelH_->SetValueIntX(kDefaultPanelH);
}

// The gate is closed while OnMouseSend is still set, because the button-up event leaves through
// it; clearing the callbacks first would lose that event.
TKX5_Output::~TKX5_Output()
{
    // No button stays pressed when the output goes.
    SetEnabled1(false);
    OnOutput = nullptr;
    OnMouseSend = nullptr;
}

// ---------------------------------------------------------------- gates

bool TKX5_Output::SetGate(bool& gate, bool b)
{
    // Any real change, opening as well as closing, releases the button, so no press carries over
    // from one gate state to the other. An unchanged value must return early, or repeated calls
    // would cut a drag short.
    if (b == gate) return false;
    gate = b;
    MouseRelease();
    return true;
}

void TKX5_Output::SetEnabled1(bool b)
{
    // The gate already holds the new value when the variable is written, so DoEnableChange finds
    // no difference if that write leads to it.
    if (SetGate(enabled1_, b)) varEnabled_->SetValueBool(b);
}

void TKX5_Output::SetEnabled2(bool b) { SetGate(enabled2_, b); }
void TKX5_Output::SetEnabled3(bool b) { SetGate(enabled3_, b); }
void TKX5_Output::SetEnabled4(bool b) { SetGate(enabled4_, b); }

void TKX5_Output::DoEnableChange(TObject* /*Sender*/) { SetGate(enabled1_, varEnabled_->ValueBool()); }

// ---------------------------------------------------------------- settings

bool TKX5_Output::TakePressType(int32_t t)
{
    // Clamping comes before the comparison, so two different values above the range both count as
    // mpt_SelectHoldRelease and the second changes nothing.
    const auto clamped = static_cast<TMousePressType>(std::clamp<int32_t>(t, mpt_Disable, mpt_SelectHoldRelease));
    if (clamped == pressType_) return false;
    pressType_ = clamped;
    MouseRelease();
    return true;
}

void TKX5_Output::SetPressType(TMousePressType t)
{
    // Writes back the clamped field, not the argument, so the variable never receives an
    // out-of-range value from here.
    if (TakePressType(t)) varPressType_->SetValueInt(pressType_);
}

void TKX5_Output::DoPressTypeChange(TObject* /*Sender*/)
{
    // An out-of-range value from another process stays in the variable; the
    // field takes it clamped.
    TakePressType(varPressType_->ValueInt());
}

void TKX5_Output::XSetWinVersion(TWinVersionType /*v*/) {}

// Limits the stored delay to 0..kMaxStartDelay on each read, so a stray value can neither go
// negative nor hold the output back beyond the maximum.
int TKX5_Output::GetStartDelay()
{
    const int32_t v = varStartDelay_->ValueInt();
    return v < 0 ? 0 : v > kMaxStartDelay ? kMaxStartDelay : v;
}

// Converts the click settings from pixels to the 0..1 scale of touch positions. With the default
// window on a 1024 x 768 screen, left is 894 / 1024 = 0.873 and right is 1.0, so with the margin
// the rectangle spans about 0.853 to 1.02 across and -0.02 to 0.196 down.
void TKX5_Output::DoPanelPoll(TObject* /*Sender*/)
{
    const int32_t x = varRCPanelX_->ValueInt();
    const int32_t y = varRCPanelY_->ValueInt();
    const int32_t w = varRCPanelW_->ValueInt();
    const int32_t h = varRCPanelH_->ValueInt();
    // A screen size below 1 counts as 1, so the divisions below never divide by zero.
    const int sw = screen_.Width() < 1 ? 1 : screen_.Width();
    const int sh = screen_.Height() < 1 ? 1 : screen_.Height();
    // Pixels over pixels in floating point: an integer quotient would be 0.
    const float fw = static_cast<float>(sw);
    const float fh = static_cast<float>(sh);
    const float left = static_cast<float>(x) / fw;
    const float width = static_cast<float>(w) / fw;
    const float top = static_cast<float>(y) / fh;
    const float height = static_cast<float>(h) / fh;
    rcLeft_ = left - kPanelMargin;
    const float right = left + width;
    rcRight_ = right + kPanelMargin;
    rcTop_ = top - kPanelMargin;
    const float bottom = top + height;
    rcBottom_ = bottom + kPanelMargin;

    dcAvailable_ = varDCAvailable_->ValueBool();
    dcEnabled_ = varDCEnabled_->ValueBool();
    dcWindow_ = NonNegative(varDCTimeMilliSecs_->ValueInt());
    dcRadius_ = static_cast<float>(varDCRadiusPixels_->ValueInt()) / fw;

    rcAvailable_ = varRCAvailable_->ValueBool();
    rcEnabled_ = varRCEnabled_->ValueBool();
    rcWindow_ = NonNegative(varRCTimeMilliSecs_->ValueInt());
}

bool TKX5_Output::IsInPanel(float X, float Y) const
{
    // The comparisons are strict, yet a touch at exactly 0 or 1 can still hit a window at the
    // screen's edge, because the margin reaches past it.
    return rcLeft_ < X && X < rcRight_ && rcTop_ < Y && Y < rcBottom_ && rcAvailable_ && rcEnabled_;
}

// ---------------------------------------------------------------- events

void TKX5_Output::Send(uint32_t flags, int32_t dx, int32_t dy)
{
    if (OnMouseSend) OnMouseSend(this, winVersion_, flags, dx, dy, clock_.TickCount());
}

void TKX5_Output::MouseMove(float X, float Y)
{
    // A position that is no number has no place on the screen: no move.
    if (!std::isfinite(X) || !std::isfinite(Y)) return;
    // Absolute moves span 0..65535 on both axes whatever the screen size; 0.5 becomes 32767.5
    // before the conversion to a whole number.
    const float sx = processing::LimitFloat(X, 0.0f, 1.0f) * 65535.0f;
    const float sy = processing::LimitFloat(Y, 0.0f, 1.0f) * 65535.0f;
    Send(kMoveAbsolute, processing::TruncToInt(sx, 0, 65535), processing::TruncToInt(sy, 0, 65535));
}

void TKX5_Output::MouseLeftPress()
{
    // While a button is held this does nothing, so ByPressType may call it on every scan of a long
    // press and still send a single down event.
    if (GetPressed()) return;
    Send(kLeftDown, 0, 0);
    leftHeld_ = true;
}

void TKX5_Output::MouseRightPress()
{
    if (GetPressed()) return;
    Send(kRightDown, 0, 0);
    rightHeld_ = true;
}

// Sends an up event only for a button recorded as held, so callers may use it freely when nothing
// is pressed.
void TKX5_Output::MouseRelease()
{
    if (!GetPressed()) return;
    if (leftHeld_) Send(kLeftUp, 0, 0);
    if (rightHeld_) Send(kRightUp, 0, 0);
    leftHeld_ = false;
    rightHeld_ = false;
}

// Gates, press type, a pending first tap and an armed right click all stay as they are.
void TKX5_Output::Reset(TObject* /*Sender*/) { MouseRelease(); }

// ---------------------------------------------------------------- input

uint8_t TKX5_Output::Level(float M, float TT, float PT) const
{
    // While a button is held the levels drop by 5%, so that a press does not
    // flicker on and off at the threshold.
    float tt = TT;
    float pt = PT;
    // With TT 10 and PT 20, a held button lowers the levels to 9.5 and 19, so a magnitude of 19.5
    // stays at level 2 although it could not have started a press.
    if (GetPressed()) {
        tt = 0.95f * TT;
        pt = 0.95f * PT;
    }
    // A magnitude that is no number counts as no touch.
    if (M > pt && M > tt) return 2;
    if (M > tt) return 1;
    return 0;
}

void TKX5_Output::Input(TObject* /*Sender*/, float X, float Y, float M, float TT, float PT, int CrudeTouch,
                        int Seconds)
{
    const uint32_t now = clock_.TickCount();

    uint32_t d = 0;
    // Expiry is settled before Act runs, so Act can take the pending flag as proof that the window
    // is still open. With a window of 500 ms, a second tap after exactly 500 ms still counts;
    // after 501 ms it is a new first tap.
    if (tapPending_) {
        d = platform::TicksSince(tapTime_, now);
        if (d > static_cast<uint32_t>(dcWindow_)) {
            tapPending_ = false;
            d = 0;
        }
    }
    uint32_t r = 0;
    if (armed_) {
        r = platform::TicksSince(armTime_, now);
        if (r > static_cast<uint32_t>(rcWindow_)) {
            armed_ = false;
            r = 0;
        }
    }

    const uint8_t m = Level(M, TT, PT);
    // Closed gates or a running start delay suppress only the mouse events; the variables, the
    // previous level and OnOutput below are still served.
    if (enabled1_ && enabled2_ && enabled3_ && enabled4_ && Seconds >= GetStartDelay()) Act(X, Y, m, now, d, r);

    varX_->SetValueFloatX(X);
    varY_->SetValueFloatX(Y);
    varCrudeTouch_->SetValueIntX(CrudeTouch);
    // This signalled write follows the silent ones, so whoever it wakes finds the position
    // belonging to this level.
    varButton_->SetValueInt(m);
    // Act sees a changed availability only after DoPanelPoll has copied it. The right-click test
    // relies on the order of the press types, so a new type's place in the enum decides whether it
    // allows right clicks.
    varDCAvailable_->SetValueBoolX(pressType_ == mpt_SelectMoveRelease);
    varRCAvailable_->SetValueBoolX(pressType_ >= mpt_OnPress);
    // Both stay within their windows, which are ints.
    varDCTimer_->SetValueIntX(static_cast<int32_t>(d));
    varRCTimer_->SetValueIntX(static_cast<int32_t>(r));

    // Must come after Act, which finds press and release edges by comparing with the previous
    // scan. It is also kept up behind closed gates, so a press already under way when they open
    // makes no press edge.
    previousLevel_ = m;
    if (OnOutput) OnOutput(this, X, Y, M, TT, PT);
}

// Handles double and right clicks, then leaves the rest to ByPressType. The times d and r are
// passed by reference so that a timer started or ended here is published in the same scan.
void TKX5_Output::Act(float X, float Y, uint8_t m, uint32_t now, uint32_t& d, uint32_t& r)
{
    const bool pressEdge = m == 2 && previousLevel_ != 2;
    const bool releaseEdge = m != 2 && previousLevel_ == 2;
    bool special = false;

    if (pressEdge && dcAvailable_ && dcEnabled_) {
        const float ex = std::fabs(X - tapX_);
        const float ey = std::fabs(Y - tapY_);
        // Both distances must be below the radius, and the second tap must fall within the window.
        // The pair is then used up, so a third tap starts a new one.
        if (tapPending_ && ex < dcRadius_ && ey < dcRadius_) {
            tapTime_ = now;
            tapPending_ = false;
            d = 0;
            // Any held button is let go first, since MouseLeftPress would otherwise send nothing;
            // the move then puts both clicks on the same spot.
            MouseRelease();
            MouseMove(X, Y);
            MouseLeftPress();
            MouseRelease();
            MouseLeftPress();
            MouseRelease();
            special = true;
        } else {
            // A tap that is too late or too far away becomes the first tap of a new pair.
            tapX_ = X;
            tapY_ = Y;
            tapTime_ = now;
            tapPending_ = true;
            // Starts at 1 rather than 0, so that the published timer already shows a running
            // window in this scan.
            d = 1;
        }
    }

    if (pressEdge && rcAvailable_ && rcEnabled_) {
        // A press inside the window arms the right click, and another one there restarts the time.
        // The next press outside it, if in time, sends the right click at its own position and
        // disarms.
        if (IsInPanel(X, Y)) {
            armed_ = true;
            r = 1;
            armTime_ = now;
            special = true;
        } else if (armed_) {
            armed_ = false;
            r = 0;
            armTime_ = now;
            MouseRelease();
            MouseMove(X, Y);
            MouseRightPress();
            MouseRelease();
            special = true;
        }
    }

    // While armed, the pointer follows the touch but ByPressType is skipped, so choosing the
    // target causes no left click.
    if (special || armed_) {
        if (m > 0) MouseMove(X, Y);
        return;
    }
    ByPressType(X, Y, m, pressEdge, releaseEdge);
}

void TKX5_Output::ByPressType(float X, float Y, uint8_t m, bool pressEdge, bool releaseEdge)
{
    switch (pressType_) {
    case mpt_Disable:
        break;
    case mpt_Move:
        if (m > 0) MouseMove(X, Y);
        break;
    case mpt_OnPress:
        if (m > 0) MouseMove(X, Y);
        // Down and up go out in the same scan, so a finger that stays pressed cannot drag.
        if (pressEdge) {
            MouseLeftPress();
            MouseRelease();
        }
        break;
    case mpt_OnRelease:
        if (m > 0) MouseMove(X, Y);
        // If the level falls straight from 2 to 0, no move is sent in this scan, and the click
        // lands at the last position sent before.
        if (releaseEdge) {
            MouseLeftPress();
            MouseRelease();
        }
        break;
    case mpt_SelectMoveRelease:
        // The pointer follows the finger while the button is held: a drag.
        if (m > 0) MouseMove(X, Y);
        if (m == 2) MouseLeftPress();
        else MouseRelease();
        break;
    case mpt_SelectHoldRelease: {
        // The pointer stays where the press began until the release, then
        // jumps to the finger.
        const bool wasHeld = GetPressed();
        // The held state is saved beforehand because the calls below change it; the release branch
        // needs to know whether this scan ended a press.
        if (m > 0 && !wasHeld) MouseMove(X, Y);
        if (m == 2) {
            MouseLeftPress();
        } else {
            MouseRelease();
            // The move must follow the button-up event; sent before it, it would drag whatever
            // lies under the pointer to the finger's position.
            if (wasHeld) MouseMove(X, Y);
        }
        break;
    }
    }
}

}  // namespace tavrel
