#pragma once

#include "panel/controls/ControlGeometry.h"
#include "panel/frames/common/KXG5_Presence.h"
#include "shared/ShareVarBase.h"

namespace tavrel {

// What every frame's visible side does: it follows the frame's enabled state.
class TKXGF5_FrameView {
public:
    virtual ~TKXGF5_FrameView() = default;
    virtual void SetFrameEnabled(bool enabled) = 0;
};

// Far enough off any screen to hide a control, small enough that adding a
// control's size to it stays inside the int range of the widget geometry.
inline constexpr int kFarPlace = 1 << 24;

// A place, size or gauge position from a float that may be NaN or huge (a
// target from the settings file, a progress fraction): truncated toward zero
// and saturated at kFarPlace; NaN gives -kFarPlace.
inline int TruncPlace(float v) { return TruncToInt(v, -kFarPlace, kFarPlace); }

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
    // The main window's presence, which every frame asks.
    void SetPresence(TKXGF5_Presence* presence) { presence_ = presence; }

protected:
    explicit TKXGF5_Frame(TKXGF5_FrameView* view) : view_(view) {}

    // Whether a driver is there. The driver status frame shows it as "Driver
    // Present"; a frame that shows the driver's live state, or has controls
    // that act only through the driver, asks the same. A frame on its own,
    // without the main window, knows only the group's master mark, which
    // any shared variable of the process reads.
    bool DriverPresent(const TShareVarBase& anyVar) const
    {
        return presence_ != nullptr ? presence_->Present() : DriverMarked(anyVar);
    }
    // A master is attached to the group, whether or not it answers.
    static bool DriverMarked(const TShareVarBase& anyVar) { return anyVar.GetMasterCount() > 0; }

private:
    TKXGF5_FrameView* view_;
    TKXGF5_Presence* presence_ = nullptr;
    bool enabled_ = true;
};

}  // namespace tavrel
