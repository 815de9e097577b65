/*
 * Builds the Qt side of the two connection frames: a status box with captions on a coloured panel,
 * and a detail frame holding a serial and a USB panel. The detail frame's constructor makes both
 * panels, and in doing so fills the label and group tables and the control wrappers that its
 * setters and Bind use later. Bind then ties the controls to the frame object's click handlers.
 * What to show is decided in the frame objects; the setters here pass it on to the widgets.
 */
#include "panel/frames/comms/KXG5_CommsWidgets.h"

#include "panel/controls/KX5_Panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavrel {

// ---------------------------------------------------------------- CommsA

TKXGF5_CommsAWidget::TKXGF5_CommsAWidget(QWidget* parent) : TKXGF5_GroupFrame("Connection Status", parent)
{
    memo_ = new TKX5_Panel(Group());
    memo_->setGeometry(24, 32, 305, 113);
    // The same colour that the frame object starts with, so the box is red before the first Tick.
    memo_->SetColor(TKXGF5_CommsA::kSearchingColor);
}

void TKXGF5_CommsAWidget::SetStatusLines(const std::vector<std::string>& lines) { memo_->SetCaptions(lines); }
void TKXGF5_CommsAWidget::SetStatusColor(uint32_t color) { memo_->SetColor(color); }
void TKXGF5_CommsAWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

// Replaces the constructor's fixed geometry with one in proportion to the group. A group of 350 by
// 180 has steps of 35 and 15, which puts the box at 35, 30 with a size of 280 by 135.
void TKXGF5_CommsAWidget::GroupResize()
{
    const TKX5_Bounds r = CommsALayout(Group()->width(), Group()->height());
    memo_->setGeometry(r.Left, r.Top, r.Width, r.Height);
}

// ---------------------------------------------------------------- CommsB

namespace {

// The edge of a pane of glass, thin at the top and thick at the bottom,
// between the "Thin Glass" and "Thick Glass" legends.
class GlassWedge final : public QWidget {
public:
    explicit GlassWedge(QWidget* parent) : QWidget(parent) { setFixedWidth(24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double cx = width() / 2.0;
        const double top = 1, bottom = height() - 1;
        QPolygonF wedge;
        // 2 pixels wide at the top and 18 at the bottom. With the fixed width of 24, cx is 12, so
        // the base runs from 3 to 21 and leaves room for the outline.
        wedge << QPointF(cx - 1, top) << QPointF(cx + 1, top) << QPointF(cx + 9, bottom) << QPointF(cx - 9, bottom);
        QLinearGradient g(0, top, 0, bottom);
        g.setColorAt(0, QColor(200, 225, 240));
        g.setColorAt(1, QColor(90, 150, 200));
        p.setBrush(g);
        p.setPen(QColor(60, 100, 140));
        p.drawPolygon(wedge);
    }
};

// A row of stacked parts at their fixed heights, top-aligned.
QVBoxLayout* Stack(QWidget* panel)
{
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    return stack;
}

}  // namespace

// Both panels are built in full here, because the setters, Bind and resizeEvent use their parts
// without a null check.
TKXGF5_CommsBWidget::TKXGF5_CommsBWidget(QWidget* parent) : QFrame(parent)
{
    serialPanel_ = MakeSerialPanel();
    usbPanel_ = MakeUsbPanel();
    serialPanel_->hide();
    usbPanel_->hide();
}

TKXGF5_CommsBWidget::~TKXGF5_CommsBWidget() = default;

// Each value label is recorded in labels_ under its enum value, which is how SetValueLabel finds
// it in either panel. A new label value needs a row in one of the calls, or its slot has no widget
// to write to.
QGroupBox* TKXGF5_CommsBWidget::MakeDetails(QWidget* parent, int height,
                                             const std::vector<std::pair<const char*, TKXGF5_CommsBLabel>>& rows)
{
    auto* box = new QGroupBox(parent);
    box->setFixedHeight(height);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setVerticalSpacing(2);
    int row = 0;
    for (const auto& [legend, label] : rows) {
        grid->addWidget(new QLabel(legend, box), row, 0);
        auto* value = new QLabel("#", box);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labels_[static_cast<size_t>(label)] = value;
        grid->addWidget(value, row, 1);
        ++row;
    }
    box->hide();
    return box;
}

// The order of the list sets the item numbers, so High must stay first to match kHigh and kNormal.
// The box is returned unhidden, unlike those of MakeDetails and MakeGlass; the callers hide it.
QGroupBox* TKXGF5_CommsBWidget::MakePriority(QWidget* parent, std::unique_ptr<TKXGF5_QtRadios>& radios)
{
    auto* box = new QGroupBox("Driver Priority Level", parent);
    box->setFixedHeight(72);
    auto* high = new QRadioButton("High", box);
    auto* normal = new QRadioButton("Normal", box);
    // Checked before Bind attaches a handler, so the starting choice sends no priority request.
    normal->setChecked(true);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 4, 10, 6);
    column->addWidget(high);
    column->addWidget(normal);
    radios = std::make_unique<TKXGF5_QtRadios>(std::vector<QRadioButton*>{high, normal});
    return box;
}

// The buttons' order is the column of GlassCycleSizeTable. Button "2", checked at first, is item
// 1: choosing it gives 12 for a sensor length up to 16 and 8 above that.
QGroupBox* TKXGF5_CommsBWidget::MakeGlass(QWidget* parent)
{
    auto* box = new QGroupBox("Projected Capacitance", parent);
    box->setFixedHeight(103);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(16, 4, 10, 6);
    grid->setVerticalSpacing(0);
    auto* thin = new QLabel("Thin Glass", box);
    auto* thick = new QLabel("Thick Glass", box);
    std::vector<QRadioButton*> buttons{new QRadioButton("1", box), new QRadioButton("2", box),
                                       new QRadioButton("3", box)};
    buttons[1]->setChecked(true);
    // The legends at the ends of the wedge, the buttons beside it.
    grid->addWidget(thin, 0, 0, Qt::AlignTop);
    grid->addWidget(thick, 2, 0, Qt::AlignBottom);
    grid->addWidget(new GlassWedge(box), 0, 1, 3, 1);
    for (int i = 0; i < 3; ++i) grid->addWidget(buttons[static_cast<size_t>(i)], i, 2);
    // The empty fourth column takes the spare width and keeps the others together on the left.
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(16);
    glass_ = std::make_unique<TKXGF5_QtRadios>(std::move(buttons));
    box->hide();
    return box;
}

// The check box is placed by hand in a row of fixed height; its wrapper goes out through box, for
// Bind and for the frame's handlers to read.
QWidget* TKXGF5_CommsBWidget::MakeAdvancedRow(QWidget* panel, int height, std::unique_ptr<TKXGF5_QtCheckBox>& box)
{
    auto* row = new QWidget(panel);
    row->setFixedHeight(height);
    auto* check = new QCheckBox("Advanced", row);
    check->move(8, 8);
    box = std::make_unique<TKXGF5_QtCheckBox>(check);
    return row;
}

QWidget* TKXGF5_CommsBWidget::MakeSerialPanel()
{
    auto* panel = new QWidget(this);
    QVBoxLayout* stack = Stack(panel);
    stack->addWidget(MakeAdvancedRow(panel, 32, serialAdvanced_));
    groups_[gb_SerialAdvanced] =
        MakeDetails(panel, 89,
                    {{"Baud Rate", lb_SerialBaudRate}, {"Scan Rate", lb_SerialScanRate},
                     {"Sensor Size", lb_SerialSensorSize}, {"Data Lost (within last 5 mins)", lb_SerialDataLost}});
    stack->addWidget(groups_[gb_SerialAdvanced]);
    groups_[gb_SerialPriority] = MakePriority(panel, serialPriority_);
    groups_[gb_SerialPriority]->hide();
    stack->addWidget(groups_[gb_SerialPriority]);
    // Takes up the space that hidden groups leave, so the visible parts stay at the top.
    stack->addStretch(1);
    return panel;
}

QWidget* TKXGF5_CommsBWidget::MakeUsbPanel()
{
    auto* panel = new QWidget(this);
    QVBoxLayout* stack = Stack(panel);
    stack->addWidget(MakeAdvancedRow(panel, 33, usbAdvanced_));
    groups_[gb_UsbAdvanced] = MakeDetails(panel, 73,
                                          {{"Scan Rate", lb_UsbScanRate},
                                           {"Sensor Size", lb_UsbSensorSize},
                                           {"Data Lost (within last 5 mins)", lb_UsbDataLost}});
    stack->addWidget(groups_[gb_UsbAdvanced]);
    groups_[gb_UsbGlass] = MakeGlass(panel);
    stack->addWidget(groups_[gb_UsbGlass]);
    groups_[gb_UsbPriority] = MakePriority(panel, usbPriority_);
    groups_[gb_UsbPriority]->hide();
    stack->addWidget(groups_[gb_UsbPriority]);
    stack->addStretch(1);
    return panel;
}

// The lambdas hold the bare pointer, so the frame must outlive the last change of these controls.
// Changes from code arrive here too: SyncGlassSelector relies on that to snap the cycle size, and
// syncing_ tells a priority sync from a user's choice.
void TKXGF5_CommsBWidget::Bind(TKXGF5_CommsB* frame)
{
    serialAdvanced_->SetOnChange([frame] { frame->SerialAdvancedCheckBoxClick(); });
    usbAdvanced_->SetOnChange([frame] { frame->USBAdvancedCheckBoxClick(); });
    glass_->SetOnChange([frame] { frame->USBProjectedCapacitanceRadioButton0Click(); });
    serialPriority_->SetOnChange([frame] { frame->SerialDriverPriorityLevelRadioButton0Click(); });
    usbPriority_->SetOnChange([frame] { frame->USBDriverPriorityLevelRadioButton0Click(); });
}

void TKXGF5_CommsBWidget::SetSerialPanelVisible(bool visible) { serialPanel_->setVisible(visible); }
void TKXGF5_CommsBWidget::SetUsbPanelVisible(bool visible) { usbPanel_->setVisible(visible); }

void TKXGF5_CommsBWidget::SetValueLabel(TKXGF5_CommsBLabel label, const std::string& text)
{
    labels_[static_cast<size_t>(label)]->setText(QString::fromStdString(text));
}

void TKXGF5_CommsBWidget::SetGroupVisible(TKXGF5_CommsBGroup group, bool visible)
{
    groups_[static_cast<size_t>(group)]->setVisible(visible);
}

void TKXGF5_CommsBWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_CommsBWidget::resizeEvent(QResizeEvent* event)
{
    // The panels are in no layout of this frame, so they would keep their old size if it were not
    // set here.
    QFrame::resizeEvent(event);
    // Both panels fill the frame; at most one shows.
    serialPanel_->setGeometry(rect());
    usbPanel_->setGeometry(rect());
}

}  // namespace tavrel
