#pragma once

// The standard controls as a frame's logic sees them. Setting one from code
// runs the frame's handler exactly as a user's change would (the Qt side does
// that through the control adapters). So a handler must tell a sync's move
// from a user's: a slider's handler leaves a variable that already maps to
// the new position as it is, since a sync must never change what it shows.

namespace tavrel {

// Keeps its position within its range; the handler runs whenever the position
// actually changes.
class TKXGF5_Slider {
public:
    virtual ~TKXGF5_Slider() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
};

// The handler runs when the checked state changes.
class TKXGF5_CheckBox {
public:
    virtual ~TKXGF5_CheckBox() = default;
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool checked) = 0;
};

// Radio buttons of which at most one is checked. The handler runs when an
// item becomes checked, never for a click on the one already checked.
class TKXGF5_RadioGroup {
public:
    virtual ~TKXGF5_RadioGroup() = default;
    virtual int ItemIndex() const = 0;  // -1 when none is checked
    // -1 unchecks every item and runs nothing.
    virtual void SetItemIndex(int index) = 0;
};

}  // namespace tavrel
