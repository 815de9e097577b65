/*
 * Draws one graph row: a raised frame around a backing image that carries a vertical marker line.
 * SetPosition moves the marker by painting over the old line, while a new range or size goes
 * through ReDraw, which refills the image. paintEvent copies the image inside the frame.
 */
#include "panel/controls/KX5_GraphItem.h"

#include "panel/controls/ControlGeometry.h"

#include <QPainter>

#include <cmath>

namespace tavrel {

TKX5_GraphItem::TKX5_GraphItem(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // The backing image covers the whole inside; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKX5_GraphItem::SetMin(float value)
{
    // Once the range has changed, the old marker's column can no longer be computed, so ReDraw
    // refills the field instead of erasing one line.
    min_ = value;
    ReDraw();
}

void TKX5_GraphItem::SetMax(float value)
{
    max_ = value;
    ReDraw();
}

void TKX5_GraphItem::SetPosition(float value)
{
    // NaN compares false and so never moves the marker.
    if (!(std::fabs(position_ - value) >= kGraphStep)) return;
    // The old line is erased first: when both values fall in one column, the other order would
    // wipe out the new marker.
    Draw(position_, kField);
    Draw(value, kMarker);
    position_ = value;
}

void TKX5_GraphItem::ReDraw()
{
    const QSize inside = contentsRect().size();
    if (field_.size() != inside) field_ = QImage(inside.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (!field_.isNull()) field_.fill(kField);
    Draw(position_, kMarker);
    update();
}

void TKX5_GraphItem::Draw(float value, const QColor& colour)
{
    if (field_.isNull()) return;
    const std::optional<int> x = GraphMarkerX(width(), min_, max_, value);
    if (!x) return;
    QPainter painter(&field_);
    painter.setPen(colour);
    painter.drawLine(*x, 0, *x, height());
    update();
}

void TKX5_GraphItem::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (field_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), field_);
}

void TKX5_GraphItem::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    ReDraw();
}

}  // namespace tavrel
