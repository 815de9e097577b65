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
    // Each change of a control writes its variable back.
    if (view_->DeWiggleInner().Position() != p) view_->DeWiggleInner().SetPosition(p);
    view_->LinearityAdvanced().SetChecked(a);
    view_->SetSmoothLineVisible(a);
}

void TKXGF5_Linearity::DeWiggleInnerChange()
{
    if (view_ != nullptr) inner_->SetValueFloat(PositionStrength(view_->DeWiggleInner().Position()));
}

void TKXGF5_Linearity::LinearityAdvancedClick()
{
    if (view_ != nullptr) advanced_->SetValueBool(view_->LinearityAdvanced().Checked());
}

}  // namespace tavrel
