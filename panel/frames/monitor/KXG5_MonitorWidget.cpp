/*
 * Lays out an XY gauge beside a strip holding the clear button, and joins both to the monitor
 * frame. The frame calls GaugeInput and GaugeClear to draw, while a click travels the other way
 * once Bind has attached the adapter.
 */
#include "panel/frames/monitor/KXG5_MonitorWidget.h"

#include "panel/controls/KX5_Button.h"
#include "panel/controls/KX5_GaugeXY.h"

namespace tavrel {

TKXGF5_MonitorWidget::TKXGF5_MonitorWidget(QWidget* parent) : QFrame(parent)
{
    buttonPanel_ = new QWidget(this);
    clear_ = new TKX5_Button(buttonPanel_);
    clear_->setGeometry(8, 104, 81, 137);
    clear_->SetCaptions(std::vector<std::string>{"Clear", "Monitor"});

    graphPanel_ = new QFrame(this);
    graphPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    gauge_ = new TKX5_GaugeXY(graphPanel_);
    gauge_->SetTrace(true);
}

TKXGF5_MonitorWidget::~TKXGF5_MonitorWidget() = default;

void TKXGF5_MonitorWidget::Bind(TKXGF5_Monitor* frame)
{
    clearAdapter_ = std::make_unique<platform::ButtonAdapter>(clear_);
    // The lambda keeps a bare pointer, so the frame must exist for as long as the button can be
    // clicked.
    clearAdapter_->SetOnChange([frame] { frame->ClearButtonClick(frame); });
}

void TKXGF5_MonitorWidget::GaugeInput(float x, float y, int type) { gauge_->Input(nullptr, x, y, type); }
void TKXGF5_MonitorWidget::GaugeClear() { gauge_->Clear(nullptr); }
void TKXGF5_MonitorWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_MonitorWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The button strip on the right; the gauge fills the rest inside its bevel.
    buttonPanel_->setGeometry(width() - kButtonPanelWidth, 0, kButtonPanelWidth, height());
    graphPanel_->setGeometry(0, 0, width() - kButtonPanelWidth, height());
    // Taken after the panel is resized, since contentsRect follows its current size.
    gauge_->setGeometry(graphPanel_->contentsRect());
}

}  // namespace tavrel
