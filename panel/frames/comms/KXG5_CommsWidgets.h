/*
 * Declares the Qt widgets behind two connection frames; each also implements an abstract view,
 * through which the frame logic can drive it without knowing Qt. In the detail widget, the
 * overrides hand out the check boxes and radio groups as abstract controls, while the accessors
 * below them expose the Qt objects themselves. Both kinds dereference or index the members
 * unchecked, so the controls have to be built before anything calls them.
 */
#pragma once

#include "panel/frames/common/KXG5_GroupFrame.h"
#include "panel/frames/common/KXG5_QtControls.h"
#include "panel/frames/comms/KXG5_CommsA.h"
#include "panel/frames/comms/KXG5_CommsB.h"

#include <QFrame>

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace tavrel {

class TKX5_Panel;

// The Qt side of the connection status frame: the "Connection Status" group
// with the coloured status box, kept in proportion to the group.
class TKXGF5_CommsAWidget final : public TKXGF5_GroupFrame, public TKXGF5_CommsAView {
public:
    explicit TKXGF5_CommsAWidget(QWidget* parent);

    void SetStatusLines(const std::vector<std::string>& lines) override;
    void SetStatusColor(uint32_t color) override;
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* CommsStatusGroupBox() const { return Group(); }
    TKX5_Panel* CommsStatusMemo() const { return memo_; }

protected:
    void GroupResize() override;

private:
    // Has no initialiser, unlike the pointers of the detail widget: the constructor has to set it,
    // or CommsStatusMemo returns an indeterminate pointer.
    TKX5_Panel* memo_;
};

// The Qt side of the connection detail frame: a serial and a USB panel, at
// most one shown, each an "Advanced" box above the groups it opens.
class TKXGF5_CommsBWidget final : public QFrame, public TKXGF5_CommsBView {
public:
    explicit TKXGF5_CommsBWidget(QWidget* parent);
    ~TKXGF5_CommsBWidget() override;

    // Connects the controls to the frame's handlers.
    void Bind(TKXGF5_CommsB* frame);

    void SetSerialPanelVisible(bool visible) override;
    void SetUsbPanelVisible(bool visible) override;
    void SetValueLabel(TKXGF5_CommsBLabel label, const std::string& text) override;
    void SetGroupVisible(TKXGF5_CommsBGroup group, bool visible) override;
    // The reference points into an object that this widget owns, so it must not be kept beyond the
    // widget's life.
    TKXGF5_CheckBox& SerialAdvanced() override { return *serialAdvanced_; }
    TKXGF5_CheckBox& UsbAdvanced() override { return *usbAdvanced_; }
    TKXGF5_RadioGroup& SerialPriority() override { return *serialPriority_; }
    TKXGF5_RadioGroup& UsbPriority() override { return *usbPriority_; }
    TKXGF5_RadioGroup& Glass() override { return *glass_; }
    void SetFrameEnabled(bool enabled) override;

    QWidget* SerialPanel() const { return serialPanel_; }
    QWidget* UsbPanel() const { return usbPanel_; }
    // The enum value is the array index and is not range-checked: it must lie from 0 to lb_Count -
    // 1. A slot not yet filled gives null.
    QLabel* ValueLabel(TKXGF5_CommsBLabel label) const { return labels_[static_cast<size_t>(label)]; }
    QGroupBox* Group(TKXGF5_CommsBGroup group) const { return groups_[static_cast<size_t>(group)]; }
    QCheckBox* SerialAdvancedCheckBox() const { return serialAdvanced_->Widget(); }
    QCheckBox* UsbAdvancedCheckBox() const { return usbAdvanced_->Widget(); }
    TKXGF5_QtRadios& SerialPriorityButtons() const { return *serialPriority_; }
    TKXGF5_QtRadios& UsbPriorityButtons() const { return *usbPriority_; }
    TKXGF5_QtRadios& GlassButtons() const { return *glass_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* MakeSerialPanel();
    QWidget* MakeUsbPanel();
    // The box comes back through the reference, so one builder can serve the serial and the USB
    // member alike.
    QWidget* MakeAdvancedRow(QWidget* panel, int height, std::unique_ptr<TKXGF5_QtCheckBox>& box);
    QGroupBox* MakeDetails(QWidget* parent, int height, const std::vector<std::pair<const char*, TKXGF5_CommsBLabel>>& rows);
    QGroupBox* MakePriority(QWidget* parent, std::unique_ptr<TKXGF5_QtRadios>& radios);
    QGroupBox* MakeGlass(QWidget* parent);

    QWidget* serialPanel_ = nullptr;
    QWidget* usbPanel_ = nullptr;
    std::array<QLabel*, lb_Count> labels_{};
    std::array<QGroupBox*, gb_Count> groups_{};
    // Members are destroyed before the QFrame base deletes its child widgets, so these wrappers go
    // first, while such children still exist.
    std::unique_ptr<TKXGF5_QtCheckBox> serialAdvanced_, usbAdvanced_;
    std::unique_ptr<TKXGF5_QtRadios> serialPriority_, usbPriority_, glass_;
};

}  // namespace tavrel
