#include "panel/frames/edge/KXG5_Edge.h"

#include "contract/TuningCatalogue.h"
#include "panel/frames/common/SliderConversions.h"

#include <algorithm>

namespace tavrel {

TKXGF5_Edge::TKXGF5_Edge(TKXGF5_EdgeView* view) : TKXGF5_Frame(view), view_(view)
{
    topGain_ = AddShareVar(poly_, edge_vars::TopGain);
    bottomGain_ = AddShareVar(poly_, edge_vars::BottomGain);
    leftGain_ = AddShareVar(poly_, edge_vars::LeftGain);
    rightGain_ = AddShareVar(poly_, edge_vars::RightGain);
}

int TKXGF5_Edge::FallingPosition(float gain)
{
    return std::clamp(ScaleToPosition(gain, 0.0f, 2.0f, 100.0f, 0.0f), kMinPosition, kMaxPosition);
}

int TKXGF5_Edge::RisingPosition(float gain)
{
    return std::clamp(ScaleToPosition(gain, 0.0f, 2.0f, 0.0f, 100.0f), kMinPosition, kMaxPosition);
}

float TKXGF5_Edge::FallingGain(int position) { return Scale(SliderValue(position), 0.0f, 100.0f, 2.0f, 0.0f); }
float TKXGF5_Edge::RisingGain(int position) { return Scale(SliderValue(position), 0.0f, 100.0f, 0.0f, 2.0f); }

void TKXGF5_Edge::Tick()
{
    if (view_ == nullptr) return;
    // All four targets first, then the moves: each move writes its gain back.
    const int top = FallingPosition(topGain_->ValueFloat());
    const int bottom = RisingPosition(bottomGain_->ValueFloat());
    const int left = FallingPosition(leftGain_->ValueFloat());
    const int right = RisingPosition(rightGain_->ValueFloat());
    const auto move = [](TKXGF5_Slider& slider, int target) {
        if (slider.Position() != target) slider.SetPosition(target);
    };
    move(view_->TopGain(), top);
    move(view_->BottomGain(), bottom);
    move(view_->LeftGain(), left);
    move(view_->RightGain(), right);
}

// Each writes on every call: the centre of the slider's step.
void TKXGF5_Edge::TopGainChange()
{
    if (view_ != nullptr) topGain_->SetValueFloat(FallingGain(view_->TopGain().Position()));
}

void TKXGF5_Edge::BottomGainChange()
{
    if (view_ != nullptr) bottomGain_->SetValueFloat(RisingGain(view_->BottomGain().Position()));
}

void TKXGF5_Edge::LeftGainChange()
{
    if (view_ != nullptr) leftGain_->SetValueFloat(FallingGain(view_->LeftGain().Position()));
}

void TKXGF5_Edge::RightGainChange()
{
    if (view_ != nullptr) rightGain_->SetValueFloat(RisingGain(view_->RightGain().Position()));
}

TKXGF5_EdgeLayout EdgeLayout(int groupWidth, int groupHeight)
{
    const int a = groupWidth / 21;
    const int b = groupHeight / 21;
    return {
        {9 * a, b, 3 * a, 8 * b},
        {9 * a, 12 * b, 3 * a, 8 * b},
        {a, 9 * b, 6 * a, 3 * b},
        {14 * a, 9 * b, 6 * a, 3 * b},
    };
}

}  // namespace tavrel
