/*
 * Paints a scale of number labels, worked out afresh in every paintEvent from the stored settings
 * and the current size. There is no cached layout to keep in step, so a setter needs only to store
 * its value and call update().
 */
#include "panel/controls/KX5_Ruler.h"

#include "panel/controls/ControlGeometry.h"
#include "panel/controls/ControlPainting.h"

#include <QPainter>

namespace tavrel {

// Qt does not erase the background of an opaque widget, so paintEvent must fill the whole
// rectangle before it draws labels.
TKX5_Ruler::TKX5_Ruler(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TKX5_Ruler::SetMin(int value)
{
    min_ = value;
    update();
}

void TKX5_Ruler::SetMax(int value)
{
    max_ = value;
    update();
}

void TKX5_Ruler::SetShowTick(bool value)
{
    showTick_ = value;
    update();
}

void TKX5_Ruler::SetShowPlus(bool value)
{
    showPlus_ = value;
    update();
}

void TKX5_Ruler::SetShowMinus(bool value)
{
    showMinus_ = value;
    update();
}

void TKX5_Ruler::SetEndSize(float value)
{
    endSize_ = LimitEndSize(value);
    update();
}

void TKX5_Ruler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // Set before fontMetrics() is read below, so labels are measured in the font they are drawn
    // in.
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const TKX5_RulerScale scale{min_, max_, showPlus_, showMinus_, endSize_};
    for (const TKX5_RulerLabel& label : RulerLabels(scale, width(), height(), MeasureWith(painter.fontMetrics())))
        DrawTextAt(painter, label.Left, label.Top, label.Text);
}

}  // namespace tavrel
