/*
 * Draws each input into a backing image and copies that image to the screen on paint. Input gets
 * its marks from GaugeXYInput, which also moves last_ on, and Draw places them through GaugePoint.
 * ReDraw rebuilds the image from last_ alone, since earlier positions are not kept.
 */
#include "panel/controls/KX5_GaugeXY.h"

#include "panel/controls/ControlPainting.h"

#include <QPainter>

namespace tavrel {

TKX5_GaugeXY::TKX5_GaugeXY(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

QColor TKX5_GaugeXY::TypeColor(int type)
{
    switch (type) {
    case 0: return QColor(255, 255, 255);
    case 1: return QColor(0, 128, 0);
    case 2: return QColor(255, 0, 0);
    default: return QColor(0, 0, 0);
    }
}

void TKX5_GaugeXY::SetTrace(bool value)
{
    if (value == trace_) return;
    trace_ = value;
    ReDraw();
}

void TKX5_GaugeXY::Input(TObject*, float X, float Y, int Type)
{
    for (const TKX5_GaugeMark& mark : GaugeXYInput(last_, trace_, X, Y, Type)) Draw(mark);
}

void TKX5_GaugeXY::Clear(TObject*)
{
    // X and Y stay, but a dot of type 0 is white on white, so the plot looks empty.
    last_.Type = 0;
    ReDraw();
}

void TKX5_GaugeXY::ReDraw()
{
    // A new QImage starts with undefined pixels, so the fill must follow. A widget without area
    // gives a null image, which Draw and paintEvent skip.
    if (plot_.size() != size()) plot_ = QImage(size(), QImage::Format_RGB32);
    if (!plot_.isNull()) plot_.fill(TypeColor(0));
    Draw({false, last_.X, last_.Y, last_.X, last_.Y, last_.Type});
    update();
}

void TKX5_GaugeXY::Draw(const TKX5_GaugeMark& mark)
{
    if (plot_.isNull()) return;
    const std::optional<TKX5_Point> from = GaugePoint(width(), height(), mark.X1, mark.Y1);
    if (!from) return;
    const QColor colour = TypeColor(mark.Type);
    QPainter painter(&plot_);
    if (!mark.Line) {
        DrawDot(painter, *from, GaugeDotWidth(width()), colour);
    } else {
        const std::optional<TKX5_Point> to = GaugePoint(width(), height(), mark.X2, mark.Y2);
        if (!to) return;
        painter.setPen(colour);
        painter.drawLine(from->X, from->Y, to->X, to->Y);
    }
    update();
}

void TKX5_GaugeXY::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (plot_.isNull()) return;
    painter.drawImage(0, 0, plot_);
}

void TKX5_GaugeXY::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ReDraw();
}

}  // namespace tavrel
