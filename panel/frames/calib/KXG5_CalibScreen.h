#pragma once

#include "panel/frames/common/KXG5_Frame.h"
#include "shared/TObject.h"

#include <array>

namespace tavrel {

// The visible side of the calibration screen: a borderless window over the
// whole screen holding four target gauges (0..2 the targets, 3 the cancel box).
class TKXGF5_CalibScreenView {
public:
    virtual ~TKXGF5_CalibScreenView() = default;
    // Covers the whole screen, raised and with the keyboard focus.
    virtual void ShowScreen() = 0;
    virtual void HideScreen() = 0;
    // The form's client size; 0 before it is known.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // The gauge applies its own AutoHide when its position changes.
    virtual void SetGaugePosition(int gauge, int position) = 0;
    virtual void SetGaugeBounds(int gauge, const TKX5_Bounds& bounds) = 0;
};

inline constexpr int kCalibGauges = 4;
inline constexpr int kCalibCancelGauge = 3;
inline constexpr char kEscapeKey = 27;

// Each gauge a square a fifth of the screen's width wide, centred on its
// target given as fractions of the screen. Targets come from the settings
// file and may be NaN or huge: the places saturate instead of overflowing.
std::array<TKX5_Bounds, kCalibGauges> LayoutTargets(int width, int height, const std::array<float, kCalibGauges>& x,
                                                    const std::array<float, kCalibGauges>& y);

// The calibration screen's logic. The driver runs the procedure; the screen
// only shows the targets and the cancel box, and reports a cancel.
class TKXGF5_CalibScreen : public TObject {
public:
    explicit TKXGF5_CalibScreen(TKXGF5_CalibScreenView* view);
    ~TKXGF5_CalibScreen() override;

    // Called after the user cancelled the screen (ESC or the cancel box).
    TNotifyEvent OnCancel;

    // Position of gauge i (0..3); other i do nothing.
    void SetTargetPosition(int i, int value);
    // The place of target i as fractions of the screen; applied at the next layout.
    void SetTargetX(int i, float x);
    void SetTargetY(int i, float y);
    void LayoutTargets();

    // Makes the screen visible, lays it out and runs FormShow.
    void Show();
    void Hide();
    bool Visible() const { return visible_; }

    // Event handlers.
    void FormShow();
    void FormKeyPress(char key);
    void KX5_TargetGauge4Click();
    // The form was resized or repainted.
    void Resize() { LayoutTargets(); }

    int Position(int i) const;
    float TargetX(int i) const;
    float TargetY(int i) const;

private:
    void CancelByUser();

    TKXGF5_CalibScreenView* view_;
    bool visible_ = false;
    std::array<float, kCalibGauges> targetX_{};
    std::array<float, kCalibGauges> targetY_{};
    std::array<int, kCalibGauges> position_{50, 50, 50, 50};
};

}  // namespace tavrel
