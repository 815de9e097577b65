#pragma once

#include "panel/frames/KXG5_Calib.h"

#include <QFrame>

class QGroupBox;

namespace tavrel {

class TKX5_Panel;

// The Qt side of the calibration frame: the "Calibration" group with the
// large green start panel centred in it.
class TKXGF5_CalibWidget final : public QFrame, public TKXGF5_CalibView {
public:
    explicit TKXGF5_CalibWidget(QWidget* parent);
    ~TKXGF5_CalibWidget() override;

    void Bind(TKXGF5_Calib* frame);
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* StartCalibrationGroupBox() const { return group_; }
    TKX5_Panel* StartCalibrationPanel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FrameResize();

    QGroupBox* group_;
    TKX5_Panel* panel_;
    TKXGF5_Calib* frame_ = nullptr;
};

}  // namespace tavrel
