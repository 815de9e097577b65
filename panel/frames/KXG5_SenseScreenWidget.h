#pragma once

#include "panel/frames/KXG5_SenseScreen.h"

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

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LayoutTargets();

    TKXGF5_SenseScreen logic_;
    QLabel* touchLabel_;
    QLabel* releaseLabel_;
    TKX5_TargetGauge* target0_;
    TKX5_TargetGauge* target2_;
};

}  // namespace tavrel
