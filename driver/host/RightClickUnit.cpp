#include "driver/host/RightClickUnit.h"

#include "platform/ReportFailure.h"
#include "platform/qt/QtStart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>

#include <utility>

namespace tavrel {

namespace {

template <class F>
void Guarded(const char* what, F&& f)
{
    platform::RunReported("driver: right-click window", what, std::forward<F>(f));
}

}  // namespace

TRightClickForm::TRightClickForm(const platform::ScreenSize& screen) : KX5_OutputPanel1(this, screen)
{
    // A tool window has no taskbar entry; it keeps a close box only and never
    // takes the focus away from the window the user works in. Off the screen
    // there is no taskbar, and a tool window would be raised in vain.
    setWindowFlags((platform::WindowsAppear() ? Qt::Tool : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Right Click"));
    setWindowIcon(QApplication::windowIcon());
    setAutoFillBackground(true);
    setGeometry(3, 3, 200, 100);
    SetColour(Colour::ButtonFace);

    timer_.setInterval(kPollInterval);
    QObject::connect(&timer_, &QTimer::timeout, this,
                     [this] { Guarded("the poll", [this] { KX5_OutputPanel1.DoPoll(nullptr); }); });
    timer_.start();
}

TRightClickForm::~TRightClickForm() { timer_.stop(); }

TRightClickWindow::Bounds TRightClickForm::GetBounds() const
{
    const QRect f = frameGeometry();
    return {f.x(), f.y(), f.width(), f.height()};
}

void TRightClickForm::SetBounds(const Bounds& b)
{
    // The stored bounds are the frame's; the client area is what remains once
    // the frame is taken off, so that a round trip keeps the size.
    const QRect f = frameGeometry();
    const QRect c = geometry();
    const int frameW = f.width() - c.width();
    const int frameH = f.height() - c.height();
    const int w = b.Width - frameW;
    const int h = b.Height - frameH;
    move(b.Left, b.Top);
    resize(w < 1 ? 1 : w, h < 1 ? 1 : h);
}

bool TRightClickForm::GetVisible() const { return isVisible(); }

void TRightClickForm::SetVisible(bool visible)
{
    if (visible != isVisible()) QWidget::setVisible(visible);
}

void TRightClickForm::StayOnTop()
{
    // The window is created on top; raising it again puts it over windows
    // that were opened on top since, without activating it. Off the screen
    // (no display) there is nothing to be on top of.
    if (platform::WindowsAppear()) raise();
}

void TRightClickForm::SetColour(Colour c)
{
    colour_ = c;
    QPalette p = palette();
    p.setColor(QPalette::Window,
               c == Colour::Green ? QColor(0x00, 0xFF, 0x00) : QApplication::palette().color(QPalette::Button));
    setPalette(p);
    update();
}

void TRightClickForm::closeEvent(QCloseEvent* event)
{
    Guarded("closing", [this] { KX5_OutputPanel1.DoClose(nullptr); });
    event->accept();
}

}  // namespace tavrel
