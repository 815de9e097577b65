/*
 * Keeps each control's state in memory and reports changes through an OnChange that a test may
 * assign. A setter returns early on an unchanged value and stores before it notifies, so a handler
 * reads the new state and writing it back does not recurse.
 */
#pragma once

// The controls as the platform adapters behave, for tests of the frames'
// logic: a change made from code runs the handler exactly when a user's
// change would.

#include "panel/frames/common/KXG5_Controls.h"

#include <algorithm>
#include <functional>

namespace tavrel::test {

class FakeSlider final : public TKXGF5_Slider {
public:
    // The start position is stored unclamped; min must not exceed max, or the clamp in SetPosition
    // is undefined.
    explicit FakeSlider(int position, int min = 0, int max = 100) : position_(position), min_(min), max_(max) {}
    int Position() const override { return position_; }
    void SetPosition(int position) override
    {
        // Clamping precedes the comparison: at 100 of 0..100, setting 130 changes nothing and runs
        // no handler.
        position = std::clamp(position, min_, max_);
        if (position == position_) return;
        position_ = position;
        if (OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    int position_, min_, max_;
};

class FakeCheckBox final : public TKXGF5_CheckBox {
public:
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) override
    {
        if (checked == checked_) return;
        checked_ = checked;
        if (OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    bool checked_ = false;
};

class FakeRadioGroup final : public TKXGF5_RadioGroup {
public:
    FakeRadioGroup(int count, int index) : count_(count), index_(index) {}
    int ItemIndex() const override { return index_; }
    void SetItemIndex(int index) override
    {
        index = std::clamp(index, -1, count_ - 1);
        if (index == index_) return;
        index_ = index;
        // Index -1, no item chosen, is stored without running the handler.
        if (index >= 0 && OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    int count_, index_;
};

}  // namespace tavrel::test
