#include "panel/frames/calib/KXG5_CalibScreenForm.h"

#include "panel/controls/KX5_TargetGauge.h"
#include "platform/qt/HandlerGuard.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>

namespace tavrel {

namespace {

constexpr uint32_t kRed = 0x000000FF;

}  // namespace

TKXGF5_CalibScreenForm::TKXGF5_CalibScreenForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle("Calibration");
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);

    QFont targetFont("MS Sans Serif");
    targetFont.setPixelSize(16);
    targetFont.setBold(true);
    for (int i = 0; i < kCalibGauges; ++i) {
        auto* g = new TKX5_TargetGauge(this);
        const bool cancelBox = i == kCalibCancelGauge;
        g->SetShape(cancelBox ? tgst_Rectangle : tgst_Circle);
        if (!cancelBox) g->setFont(targetFont);
        g->SetAutoHide(!cancelBox);
        g->SetContract(true);
        g->SetMin(0);
        g->SetMax(100);
        g->SetLineWidth(4);
        g->SetLineColour(kRed);
        g->SetCaptions(cancelBox ? std::vector<std::string>{"To Cancel:", "Touch and Hold Here", "or Press ESC"}
                                 : std::vector<std::string>{"Touch and Hold."});
        if (cancelBox) {
            g->installEventFilter(this);
            g->SetOnClick([this] {
                shield_.Arm(cancelReleaseTime_);
                if (screen_ != nullptr) screen_->KX5_TargetGauge4Click();
            });
        }
        gauges_[static_cast<size_t>(i)] = g;
    }

    // ESC cancels whenever the screen is up, wherever the panel's keyboard
    // focus went meanwhile: to the main window by a change of tab or by a
    // window manager. A shortcut of a hidden window never fires.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::ApplicationShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] { EscapePressed(); });
}

TKXGF5_CalibScreenForm::~TKXGF5_CalibScreenForm() { screen_ = nullptr; }

void TKXGF5_CalibScreenForm::ShowScreen()
{
    // Without a window manager a maximised or full-screen request leaves a
    // small window: take the screen's geometry explicitly.
    if (const QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->geometry());
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TKXGF5_CalibScreenForm::HideScreen() { hide(); }

void TKXGF5_CalibScreenForm::SetGaugePosition(int gauge, int position)
{
    if (gauge >= 0 && gauge < kCalibGauges) gauges_[static_cast<size_t>(gauge)]->SetPosition(position);
}

void TKXGF5_CalibScreenForm::SetGaugeBounds(int gauge, const TKX5_Bounds& b)
{
    if (gauge >= 0 && gauge < kCalibGauges) gauges_[static_cast<size_t>(gauge)]->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

bool TKXGF5_CalibScreenForm::eventFilter(QObject* watched, QEvent* event)
{
    // The time of the release that the cancel box's click comes from.
    if (watched == gauges_[kCalibCancelGauge] && event->type() == QEvent::MouseButtonRelease)
        cancelReleaseTime_ = static_cast<const QMouseEvent*>(event)->timestamp();
    return QWidget::eventFilter(watched, event);
}

void TKXGF5_CalibScreenForm::keyPressEvent(QKeyEvent* event)
{
    // The shortcut takes ESC while a window of the panel is active; a key
    // sent to the screen alone comes here.
    if (event->key() == Qt::Key_Escape) {
        EscapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKXGF5_CalibScreenForm::EscapePressed()
{
    if (screen_ != nullptr) platform::RunHandler("the escape key", [this] { screen_->FormKeyPress(kEscapeKey); });
}

void TKXGF5_CalibScreenForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (screen_ != nullptr) screen_->Resize();
}

}  // namespace tavrel
