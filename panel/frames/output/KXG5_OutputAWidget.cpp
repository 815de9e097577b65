/*
 * Builds the mouse tab's controls and carries events between them and the frame. The constructor
 * makes the widgets and wraps the choice controls; Bind then routes their changes to the frame's
 * handlers, which write the shared variables. In the other direction the frame's polls set the
 * wrapped controls and call the setters here to grey groups or show the radius. No setting is
 * decided in this code.
 */
#include "panel/frames/output/KXG5_OutputAWidget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// A small solid triangle pointing up or down, in the text colour.
QIcon ArrowIcon(bool up, const QColor& color)
{
    QPixmap pm(7, 4);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygon tri;
    if (up) tri << QPoint(0, 4) << QPoint(7, 4) << QPoint(3, 0) << QPoint(4, 0);
    else tri << QPoint(0, 0) << QPoint(7, 0) << QPoint(4, 4) << QPoint(3, 4);
    p.drawPolygon(tri);
    return QIcon(pm);
}

// A half of the spin button: an arrow, repeating while held.
QPushButton* SpinHalf(QWidget* parent, bool up)
{
    auto* b = new QPushButton(parent);
    b->setIcon(ArrowIcon(up, parent->palette().color(QPalette::ButtonText)));
    b->setIconSize(QSize(7, 4));
    b->setAutoRepeat(true);
    // Inside a dialog, Enter would otherwise be able to press an arrow.
    b->setAutoDefault(false);
    // A click on an arrow leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

TKXGF5_OutputAWidget::TKXGF5_OutputAWidget(QWidget* parent) : QFrame(parent)
{
    // A margin from the tab's border.
    auto* left = new QWidget(this);
    left->setGeometry(8, 8, 537, 424);

    pressGroup_ = new QGroupBox("Touchscreen Mouse Control", left);
    pressGroup_->setGeometry(0, 0, 220, 345);
    auto* column = new QVBoxLayout(pressGroup_);
    column->setContentsMargins(16, 12, 8, 12);
    std::vector<QRadioButton*> items;
    // The order of the buttons is the contract with the frame, which writes the item index as the
    // press type: "Drag And Drop" is item 4 and so type 4.
    for (const char* caption : TKXGF5_OutputA::PressTypeCaptions) {
        items.push_back(new QRadioButton(caption, pressGroup_));
        column->addWidget(items.back());
    }
    // Checked before Bind attaches the handler, so this starting choice is not written to the
    // driver's variable.
    items[0]->setChecked(true);
    pressType_ = std::make_unique<TKXGF5_QtRadios>(std::move(items));

    // The switch of the mouse output follows the press type; it is never
    // shown to the user.
    auto* permit = new QGroupBox("Permit control of mouse", left);
    permit->setGeometry(0, 345, 220, 56);
    auto* enabled = new QCheckBox("Enable selected control.", permit);
    enabled->setGeometry(24, 24, 153, 25);
    outputEnabled_ = std::make_unique<TKXGF5_QtCheckBox>(enabled);
    // Hidden but still in use: the frame's poll syncs this box and its handler writes the switch.
    permit->hide();

    auto* dc = new QGroupBox("Double-Click Emulation", left);
    dc->setGeometry(232, 0, 220, 160);
    auto* dcBox = new QCheckBox("Enable Double-clicking", dc);
    dcBox->setGeometry(8, 32, 153, 25);
    dcEnabled_ = std::make_unique<TKXGF5_QtCheckBox>(dcBox);
    legend_ = new QLabel("Double-click area (10-100 pixels)", dc);
    legend_->setGeometry(8, 66, 204, 18);
    // The same text as the frame's initial caption; it stands until the frame first shows a
    // radius.
    radius_ = new QLabel("25", dc);
    radius_->setGeometry(48, 88, 33, 25);
    radius_->setAlignment(Qt::AlignCenter);
    radius_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    radius_->setAutoFillBackground(true);
    radius_->setBackgroundRole(QPalette::Light);
    up_ = SpinHalf(dc, true);
    up_->setGeometry(81, 88, 17, 13);
    down_ = SpinHalf(dc, false);
    // The halves share one pixel row: 88 to 100 and 100 to 112, together the 25 pixels of the
    // label's height.
    down_->setGeometry(81, 100, 17, 13);

    auto* rc = new QGroupBox("Right-Click Emulation", left);
    rc->setGeometry(232, 184, 220, 160);
    auto* rcBox = new QCheckBox("Enable Right-clicking", rc);
    rcBox->setGeometry(8, 32, 185, 25);
    rcEnabled_ = std::make_unique<TKXGF5_QtCheckBox>(rcBox);
}

TKXGF5_OutputAWidget::~TKXGF5_OutputAWidget() = default;

void TKXGF5_OutputAWidget::Bind(TKXGF5_OutputA* frame)
{
    // Every handler holds the bare frame pointer, so the frame must outlive the last change of a
    // control.
    pressType_->SetOnChange([frame] { frame->PressReleaseActionClick(); });
    outputEnabled_->SetOnChange([frame] { frame->OutputEnabledClick(); });
    dcEnabled_->SetOnChange([frame] { frame->DoubleClickEnableCheckBoxClick(); });
    rcEnabled_->SetOnChange([frame] { frame->RightClickEnableCheckBoxClick(); });
    upAdapter_ = std::make_unique<platform::ButtonAdapter>(up_);
    downAdapter_ = std::make_unique<platform::ButtonAdapter>(down_);
    upAdapter_->SetOnChange([frame] { frame->DoubleClickSpinButtonUpClick(); });
    downAdapter_->SetOnChange([frame] { frame->DoubleClickSpinButtonDownClick(); });
}

void TKXGF5_OutputAWidget::SetPressTypeAvailable(bool available) { pressGroup_->setEnabled(available); }

void TKXGF5_OutputAWidget::SetDoubleClickAvailable(bool available)
{
    // The controls are greyed one by one, so the group box and its title stay enabled.
    dcEnabled_->Widget()->setEnabled(available);
    // The caption greys with the control it names.
    legend_->setEnabled(available);
    radius_->setEnabled(available);
    up_->setEnabled(available);
    down_->setEnabled(available);
}

void TKXGF5_OutputAWidget::SetRightClickAvailable(bool available) { rcEnabled_->Widget()->setEnabled(available); }

void TKXGF5_OutputAWidget::SetRadiusCaption(const std::string& caption)
{
    radius_->setText(QString::fromStdString(caption));
}

// Qt keeps a child that was disabled on its own disabled when the whole frame is enabled again, so
// the availability setters still hold.
void TKXGF5_OutputAWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

}  // namespace tavrel
