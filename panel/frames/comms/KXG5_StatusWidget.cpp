/*
 * Builds the driver status group, turns button clicks into calls on the frame logic, and paints
 * the caption and colour that the logic sends back. Clicks do nothing until Bind has attached an
 * adapter to each button. Positions come from StatusLayout at each group resize, so the
 * constructor sets none.
 */
#include "panel/frames/comms/KXG5_StatusWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tavrel {

TKXGF5_StatusWidget::TKXGF5_StatusWidget(QWidget* parent) : TKXGF5_GroupFrame("Driver Status", parent)
{
    QGroupBox* group = Group();
    beat_ = new QLabel(group);
    beat_->setAlignment(Qt::AlignCenter);
    beat_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Without this the label would not paint its palette's Window colour, which SetBeatColor uses
    // for the indicator.
    beat_->setAutoFillBackground(true);
    // The group's proportions leave the indicator narrow: a caption wider
    // than it goes onto two lines, clear of the frame.
    beat_->setWordWrap(true);
    beat_->setMargin(4);
    reset_ = new QPushButton("Reset Driver", group);
    stop_ = new QPushButton("Stop Driver", group);
    start_ = new QPushButton("Start Driver", group);
}

void TKXGF5_StatusWidget::Bind(TKXGF5_Status* frame)
{
    // The handlers capture the plain frame pointer, so the frame must outlive these adapters or at
    // least the last click. Binding again replaces the adapters.
    resetAdapter_ = std::make_unique<platform::ButtonAdapter>(reset_);
    stopAdapter_ = std::make_unique<platform::ButtonAdapter>(stop_);
    startAdapter_ = std::make_unique<platform::ButtonAdapter>(start_);
    resetAdapter_->SetOnChange([frame] { frame->ResetDriverButtonClick(frame); });
    stopAdapter_->SetOnChange([frame] { frame->StopDriverButtonClick(frame); });
    startAdapter_->SetOnChange([frame] { frame->StartDriverButtonClick(frame); });
}

void TKXGF5_StatusWidget::SetBeatCaption(const std::string& caption)
{
    beat_->setText(QString::fromStdString(caption));
}

void TKXGF5_StatusWidget::SetBeatColor(uint32_t color)
{
    // $00BBGGRR
    const QColor c(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                   static_cast<int>((color >> 16) & 0xFF));
    // Starts from the current palette to keep its other roles. For example, 0x000000FF gives red
    // 255, green 0 and blue 0.
    QPalette p = beat_->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::WindowText, Qt::black);
    beat_->setPalette(p);
}

void TKXGF5_StatusWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_StatusWidget::GroupResize()
{
    // A group of 220 by 120 gives units of 20 and 10: the indicator lands at (20, 20), sized 80 by
    // 40, and Start at (120, 70).
    const TKXGF5_StatusLayout l = StatusLayout(Group()->width(), Group()->height());
    const auto place = [](QWidget* w, const TKXGF5_StatusLayout::Box& b) {
        w->setGeometry(b.Left, b.Top, b.Width, b.Height);
    };
    place(beat_, l.BeatPanel);
    place(reset_, l.ResetDriverButton);
    place(stop_, l.StopDriverButton);
    place(start_, l.StartDriverButton);
}

}  // namespace tavrel
