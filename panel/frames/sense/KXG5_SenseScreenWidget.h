#pragma once

#include "panel/frames/sense/KXG5_SenseScreen.h"

#include <QWidget>

class QLabel;

namespace tavrel {

class TKX5_TargetGauge;

// The Qt side of the sense screen: a window without border that fills the
// screen when shown, with the two instruction lines at the top, the moving
// target and the time-out box.
class TKXGF5_SenseScreenWidget final : public QWidget {
public:
    TKXGF5_SenseScreenWidget();

    TKXGF5_SenseScreen& Logic() { return logic_; }
    QLabel* TouchLabel() const { return touchLabel_; }
    QLabel* ReleaseLabel() const { return releaseLabel_; }
    TKX5_TargetGauge* Target0() const { return target0_; }
    TKX5_TargetGauge* Target2() const { return target2_; }

    // Places the targets for the form's size and the logic's phase and
    // fractions; it runs on every show and resize, and whoever changes the
    // phase or a fraction calls it. Never from a paint: moving children
    // while painting asks for more painting.
    void LayoutTargets();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TKXGF5_SenseScreen logic_;
    QLabel* touchLabel_;
    QLabel* releaseLabel_;
    TKX5_TargetGauge* target0_;
    TKX5_TargetGauge* target2_;
};

}  // namespace tavrel
