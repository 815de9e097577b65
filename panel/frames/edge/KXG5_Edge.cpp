/*
 * Keeps four shared gains and four sliders in step, both ways. Tick turns each gain into a
 * position and moves the slider there; a change handler passes its slider to Follow, which writes
 * the gain. Follow compares positions, not gains, so a move made by Tick finds the gain already on
 * that position and writes nothing back.
 */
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
    // A gain of 0.5 gives 75 and a gain of 2 gives 0; the clamp puts a gain outside 0..2 on the
    // nearer end.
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
    // All four targets first, then the moves.
    const int top = FallingPosition(topGain_->ValueFloat());
    const int bottom = RisingPosition(bottomGain_->ValueFloat());
    const int left = FallingPosition(leftGain_->ValueFloat());
    const int right = RisingPosition(rightGain_->ValueFloat());
    // With the targets already read, a handler set off by one move cannot change where the others
    // go.
    const auto move = [](TKXGF5_Slider& slider, int target) {
        if (slider.Position() != target) slider.SetPosition(target);
    };
    move(view_->TopGain(), top);
    move(view_->BottomGain(), bottom);
    move(view_->LeftGain(), left);
    move(view_->RightGain(), right);
}

// A sync moves a slider onto its gain's own step, and the gain stays as the
// driver has it; a user's move leaves that step and writes the centre of the
// new one.
void TKXGF5_Edge::Follow(TShareVarBase* gain, const TKXGF5_Slider& slider, int (*toPosition)(float),
                         float (*toGain)(int))
{
    const int position = slider.Position();
    // Dragging the top slider from 75 to 60 at a gain of 0.5 compares 75 with 60 and writes 0.8.
    if (toPosition(gain->ValueFloat()) != position) gain->SetValueFloat(toGain(position));
}

void TKXGF5_Edge::TopGainChange()
{
    // Both conversions must run the same way, here falling, or the comparison in Follow would
    // differ after a plain sync.
    if (view_ != nullptr) Follow(topGain_, view_->TopGain(), FallingPosition, FallingGain);
}

void TKXGF5_Edge::BottomGainChange()
{
    if (view_ != nullptr) Follow(bottomGain_, view_->BottomGain(), RisingPosition, RisingGain);
}

void TKXGF5_Edge::LeftGainChange()
{
    if (view_ != nullptr) Follow(leftGain_, view_->LeftGain(), FallingPosition, FallingGain);
}

void TKXGF5_Edge::RightGainChange()
{
    if (view_ != nullptr) Follow(rightGain_, view_->RightGain(), RisingPosition, RisingGain);
}

TKXGF5_EdgeLayout EdgeLayout(int groupWidth, int groupHeight)
{
    // Whole 21sts: a group of 430 by 210 gives 20 and 10, so the top panel is 60 by 80 at (180,
    // 10), and the 10 spare pixels stay on the right.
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
