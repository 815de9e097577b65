#include "panel/frames/output/KXG5_OutputA.h"

#include "contract/OutputCatalogue.h"

#include <algorithm>

namespace tavrel {

namespace {

// The item of the press-type group that says what a touch does: the press
// type while the mouse output is on. With the output off a touch does
// nothing: "Disabled" shows for press type 0 and no item for any other, so
// that choosing that type (which switches the output on) is a change the
// group hands to its handler. Without a driver nothing acts: no item.
int ShownPressType(bool driverPresent, bool outputEnabled, int32_t pressType)
{
    // No writer produces a type outside the list; one shows as no choice
    // rather than as a neighbour that the echo would then write.
    const bool known = pressType >= 0 && pressType < static_cast<int32_t>(TKXGF5_OutputA::PressTypeCaptions.size());
    if (!driverPresent || !known) return -1;
    if (outputEnabled || pressType == TKXGF5_OutputA::kDisabled) return pressType;
    return -1;
}

}  // namespace

TKXGF5_OutputA::TKXGF5_OutputA(TKXGF5_OutputAView* view) : TKXGF5_Frame(view), view_(view)
{
    const auto handler = [this](void (TKXGF5_OutputA::*method)()) -> TNotifyEvent {
        return [this, method](TObject*) { (this->*method)(); };
    };
    namespace ov = output_vars;
    enabledVar_ = AddShareVar(poly_, ov::Enabled, nullptr, handler(&TKXGF5_OutputA::EnabledPoll));
    pressType_ = AddShareVar(poly_, ov::PressType, nullptr, handler(&TKXGF5_OutputA::PressTypePoll));
    dcAvailable_ = AddShareVar(poly_, ov::DC_Available, nullptr, handler(&TKXGF5_OutputA::DCAvailablePoll));
    dcEnabled_ = AddShareVar(poly_, ov::DC_Enabled, nullptr, handler(&TKXGF5_OutputA::DCEnabledPoll));
    dcRadiusPixels_ = AddShareVar(poly_, ov::DC_RadiusPixels, handler(&TKXGF5_OutputA::DCRadiusChange),
                                  handler(&TKXGF5_OutputA::DCRadiusPoll));
    rcAvailable_ = AddShareVar(poly_, ov::RC_Available, nullptr, handler(&TKXGF5_OutputA::RCAvailablePoll));
    rcEnabled_ = AddShareVar(poly_, ov::RC_Enabled, nullptr, handler(&TKXGF5_OutputA::RCEnabledPoll));
}

void TKXGF5_OutputA::SyncCheck(TKXGF5_CheckBox& box, bool value)
{
    // Setting the box runs its click handler, which writes the value back.
    if (box.Checked() != value) box.SetChecked(value);
}

void TKXGF5_OutputA::EnabledPoll()
{
    if (view_ != nullptr) SyncCheck(view_->OutputEnabled(), enabledVar_->ValueBool());
}

void TKXGF5_OutputA::PressTypePoll()
{
    if (view_ == nullptr) return;
    const bool present = DriverPresent(*pressType_);
    view_->SetPressTypeAvailable(present);
    const int item = ShownPressType(present, enabledVar_->ValueBool(), pressType_->ValueInt());
    // Moving to an item runs the group's handler, which writes the type and
    // the output switch back; moving to no item writes nothing.
    TKXGF5_RadioGroup& group = view_->PressReleaseAction();
    if (group.ItemIndex() != item) group.SetItemIndex(item);
}

void TKXGF5_OutputA::DCAvailablePoll()
{
    if (view_ != nullptr) view_->SetDoubleClickAvailable(dcAvailable_->ValueBool() && DriverPresent(*dcAvailable_));
}

void TKXGF5_OutputA::DCEnabledPoll()
{
    if (view_ != nullptr) SyncCheck(view_->DoubleClickEnable(), dcEnabled_->ValueBool());
}

void TKXGF5_OutputA::DCRadiusChange() { ShowRadius(dcRadiusPixels_->ValueInt()); }

void TKXGF5_OutputA::DCRadiusPoll()
{
    // A driver that was running before the panel signals no change of the
    // radius until it changes: show its value once it is there.
    if (radiusShown_ || !DriverPresent(*dcRadiusPixels_)) return;
    ShowRadius(dcRadiusPixels_->ValueInt());
}

void TKXGF5_OutputA::ShowRadius(int32_t radius)
{
    radiusShown_ = true;
    radiusCaption_ = std::to_string(radius);
    if (view_ != nullptr) view_->SetRadiusCaption(radiusCaption_);
}

void TKXGF5_OutputA::RCAvailablePoll()
{
    if (view_ != nullptr) view_->SetRightClickAvailable(rcAvailable_->ValueBool() && DriverPresent(*rcAvailable_));
}

void TKXGF5_OutputA::RCEnabledPoll()
{
    if (view_ != nullptr) SyncCheck(view_->RightClickEnable(), rcEnabled_->ValueBool());
}

void TKXGF5_OutputA::PressReleaseActionClick()
{
    if (view_ == nullptr) return;
    pressType_->SetValueInt(view_->PressReleaseAction().ItemIndex());
    // Any press type but "Disabled" switches the mouse output on.
    enabledVar_->SetValueBool(pressType_->ValueInt() != 0);
}

void TKXGF5_OutputA::OutputEnabledClick()
{
    if (view_ != nullptr) enabledVar_->SetValueBool(view_->OutputEnabled().Checked());
}

void TKXGF5_OutputA::DoubleClickEnableCheckBoxClick()
{
    if (view_ != nullptr) dcEnabled_->SetValueBool(view_->DoubleClickEnable().Checked());
}

void TKXGF5_OutputA::RightClickEnableCheckBoxClick()
{
    if (view_ != nullptr) rcEnabled_->SetValueBool(view_->RightClickEnable().Checked());
}

int32_t SteppedRadius(int32_t r, int step)
{
    // In 64 bits: the variable may hold any int, and its ends must not wrap.
    const int64_t next = static_cast<int64_t>(r) + step;
    return static_cast<int32_t>(
        std::clamp<int64_t>(next, TKXGF5_OutputA::kMinRadius, TKXGF5_OutputA::kMaxRadius));
}

void TKXGF5_OutputA::StepRadius(int step)
{
    const int32_t r = SteppedRadius(dcRadiusPixels_->ValueInt(), step);
    ShowRadius(r);
    // Silent: the driver reads the radius at every poll.
    dcRadiusPixels_->SetValueIntX(r);
}

void TKXGF5_OutputA::DoubleClickSpinButtonUpClick() { StepRadius(+1); }
void TKXGF5_OutputA::DoubleClickSpinButtonDownClick() { StepRadius(-1); }

}  // namespace tavrel
