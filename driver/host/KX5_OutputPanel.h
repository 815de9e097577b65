#pragma once

#include "shared/ShareVarPoly.h"

namespace tavrel {

namespace platform {
class ScreenSize;
}

// The window that the right-click panel manages, in the terms of a form:
// bounds are the outer (frame) geometry in screen pixels, so that what is
// stored is what is set back, with no growth by the frame on each round.
class TRightClickWindow {
public:
    struct Bounds {
        int Left = 0;
        int Top = 0;
        int Width = 0;
        int Height = 0;
        bool operator==(const Bounds&) const = default;
    };
    enum class Colour { ButtonFace, Green };

    virtual ~TRightClickWindow() = default;
    virtual Bounds GetBounds() const = 0;
    virtual void SetBounds(const Bounds& b) = 0;
    virtual bool GetVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // On top of all windows, without moving, resizing or activating it.
    virtual void StayOnTop() = 0;
    virtual Colour GetColour() const = 0;
    virtual void SetColour(Colour c) = 0;
};

// The right-click window's component: shows the window only while
// right-click is available and switched on and no calibration runs, keeps it
// on the screen, stores its place silently in the Output/RC_Panel_*
// variables (and so in the settings file), turns it green while a
// right-click is armed and switches right-click off when the user closes it.
// Without a window every operation does nothing.
class TKX5_OutputPanel : public TObject {
public:
    TKX5_OutputPanel(TRightClickWindow* window, const platform::ScreenSize& screen);
    ~TKX5_OutputPanel() override;

    // Once a second.
    void DoPoll(TObject* Sender);
    // The change handler of the four position variables.
    void DoPositionChange(TObject* Sender);
    // The window's close box.
    void DoClose(TObject* Sender);
    // The poll handler of Output/RC_Timer, at every shared-variable poll.
    void DoRCTimerPoll(TObject* Sender);

    // Bounds held within a screen of sw x sh pixels (each at least 1): a
    // window larger than the screen, or of no size, is first brought to a
    // size that fits, then moved onto the screen.
    static TRightClickWindow::Bounds Clamp(TRightClickWindow::Bounds b, int sw, int sh);

private:
    bool Wanted();

    TRightClickWindow* window_;
    const platform::ScreenSize& screen_;
    TShareVarPoly poly_;
    TShareVarBase* varRCAvailable_ = nullptr;
    TShareVarBase* varRCEnabled_ = nullptr;
    TShareVarBase* varRCTimeMilliSecs_ = nullptr;
    TShareVarBase* varRCTimer_ = nullptr;
    TShareVarBase* varX_ = nullptr;
    TShareVarBase* varY_ = nullptr;
    TShareVarBase* varW_ = nullptr;
    TShareVarBase* varH_ = nullptr;
    TShareVarBase* varCalibBusy_ = nullptr;
};

}  // namespace tavrel
