/*
 * Shows a value as a ring inside a fixed target and reports clicks on it. Setters store their
 * value and request a repaint; those for the range and the position also pass through DoAutoHide,
 * which may show or hide the widget. paintEvent has DrawTarget compose background, target, ring
 * and captions in frame_, in that order, then copy the result to the screen. A click is a left
 * press and a left release joined by pressed_.
 */
#include "panel/controls/KX5_TargetGauge.h"

#include "panel/controls/ControlPainting.h"
#include "platform/qt/HandlerGuard.h"

#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace tavrel {

TKX5_TargetGauge::TKX5_TargetGauge(QWidget* parent) : QWidget(parent)
{
    // Every frame covers the whole gauge: never erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    captions_.OnChange = [this] { DoCaptionsChanged(); };
}

void TKX5_TargetGauge::SetLineWidth(int value)
{
    // Limited before the comparison, so -3 on a width of 0 counts as no change and causes no
    // repaint.
    if (value < 0) value = 0;
    if (value == lineWidth_) return;
    lineWidth_ = value;
    update();
}

void TKX5_TargetGauge::SetLineColour(uint32_t value)
{
    if (value == lineColour_) return;
    lineColour_ = value;
    update();
}

void TKX5_TargetGauge::SetMin(int value)
{
    if (value == min_) return;
    min_ = value;
    DoAutoHide();
    update();
}

void TKX5_TargetGauge::SetMax(int value)
{
    if (value == max_) return;
    max_ = value;
    DoAutoHide();
    update();
}

// Unlike SetMin and SetMax this has no early return, so even an unchanged position applies the
// auto-hide rule again.
void TKX5_TargetGauge::SetPosition(int value)
{
    position_ = value;
    DoAutoHide();
    update();
}

void TKX5_TargetGauge::SetAutoHide(bool value)
{
    autoHide_ = value;
    DoAutoHide();
}

void TKX5_TargetGauge::SetShape(TargetGaugeShapeType value)
{
    if (value == shape_) return;
    shape_ = value;
    update();
}

void TKX5_TargetGauge::SetPicture(const std::string& name)
{
    picture_ = name;
    pictureImage_ = QImage();
    // The file is read here and not while painting. After a failed load both name and image are
    // empty, and DrawTarget falls back to the colour.
    if (!picture_.empty() && !pictureImage_.load(QString::fromStdString(picture_))) {
        picture_.clear();
        pictureImage_ = QImage();
    }
    if (picture_.empty()) pictureImage_ = QImage();
    update();
}

uint32_t TKX5_TargetGauge::Color() const
{
    // While no colour is set, the palette is asked each time, so a palette change shows through.
    return color_ ? *color_ : TColorOf(palette().color(QPalette::Button));
}

void TKX5_TargetGauge::SetColor(uint32_t value)
{
    color_ = value;
    update();
}

void TKX5_TargetGauge::SetCaptions(const TKX5_Captions* list) { captions_.Assign(list); }

void TKX5_TargetGauge::SetCaptions(const std::vector<std::string>& lines) { captions_.Assign(lines); }

void TKX5_TargetGauge::DoCaptionsChanged() { update(); }

void TKX5_TargetGauge::DoAutoHide()
{
    // This shows as well as hides: with auto-hide on, a gauge hidden by other code reappears at
    // the next call with the position in range.
    if (autoHide_) setVisible(TargetInRange(min_, max_, position_));
}

TKX5_TargetGeometry TKX5_TargetGauge::Geometry() const
{
    return TargetGeometry(width(), height(), min_, max_, position_, contract_);
}

void TKX5_TargetGauge::DrawTarget(QPainter& screen)
{
    const TKX5_TargetGeometry g = Geometry();
    if (width() <= 0 || height() <= 0) return;
    // The buffer is kept between paints and replaced only when the widget's size has changed.
    if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);

    QPainter p(&frame_);
    if (!pictureImage_.isNull())
        p.drawImage(frame_.rect(), pictureImage_);
    else
        p.fillRect(frame_.rect(), ColorOf(Color()));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    const int cx = g.Cx, cy = g.Cy, dx = g.Dx, dy = g.Dy;
    if (shape_ == tgst_Circle) {
        p.drawLine(cx, 0, cx, 2 * cy);
        p.drawLine(0, cy, 2 * cx, cy);
        // The diagonals cross at the centre: with cx 100, cy 80, dx 30 and dy 20 this one runs
        // from (70, 60) to (130, 100).
        p.drawLine(cx - dx, cy - dy, cx + dx, cy + dy);
        p.drawLine(cx - dx, cy + dy, cx + dx, cy - dy);
        p.drawEllipse(OutlineRect(g.Target()));
    } else {
        p.drawRect(OutlineRect(g.Target()));
    }

    // Qt draws a pen of width 0 one pixel wide, so a line width of 0 still leaves a thin ring.
    p.setPen(QPen(ColorOf(lineColour_), lineWidth_));
    const TKX5_Box ring = g.Ring();
    // Right and Bottom lie one past the last pixel. A ring with Left 50, Right 51, Top 20 and
    // Bottom 30 becomes a line from (50, 20) to (50, 29); max keeps the end from falling before
    // the start when a side is 0.
    if (ring.Right - ring.Left < 2 || ring.Bottom - ring.Top < 2) {
        // A ring shrunk to a point or a line is still seen as one.
        DrawSegment(p, {ring.Left, ring.Top}, {std::max(ring.Left, ring.Right - 1), std::max(ring.Top, ring.Bottom - 1)});
    } else if (shape_ == tgst_Circle) {
        p.drawEllipse(OutlineRect(ring));
    } else {
        p.drawRect(OutlineRect(ring));
    }

    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setFont(font());
    DrawCaptionBlock(p, width(), height(), captions_.Lines());
    p.end();

    screen.drawImage(0, 0, frame_);
}

void TKX5_TargetGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawTarget(painter);
}

void TKX5_TargetGauge::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag and so cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
}

void TKX5_TargetGauge::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the handler runs, so no press is left pending whatever the handler does.
    pressed_ = false;
    if (!click || !onClick_) return;
    const std::function<void()> handler = onClick_;  // the handler may replace itself
    std::string what = "the click on the target";
    if (!captions_.Lines().empty()) what += " \"" + captions_.Lines().front() + "\"";
    platform::RunHandler(what.c_str(), handler);
}

// QWidget's own version would call mousePressEvent and set pressed_; here it stays false, so the
// second release runs nothing.
void TKX5_TargetGauge::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press.
    event->accept();
}

}  // namespace tavrel
