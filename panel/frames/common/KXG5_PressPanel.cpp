#include "panel/frames/common/KXG5_PressPanel.h"

#include "platform/qt/HandlerGuard.h"

#include <QMouseEvent>

#include <string>

namespace tavrel {

TKXGF5_PressPanel::TKXGF5_PressPanel(const QString& caption, QColor color, QWidget* parent) : QLabel(caption, parent)
{
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    // Coloured while it can act; disabled, it greys as a button does.
    QPalette p = palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, color);
        p.setColor(g, QPalette::WindowText, Qt::black);
    }
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
}

void TKXGF5_PressPanel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_) setFrameShadow(QFrame::Sunken);
}

void TKXGF5_PressPanel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    setFrameShadow(QFrame::Raised);
    if (!click || !OnClick) return;
    const std::function<void()> handler = OnClick;  // the handler may replace itself
    const std::string what = "the click on \"" + text().toStdString() + "\"";
    platform::RunHandler(what.c_str(), handler);
}

void TKXGF5_PressPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press.
    event->accept();
}

}  // namespace tavrel
