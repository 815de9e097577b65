/*
 * Declares the widget that stands behind the mouse frame's view interface. The frame reaches the
 * choice controls through the overridden accessors, which hand out wrappers, while the const
 * getters expose the underlying Qt widgets. The wrappers exist from construction on, but nothing
 * reacts to the user until Bind has run.
 */
#pragma once

#include "panel/frames/common/KXG5_QtControls.h"
#include "panel/frames/output/KXG5_OutputA.h"

#include <QFrame>

#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tavrel {

// The Qt side of the mouse frame: the press-type group, the hidden switch of
// the mouse output, and the double-click and right-click groups.
class TKXGF5_OutputAWidget final : public QFrame, public TKXGF5_OutputAView {
public:
    explicit TKXGF5_OutputAWidget(QWidget* parent);
    ~TKXGF5_OutputAWidget() override;

    // Connects the controls to the frame's handlers.
    void Bind(TKXGF5_OutputA* frame);

    // The reference points into a wrapper owned here, so it is valid only while this widget lives.
    TKXGF5_RadioGroup& PressReleaseAction() override { return *pressType_; }
    void SetPressTypeAvailable(bool available) override;
    TKXGF5_CheckBox& OutputEnabled() override { return *outputEnabled_; }
    TKXGF5_CheckBox& DoubleClickEnable() override { return *dcEnabled_; }
    TKXGF5_CheckBox& RightClickEnable() override { return *rcEnabled_; }
    void SetDoubleClickAvailable(bool available) override;
    void SetRightClickAvailable(bool available) override;
    void SetRadiusCaption(const std::string& caption) override;
    void SetFrameEnabled(bool enabled) override;

    TKXGF5_QtRadios& PressTypeButtons() const { return *pressType_; }
    QGroupBox* PressTypeGroup() const { return pressGroup_; }
    QCheckBox* DoubleClickEnableCheckBox() const { return dcEnabled_->Widget(); }
    QCheckBox* RightClickEnableCheckBox() const { return rcEnabled_->Widget(); }
    QCheckBox* OutputEnabledCheckBox() const { return outputEnabled_->Widget(); }
    QLabel* DoubleClickRadiusLabel() const { return radius_; }
    QLabel* DoubleClickAreaCaption() const { return legend_; }
    QPushButton* SpinUp() const { return up_; }
    QPushButton* SpinDown() const { return down_; }

private:
    // The raw pointers are children in the Qt widget tree, which deletes them; they must not be
    // deleted here.
    QGroupBox* pressGroup_;
    QLabel* legend_ = nullptr;  // "Double-click area (10-100 pixels)"
    QLabel* radius_;
    QPushButton* up_;
    QPushButton* down_;
    std::unique_ptr<TKXGF5_QtRadios> pressType_;
    std::unique_ptr<TKXGF5_QtCheckBox> outputEnabled_, dcEnabled_, rcEnabled_;
    // Empty until Bind creates them. As members they are destroyed before the QFrame base deletes
    // the buttons they were given.
    std::unique_ptr<platform::ButtonAdapter> upAdapter_, downAdapter_;
};

}  // namespace tavrel
