#pragma once

// The frames' controls on Qt widgets, through the platform's control
// adapters, so that a change from code runs the frame's handler as a user's
// change would.

#include "panel/frames/common/KXG5_Controls.h"
#include "platform/qt/ControlAdapters.h"

#include <QFont>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QRadioButton;
class QSlider;

namespace tavrel {

// The italic face of a font, in which the scales and end labels beside
// sliders and bars are written.
QFont ScaleLabelFont(QFont font);

class TKXGF5_QtSlider final : public TKXGF5_Slider {
public:
    explicit TKXGF5_QtSlider(QSlider* slider) : adapter_(slider) {}
    int Position() const override { return adapter_.Position(); }
    void SetPosition(int position) override { adapter_.SetPosition(position); }
    void SetOnChange(std::function<void()> handler) { adapter_.SetOnChange(std::move(handler)); }
    QSlider* Widget() const { return adapter_.Widget(); }

private:
    platform::SliderAdapter adapter_;
};

class TKXGF5_QtCheckBox final : public TKXGF5_CheckBox {
public:
    explicit TKXGF5_QtCheckBox(QCheckBox* box) : adapter_(box) {}
    bool Checked() const override { return adapter_.Checked(); }
    void SetChecked(bool checked) override { adapter_.SetChecked(checked); }
    void SetOnChange(std::function<void()> handler) { adapter_.SetOnChange(std::move(handler)); }
    QCheckBox* Widget() const { return adapter_.Widget(); }

private:
    platform::CheckBoxAdapter adapter_;
};

// Radio buttons that share one parent, item i the i-th button; one handler
// for all of them, run for the button that becomes checked.
class TKXGF5_QtRadios final : public TKXGF5_RadioGroup {
public:
    explicit TKXGF5_QtRadios(std::vector<QRadioButton*> buttons);
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    void SetOnChange(const std::function<void()>& handler);
    QRadioButton* Button(int index) const { return buttons_[static_cast<size_t>(index)]; }
    int Count() const { return static_cast<int>(buttons_.size()); }

private:
    std::vector<QRadioButton*> buttons_;
    std::vector<std::unique_ptr<platform::RadioButtonAdapter>> adapters_;
};

}  // namespace tavrel
