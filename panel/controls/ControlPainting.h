#pragma once

// Drawing helpers that the instrument controls share: colours given as
// $00BBGGRR, boxes whose right and bottom edges lie just outside the shape,
// round dots for thick zero-length lines, and the caption block.

#include "panel/controls/ControlGeometry.h"

#include <QColor>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QFontMetrics;
class QPainter;

namespace tavrel {

// $00BBGGRR: $0000FF is red.
QColor ColorOf(uint32_t tcolor);
uint32_t TColorOf(const QColor& color);

// A box's outline for a 1-pixel pen (or the path a thicker pen is centred
// on), and the area a filled box covers.
QRect OutlineRect(const TKX5_Box& box);
QRect FillRect(const TKX5_Box& box);

// The text sizes the painter's font gives: advance width and line height.
TKX5_TextMeasure MeasureWith(const QFontMetrics& metrics);

// Draws text with its top-left corner at (left, top).
void DrawTextAt(QPainter& painter, int left, int top, const std::string& text);

// A round dot of the given diameter centred on the pixel at centre, filled in
// colour; diameters below 2 draw nothing.
void DrawDot(QPainter& painter, TKX5_Point centre, int diameter, const QColor& color);

// A line with the painter's pen that is still seen when both ends meet: a
// thick pen then gives a dot of its width.
void DrawSegment(QPainter& painter, TKX5_Point from, TKX5_Point to);

// The caption block of a client of the given size, in the painter's font and
// pen, without a text background.
void DrawCaptionBlock(QPainter& painter, int clientWidth, int clientHeight, const std::vector<std::string>& lines);

}  // namespace tavrel
