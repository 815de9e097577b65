/*
 * Shows the guided measurement as a borderless window, with the instructions and targets as child
 * widgets. The phase and fractions live in the logic object, which turns them and the window's
 * size into plain rectangles and ring positions; LayoutTargets here applies those to the gauges. A
 * click on the time-out box goes the other way, into the logic, which passes it on to its
 * OnTimeOut handler if one is set.
 */
#include "panel/frames/sense/KXG5_SenseScreenWidget.h"

#include "panel/controls/KX5_TargetGauge.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace tavrel {

namespace {

constexpr int kLabelHeight = 41;
constexpr uint32_t kRed = 0x0000FF;  // $00BBGGRR

QLabel* Instruction(QWidget* parent, const char* text, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    QFont f("Arial");
    f.setPixelSize(19);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

TKX5_TargetGauge* Target(QWidget* parent)
{
    auto* g = new TKX5_TargetGauge(parent);
    g->SetLineWidth(4);
    g->SetLineColour(kRed);
    g->SetMax(TKXGF5_SenseScreen::kTargetMax);
    g->SetContract(true);
    // A placeholder until LayoutTargets sets the position from a fraction.
    g->SetPosition(50);
    return g;
}

}  // namespace

TKXGF5_SenseScreenWidget::TKXGF5_SenseScreenWidget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    touchLabel_ = Instruction(this, TKXGF5_SenseScreen::kTouchText, QColor(255, 0, 0));
    releaseLabel_ = Instruction(this, TKXGF5_SenseScreen::kReleaseText, QColor(0, 128, 0));
    target0_ = Target(this);
    target0_->SetAutoHide(true);
    target2_ = Target(this);
    target2_->SetShape(tgst_Rectangle);
    target2_->SetCaptions(std::vector<std::string>{TKXGF5_SenseScreen::kTimeOutText});
    target2_->SetOnClick([this] { logic_.KX5_TargetGauge2Click(&logic_); });

    // The time-out box is not hidden here, so it appears with the window; these three stay hidden
    // until they are shown explicitly.
    target0_->hide();
    touchLabel_->hide();
    releaseLabel_->hide();
}

void TKXGF5_SenseScreenWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without a window manager a maximised window stays small: take the
    // screen's geometry outright.
    if (QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->geometry());
    // A show at the size it already had brings no resize.
    LayoutTargets();
}

void TKXGF5_SenseScreenWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    touchLabel_->setGeometry(0, 0, width(), kLabelHeight);
    releaseLabel_->setGeometry(0, kLabelHeight, width(), kLabelHeight);
    LayoutTargets();
}

void TKXGF5_SenseScreenWidget::LayoutTargets()
{
    const TKXGF5_SenseTargets t = logic_.LayoutTargets(width(), height());
    // Outside phases 2 and 3 the target keeps its last place and position; its visibility is not
    // touched here.
    if (t.PlaceTarget0) {
        target0_->SetPosition(t.Target0Position);
        target0_->setGeometry(t.Target0.Left, t.Target0.Top, t.Target0.Width, t.Target0.Height);
    }
    target2_->SetPosition(t.TimeOutPosition);
    // On a 1200 x 960 window the box is at 120 - 100 = 20 and 96 - 80 = 16, and measures 200 x
    // 160.
    target2_->setGeometry(t.TimeOut.Left, t.TimeOut.Top, t.TimeOut.Width, t.TimeOut.Height);
}

}  // namespace tavrel
