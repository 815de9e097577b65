#include "panel/frames/calib/KXG5_CalibWidget.h"

#include "panel/frames/common/KXG5_PressPanel.h"

#include <QGroupBox>

#include <functional>

namespace tavrel {

namespace {

constexpr int kGroupHeight = 321;

}  // namespace

TKXGF5_CalibWidget::TKXGF5_CalibWidget(QWidget* parent) : TKXGF5_GroupFrame("Calibration", parent, kGroupHeight)
{
    panel_ = new TKXGF5_PressPanel("Press To Start Calibration", QColor(0, 255, 0), Group());  // clLime
    panel_->resize(kCalibStartPanelWidth, kCalibStartPanelHeight);
    // Live once a poll finds a driver.
    panel_->setEnabled(false);
}

void TKXGF5_CalibWidget::Bind(TKXGF5_Calib* frame)
{
    // Qt gives a disabled panel no mouse events; the frame checks for a
    // driver too, as the panel follows it only at the polls.
    panel_->OnClick = frame != nullptr ? std::function<void()>([frame] { frame->StartCalibrationPanelClick(frame); })
                                       : std::function<void()>();
}

void TKXGF5_CalibWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_CalibWidget::SetStartAvailable(bool available) { panel_->setEnabled(available); }

void TKXGF5_CalibWidget::GroupResize()
{
    // Centred in the group box's client area, below its title.
    const QRect client = Group()->contentsRect();
    const TKX5_Bounds p = CalibStartPanelPlace(client.width(), client.height());
    panel_->setGeometry(client.left() + p.Left, client.top() + p.Top, p.Width, p.Height);
}

}  // namespace tavrel
