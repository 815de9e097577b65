#include "driver/host/KX5_ProcessWindow.h"

#include "platform/ReportFailure.h"
#include "platform/qt/QtStart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QString>

#include <utility>

namespace tavrel {

namespace {

// Qt must not see an exception escape an event handler: report it and let
// the event loop go on.
template <class F>
void Guarded(const char* what, F&& f)
{
    platform::RunReported("driver", what, std::forward<F>(f));
}

}  // namespace

TKX5_ProcessWindow::TKX5_ProcessWindow()
{
    // No taskbar entry, as the driver has no window of its own to offer. Off
    // the screen there is no taskbar, and a tool window would be raised in
    // vain at its show.
    setWindowFlags(platform::WindowsAppear() ? Qt::Tool : Qt::Window);
    setGeometry(0, 0, 160, 27);
    timer_.setInterval(TKX5_ProcessForm::kTimerInterval);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TKX5_ProcessWindow::Attach(TKX5_ProcessForm* form)
{
    form_ = form;
    setWindowTitle(caption_);
    show();
    timer_.start();
}

void TKX5_ProcessWindow::Tick()
{
    if (form_ != nullptr && !closing_) Guarded("the timer tick", [this] { form_->Timer10HzTimer(); });
}

void TKX5_ProcessWindow::CloseForm()
{
    if (closing_) return;
    closing_ = true;
    timer_.stop();
    if (form_ != nullptr) Guarded("shutting down", [this] { form_->FormClose(); });
    QCoreApplication::exit(0);
}

void TKX5_ProcessWindow::closeEvent(QCloseEvent* event)
{
    CloseForm();
    event->accept();
}

void TKX5_ProcessWindow::SetApplicationTitle(const std::string& title)
{
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

// A hidden window's title reaches no one, yet each change is a round of X
// requests and property events; the link's notes change it several times a
// second while it searches. It is kept and given to the window when shown.
void TKX5_ProcessWindow::SetCaption(const std::string& caption)
{
    caption_ = QString::fromStdString(caption);
    // Nor does the end speak to the display: it may be gone or not answer.
    if (isVisible() && !closing_) setWindowTitle(caption_);
}

void TKX5_ProcessWindow::SetVisible(bool visible)
{
    if (closing_) return;
    if (visible) setWindowTitle(caption_);
    QWidget::setVisible(visible);
}

void TKX5_ProcessWindow::Terminate()
{
    closing_ = true;
    timer_.stop();
    QCoreApplication::exit(0);
}

}  // namespace tavrel
