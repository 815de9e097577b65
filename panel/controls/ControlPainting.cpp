/*
 * Turns the boxes, points and texts of ControlGeometry into QPainter calls. DrawCaptionBlock
 * measures with the painter's current font and hands each placed line to DrawTextAt, so callers
 * set font and pen first. DrawSegment falls back on DrawDot when a thick line has no length.
 */
#include "panel/controls/ControlPainting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

namespace tavrel {

QColor ColorOf(uint32_t tcolor)
{
    // The top byte is ignored: 0x102030 gives red 0x30, green 0x20 and blue 0x10.
    return QColor(static_cast<int>(tcolor & 0xFF), static_cast<int>((tcolor >> 8) & 0xFF),
                  static_cast<int>((tcolor >> 16) & 0xFF));
}

uint32_t TColorOf(const QColor& color)
{
    return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
           static_cast<uint32_t>(color.blue()) << 16;
}

QRect OutlineRect(const TKX5_Box& box)
{
    // A 1-pixel pen covers one pixel more than the rectangle's width, so a box from 0 to 10 needs
    // width 9 to paint columns 0 to 9.
    return QRect(box.Left, box.Top, box.Right - box.Left - 1, box.Bottom - box.Top - 1);
}

QRect FillRect(const TKX5_Box& box) { return QRect(box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top); }

TKX5_TextMeasure MeasureWith(const QFontMetrics& metrics)
{
    return [metrics](const std::string& text) {
        return TKX5_TextSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    };
}

void DrawTextAt(QPainter& painter, int left, int top, const std::string& text)
{
    // drawText takes the baseline, which lies the font's ascent below the top.
    painter.drawText(QPoint(left, top + painter.fontMetrics().ascent()), QString::fromStdString(text));
}

void DrawDot(QPainter& painter, TKX5_Point centre, int diameter, const QColor& color)
{
    if (diameter < 2) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double r = diameter / 2.0;
    // Half a pixel moves the centre from the pixel's corner to its middle.
    painter.drawEllipse(QPointF(centre.X + 0.5, centre.Y + 0.5), r, r);
    painter.restore();
}

void DrawSegment(QPainter& painter, TKX5_Point from, TKX5_Point to)
{
    // Qt draws nothing for a zero-length line with a pen of width 2 or more.
    if (from == to && painter.pen().width() >= 2) {
        DrawDot(painter, from, painter.pen().width(), painter.pen().color());
        return;
    }
    painter.drawLine(from.X, from.Y, to.X, to.Y);
}

void DrawCaptionBlock(QPainter& painter, int clientWidth, int clientHeight, const std::vector<std::string>& lines)
{
    for (const TKX5_CaptionLine& line :
         CaptionLayout(lines, clientWidth, clientHeight, MeasureWith(painter.fontMetrics())))
        DrawTextAt(painter, line.Left, line.Top, line.Text);
}

}  // namespace tavrel
