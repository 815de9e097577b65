/*
 * Gives the frames a radio group over plain Qt buttons and the italic font of scale labels.
 * Selecting by index goes through the button's adapter, while clearing works on the buttons
 * directly.
 */
#include "panel/frames/common/KXG5_QtControls.h"

#include <QRadioButton>

namespace tavrel {

QFont ScaleLabelFont(QFont font)
{
    font.setItalic(true);
    return font;
}

TKXGF5_QtRadios::TKXGF5_QtRadios(std::vector<QRadioButton*> buttons) : buttons_(std::move(buttons))
{
    for (QRadioButton* b : buttons_) adapters_.push_back(std::make_unique<platform::RadioButtonAdapter>(b));
}

int TKXGF5_QtRadios::ItemIndex() const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void TKXGF5_QtRadios::SetItemIndex(int index)
{
    // Any index outside 0 to Count() - 1 clears the group: with three buttons, 3 clears it just as
    // -1 does.
    if (index >= 0 && index < Count()) {
        adapters_[static_cast<size_t>(index)]->SetChecked(true);
        return;
    }
    // Buttons of one parent never let the last checked one go by themselves.
    for (QRadioButton* b : buttons_) {
        if (!b->isChecked()) continue;
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
}

void TKXGF5_QtRadios::SetOnChange(const std::function<void()>& handler)
{
    for (auto& a : adapters_) a->SetOnChange(handler);
}

}  // namespace tavrel
