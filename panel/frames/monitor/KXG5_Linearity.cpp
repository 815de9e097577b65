#include "panel/frames/monitor/KXG5_Linearity.h"

#include "contract/TuningCatalogue.h"
#include "panel/frames/common/SliderConversions.h"

#include <algorithm>

namespace tavrel {

TKXGF5_Linearity::TKXGF5_Linearity(TKXGF5_LinearityView* view) : TKXGF5_Frame(view), view_(view)
{
    inner_ = AddShareVar(poly_, dewiggle_vars::Inner);
    outer_ = AddShareVar(poly_, dewiggle_vars::Outer);
    advanced_ = AddShareVar(poly_, dewiggle_vars::Advanced);
}

int TKXGF5_Linearity::StrengthPosition(float strength)
{
    return std::clamp(ScaleToPosition(strength, 0.0f, 1.0f, 0.0f, 100.0f), kMinPosition, kMaxPosition);
}

float TKXGF5_Linearity::PositionStrength(int position)
{
    return Scale(SliderValue(position), 0.0f, 100.0f, 0.0f, 1.0f);
}

void TKXGF5_Linearity::Tick()
{
    if (view_ == nullptr) return;
    const int p = StrengthPosition(inner_->ValueFloat());
    const bool a = advanced_->ValueBool();
    // A moved slider leaves the strength as it is (DeWiggleInnerChange); the
    // box writes back the value it was set to, which changes nothing.
    if (view_->DeWiggleInner().Position() != p) view_->DeWiggleInner().SetPosition(p);
    view_->LinearityAdvanced().SetChecked(a);
    view_->SetSmoothLineVisible(a);
}

void TKXGF5_Linearity::DeWiggleInnerChange()
{
    if (view_ == nullptr) return;
    // A sync moves the slider onto the strength's own step, which stays as
    // the driver has it; a user's move writes the centre of the new step.
    const int position = view_->DeWiggleInner().Position();
    if (StrengthPosition(inner_->ValueFloat()) != position) inner_->SetValueFloat(PositionStrength(position));
}

void TKXGF5_Linearity::LinearityAdvancedClick()
{
    if (view_ != nullptr) advanced_->SetValueBool(view_->LinearityAdvanced().Checked());
}

}  // namespace tavrel
