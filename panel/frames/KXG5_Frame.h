#pragma once

#include "panel/controls/ControlGeometry.h"

namespace tavrel {

// What every frame's visible side does: it follows the frame's enabled state.
class TKXGF5_FrameView {
public:
    virtual ~TKXGF5_FrameView() = default;
    virtual void SetFrameEnabled(bool enabled) = 0;
};

// What the main window asks of every frame on its tabs: enabled exactly while
// its tab is the active page, and a tick once a second whatever the page.
class TKXGF5_Frame {
public:
    virtual ~TKXGF5_Frame() = default;
    // Passed on to the view, when the frame has one.
    void SetEnabled(bool enabled)
    {
        enabled_ = enabled;
        if (view_ != nullptr) view_->SetFrameEnabled(enabled);
    }
    bool Enabled() const { return enabled_; }
    virtual void Tick() {}

protected:
    explicit TKXGF5_Frame(TKXGF5_FrameView* view) : view_(view) {}

private:
    TKXGF5_FrameView* view_;
    bool enabled_ = true;
};

}  // namespace tavrel
