#pragma once

#include "panel/frames/calib/KXG5_CalibScreen.h"
#include "panel/frames/calib/KXG5_ClickShield.h"

#include <QWidget>

#include <array>

namespace tavrel {

class TKX5_TargetGauge;

// The Qt side of the calibration screen: a borderless window over the whole
// primary screen with the three targets and the cancel box.
class TKXGF5_CalibScreenForm final : public QWidget, public TKXGF5_CalibScreenView {
public:
    TKXGF5_CalibScreenForm();
    ~TKXGF5_CalibScreenForm() override;

    void Bind(TKXGF5_CalibScreen* screen) { screen_ = screen; }

    void ShowScreen() override;
    void HideScreen() override;
    int ScreenWidth() const override { return width(); }
    int ScreenHeight() const override { return height(); }
    void SetGaugePosition(int gauge, int position) override;
    void SetGaugeBounds(int gauge, const TKX5_Bounds& bounds) override;

    TKX5_TargetGauge* Gauge(int i) const { return gauges_[static_cast<size_t>(i)]; }
    const TKXGF5_ClickShield& ClickShield() const { return shield_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EscapePressed();

    TKXGF5_CalibScreen* screen_ = nullptr;
    std::array<TKX5_TargetGauge*, kCalibGauges> gauges_{};
    // A click on the cancel box takes the screen away at its release; the
    // rest of a double click must not reach what lies beneath.
    TKXGF5_ClickShield shield_;
    uint64_t cancelReleaseTime_ = 0;
};

}  // namespace tavrel
