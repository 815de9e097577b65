#pragma once

#include "panel/frames/calib/KXG5_Calib.h"

#include "panel/frames/common/KXG5_GroupFrame.h"

class QGroupBox;

namespace tavrel {

class TKXGF5_PressPanel;

// The Qt side of the calibration frame: the "Calibration" group with the
// large green start panel centred in it.
class TKXGF5_CalibWidget final : public TKXGF5_GroupFrame, public TKXGF5_CalibView {
public:
    explicit TKXGF5_CalibWidget(QWidget* parent);

    void Bind(TKXGF5_Calib* frame);
    void SetFrameEnabled(bool enabled) override;
    void SetStartAvailable(bool available) override;

    QGroupBox* StartCalibrationGroupBox() const { return Group(); }
    TKXGF5_PressPanel* StartCalibrationPanel() const { return panel_; }

protected:
    void GroupResize() override;

private:
    TKXGF5_PressPanel* panel_;
};

}  // namespace tavrel
