#pragma once

#include "panel/frames/KXG5_Calib.h"

#include <QFrame>

class QGroupBox;

namespace tavrel {

class TKXGF5_PressPanel;

// The Qt side of the calibration frame: the "Calibration" group with the
// large green start panel centred in it.
class TKXGF5_CalibWidget final : public QFrame, public TKXGF5_CalibView {
public:
    explicit TKXGF5_CalibWidget(QWidget* parent);
    ~TKXGF5_CalibWidget() override;

    void Bind(TKXGF5_Calib* frame);
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* StartCalibrationGroupBox() const { return group_; }
    TKXGF5_PressPanel* StartCalibrationPanel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FrameResize();

    QGroupBox* group_;
    TKXGF5_PressPanel* panel_;
};

}  // namespace tavrel
