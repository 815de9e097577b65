/*
 * Draws a filled, bevelled panel with centred text. Setters only store a value and ask for a
 * repaint; the text is drawn later, in paintEvent. Both colours live in the widget's palette, not
 * in fields, so getters, setters and painting share that one state. Caption lines reach the
 * repaint through captions_.OnChange.
 */
#include "panel/controls/KX5_Panel.h"

#include "panel/controls/ControlPainting.h"

#include <QPainter>

namespace tavrel {

TKX5_Panel::TKX5_Panel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    QPalette p = palette();
    // Auto-fill paints with the Window role, so the button colour is copied into it; Color() and
    // SetColor() work on that same role.
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    setAutoFillBackground(true);
    captions_.OnChange = [this] { DoCaptionsChanged(); };
}

void TKX5_Panel::SetCaptions(const TKX5_Captions* list) { captions_.Assign(list); }

void TKX5_Panel::SetCaptions(const std::vector<std::string>& lines) { captions_.Assign(lines); }

uint32_t TKX5_Panel::Color() const { return TColorOf(palette().color(QPalette::Window)); }

void TKX5_Panel::SetColor(uint32_t color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorOf(color));
    setPalette(p);
    update();
}

uint32_t TKX5_Panel::FontColor() const { return TColorOf(palette().color(QPalette::WindowText)); }

void TKX5_Panel::SetFontColor(uint32_t color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorOf(color));
    setPalette(p);
    update();
}

void TKX5_Panel::SetCaption(const std::string& caption)
{
    caption_ = caption;
    update();
}

void TKX5_Panel::DoCaptionsChanged() { update(); }

void TKX5_Panel::paintEvent(QPaintEvent* event)
{
    // The base class draws the bevel first, so the text goes on top.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    if (!caption_.empty()) painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(caption_));
    DrawCaptionBlock(painter, width(), height(), captions_.Lines());
}

}  // namespace tavrel
