#include "panel/frames/KXG5_CalibWidget.h"

#include "panel/controls/KX5_Panel.h"

#include <QEvent>
#include <QGroupBox>
#include <QMouseEvent>

namespace tavrel {

namespace {

constexpr int kGroupHeight = 321;
constexpr uint32_t kLime = 0x0000FF00;

}  // namespace

TKXGF5_CalibWidget::TKXGF5_CalibWidget(QWidget* parent) : QFrame(parent)
{
    group_ = new QGroupBox("Calibration", this);
    panel_ = new TKX5_Panel(group_);
    panel_->resize(kCalibStartPanelWidth, kCalibStartPanelHeight);
    panel_->SetCaption("Press To Start Calibration");
    panel_->SetColor(kLime);
    panel_->setCursor(Qt::PointingHandCursor);
    panel_->installEventFilter(this);
    group_->installEventFilter(this);
}

TKXGF5_CalibWidget::~TKXGF5_CalibWidget()
{
    panel_->removeEventFilter(this);
    group_->removeEventFilter(this);
}

void TKXGF5_CalibWidget::Bind(TKXGF5_Calib* frame) { frame_ = frame; }

void TKXGF5_CalibWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_CalibWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    group_->setGeometry(0, 0, width(), kGroupHeight);
}

bool TKXGF5_CalibWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == group_ && event->type() == QEvent::Resize) FrameResize();
    // A click on the panel: pressed and released over it with the left button.
    if (watched == panel_ && event->type() == QEvent::MouseButtonRelease && frame_ != nullptr && isEnabled()) {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && panel_->rect().contains(e->position().toPoint()))
            frame_->StartCalibrationPanelClick(frame_);
    }
    return QFrame::eventFilter(watched, event);
}

void TKXGF5_CalibWidget::FrameResize()
{
    // Centred in the group box's client area, below its title.
    const QRect client = group_->contentsRect();
    const TKXGF5_Rect p = CalibStartPanelPlace(client.width(), client.height());
    panel_->setGeometry(client.left() + p.Left, client.top() + p.Top, p.Width, p.Height);
}

}  // namespace tavrel
