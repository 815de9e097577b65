/*
 * Draws a push button with caption lines over its face. A change to the list reaches update()
 * through OnChange, and the next paint lays the lines out afresh.
 */
#include "panel/controls/KX5_Button.h"

#include "panel/controls/ControlPainting.h"

#include <QPainter>

namespace tavrel {

TKX5_Button::TKX5_Button(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    captions_.OnChange = [this] { DoCaptionsChanged(); };
}

void TKX5_Button::SetCaptions(const TKX5_Captions* list) { captions_.Assign(list); }

void TKX5_Button::SetCaptions(const std::vector<std::string>& lines) { captions_.Assign(lines); }

void TKX5_Button::DoCaptionsChanged() { update(); }

void TKX5_Button::paintEvent(QPaintEvent* event)
{
    // The base class paints first, or its face would cover the lines.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    DrawCaptionBlock(painter, width(), height(), captions_.Lines());
}

}  // namespace tavrel
