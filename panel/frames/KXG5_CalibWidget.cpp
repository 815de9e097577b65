/*
 * Builds the calibration group with its start panel and links a press to the frame's logic. Layout
 * takes two steps: resizeEvent sizes the group, whose own resize event then arrives in eventFilter
 * and makes FrameResize centre the panel.
 */
#include "panel/frames/KXG5_CalibWidget.h"

#include "panel/frames/KXG5_PressPanel.h"

#include <QEvent>
#include <QGroupBox>

#include <functional>

namespace tavrel {

namespace {

constexpr int kGroupHeight = 321;

}  // namespace

TKXGF5_CalibWidget::TKXGF5_CalibWidget(QWidget* parent) : QFrame(parent)
{
    group_ = new QGroupBox("Calibration", this);
    panel_ = new TKXGF5_PressPanel("Press To Start Calibration", QColor(0, 255, 0), group_);  // clLime
    panel_->resize(kCalibStartPanelWidth, kCalibStartPanelHeight);
    group_->installEventFilter(this);
}

// ~QWidget deletes the group only after this body has run, so the filter is removed while this
// object can still handle events.
TKXGF5_CalibWidget::~TKXGF5_CalibWidget() { group_->removeEventFilter(this); }

// The handler keeps the bare pointer: the frame must outlive it, or Bind(nullptr) must come first.
void TKXGF5_CalibWidget::Bind(TKXGF5_Calib* frame)
{
    // Qt gives a disabled frame's panel no mouse events: the click needs no
    // check of its own.
    panel_->OnClick = frame != nullptr ? std::function<void()>([frame] { frame->StartCalibrationPanelClick(frame); })
                                       : std::function<void()>();
}

void TKXGF5_CalibWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_CalibWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    group_->setGeometry(0, 0, width(), kGroupHeight);
}

bool TKXGF5_CalibWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == group_ && event->type() == QEvent::Resize) FrameResize();
    // The filter only watches; the event still goes on to the group.
    return QFrame::eventFilter(watched, event);
}

void TKXGF5_CalibWidget::FrameResize()
{
    // Centred in the group box's client area, below its title.
    const QRect client = group_->contentsRect();
    // The place is relative to the client area, so its left and top are added below. A client area
    // smaller than the panel gives negative offsets, and the panel overhangs evenly.
    const TKXGF5_Rect p = CalibStartPanelPlace(client.width(), client.height());
    panel_->setGeometry(client.left() + p.Left, client.top() + p.Top, p.Width, p.Height);
}

}  // namespace tavrel
