/*
 * Builds the Qt controls of the edge gain and smooth-line frames and passes their changes on. Each
 * constructor makes the sliders and wraps them in adapters; Bind then points the adapters at the
 * frame's handlers, and the frame reads and moves the controls through the view's accessors. Bind
 * stores the bare frame pointer, so the frame must live as long as changes can arrive. The edge
 * panels are placed by hand from EdgeLayout, while the smooth-line strip relies on Qt layouts.
 */
#include "panel/frames/edge/KXG5_SliderWidgets.h"

#include "panel/controls/KX5_Ruler.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel {

namespace {

// The font is scaled from the label's own, so it follows the font the label starts with; the
// parent owns the label.
QLabel* EndLabel(const char* text, QWidget* parent, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setFont(ScaleLabelFont(l->font()));
    l->setAlignment(align);
    return l;
}

// A slider whose groove is drawn filled from its other end: the handle in the
// same place, positions and input as any slider's. The Top and Left gains
// count from their "Max" end, so a plain slider would draw them full at a gain
// of 0; drawn so, all four fill from "Min" toward "Max" as their gain grows.
class FilledFromTheOtherEnd final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    // Two mirrorings cancel out for the handle but not for the fill: position 75 of 0..100 is
    // drawn as 25 on a slider running the other way, which is the same spot. Changing only one of
    // them would draw the handle away from where the mouse finds it. Only the local option is
    // altered, so the slider's value stays as it was.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        opt.upsideDown = !opt.upsideDown;
        opt.sliderPosition = opt.maximum + opt.minimum - opt.sliderPosition;
        opt.sliderValue = opt.maximum + opt.minimum - opt.sliderValue;
        p.drawComplexControl(QStyle::CC_Slider, opt);
    }
};

// countsFromMax changes only the drawing; positions mean the same for both kinds.
QSlider* GainSlider(Qt::Orientation orientation, int position, QWidget* parent, bool countsFromMax)
{
    QSlider* s = countsFromMax ? new FilledFromTheOtherEnd(orientation, parent) : new QSlider(orientation, parent);
    s->setRange(TKXGF5_Edge::kMinPosition, TKXGF5_Edge::kMaxPosition);
    // A click in the groove or a page key moves one position, which is 0.02 of gain, the same as
    // an arrow key.
    s->setPageStep(1);
    s->setSingleStep(1);
    s->setTickPosition(QSlider::NoTicks);
    // Position 0 at the top, as the gains count it.
    if (orientation == Qt::Vertical) {
        // Qt puts a vertical slider's minimum at the bottom. Inverting the appearance brings 0 to
        // the top, and inverting the controls as well keeps the Up key and the wheel moving the
        // handle upward.
        s->setInvertedAppearance(true);
        s->setInvertedControls(true);
    }
    // The range has to be set first: Qt's default maximum is 99, which would cut a start of 100
    // down to 99.
    s->setValue(position);
    return s;
}

// A vertical panel: the title above or below the slider, the end labels in
// a strip to its left.
QWidget* VerticalPanel(QWidget* parent, const char* title, bool titleAbove, const char* topEnd, const char* bottomEnd,
                       QSlider* slider)
{
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    auto* heading = new QLabel(title, panel);
    heading->setAlignment(Qt::AlignCenter);
    // A narrow panel takes its title on two lines.
    heading->setWordWrap(true);
    // With the title above, it takes row 0 and the slider rows 1 and 2; with it below, the slider
    // takes rows 0 and 1 and the title row 3, leaving row 2 empty.
    const int sliderRow = titleAbove ? 1 : 0;
    grid->addWidget(heading, titleAbove ? 0 : 3, 0, 1, 3);
    auto* ends = new QWidget(panel);
    ends->setFixedWidth(40);
    auto* endColumn = new QVBoxLayout(ends);
    endColumn->setContentsMargins(0, 0, 0, 0);
    endColumn->addWidget(EndLabel(topEnd, ends, Qt::AlignRight | Qt::AlignTop));
    // The stretch pushes the two labels apart, to the ends of the slider.
    endColumn->addStretch(1);
    endColumn->addWidget(EndLabel(bottomEnd, ends, Qt::AlignRight | Qt::AlignBottom));
    grid->addWidget(ends, sliderRow, 0, 2, 1);
    slider->setParent(panel);
    grid->addWidget(slider, sliderRow, 1, 2, 1, Qt::AlignHCenter);
    // An empty column as wide as the label strip keeps the slider in the middle, under or over its
    // title.
    grid->setColumnMinimumWidth(2, 40);
    // The slider's first row takes the spare height, so the title keeps to its own.
    grid->setRowStretch(sliderRow, 1);
    return panel;
}

// A horizontal panel: a row of 24 with the title between the end labels,
// the slider below.
QWidget* HorizontalPanel(QWidget* parent, const char* title, const char* leftEnd, const char* rightEnd, QSlider* slider)
{
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QWidget(panel);
    row->setFixedHeight(24);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(EndLabel(leftEnd, row, Qt::AlignLeft | Qt::AlignVCenter));
    auto* heading = new QLabel(title, row);
    heading->setAlignment(Qt::AlignCenter);
    // The title takes all the width the end labels leave.
    line->addWidget(heading, 1);
    line->addWidget(EndLabel(rightEnd, row, Qt::AlignRight | Qt::AlignVCenter));
    column->addWidget(row);
    slider->setParent(panel);
    column->addWidget(slider);
    // Spare height gathers below the slider, which stays close to its title row.
    column->addStretch(1);
    return panel;
}

}  // namespace

// ---------------------------------------------------------------- Edge

TKXGF5_EdgeWidget::TKXGF5_EdgeWidget(QWidget* parent) : TKXGF5_GroupFrame("Edge Gain", parent)
{
    QGroupBox* group = Group();
    // Shipped where a gain of 0 puts each slider.
    QSlider* top = GainSlider(Qt::Vertical, 100, group, true);
    QSlider* bottom = GainSlider(Qt::Vertical, 0, group, false);
    QSlider* left = GainSlider(Qt::Horizontal, 100, group, true);
    QSlider* right = GainSlider(Qt::Horizontal, 0, group, false);
    // Position 0 is at the top or left on all four. "Max" at the top of the first panel is
    // therefore position 0, a gain of 2, while "Max" at the foot of the second is position 100,
    // also a gain of 2.
    panels_[e_Top] = VerticalPanel(group, "Top of Monitor", true, "Max", "Min", top);
    panels_[e_Bottom] = VerticalPanel(group, "Bottom of Monitor", false, "Min", "Max", bottom);
    panels_[e_Left] = HorizontalPanel(group, "Left of Monitor", "Max", "Min", left);
    panels_[e_Right] = HorizontalPanel(group, "Right of Monitor", "Min", "Max", right);
    sliders_[e_Top] = std::make_unique<TKXGF5_QtSlider>(top);
    sliders_[e_Bottom] = std::make_unique<TKXGF5_QtSlider>(bottom);
    sliders_[e_Left] = std::make_unique<TKXGF5_QtSlider>(left);
    sliders_[e_Right] = std::make_unique<TKXGF5_QtSlider>(right);
}

void TKXGF5_EdgeWidget::Bind(TKXGF5_Edge* frame)
{
    // The handlers read the slider back through the frame's view, so the frame given here must
    // have this widget as its view.
    sliders_[e_Top]->SetOnChange([frame] { frame->TopGainChange(); });
    sliders_[e_Bottom]->SetOnChange([frame] { frame->BottomGainChange(); });
    sliders_[e_Left]->SetOnChange([frame] { frame->LeftGainChange(); });
    sliders_[e_Right]->SetOnChange([frame] { frame->RightGainChange(); });
}

void TKXGF5_EdgeWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_EdgeWidget::GroupResize()
{
    // The panels are children of the group and in no layout, so the bounds are in the group's
    // coordinates and have to be set again at each resize.
    const TKXGF5_EdgeLayout l = EdgeLayout(Group()->width(), Group()->height());
    const auto place = [](QWidget* w, const TKX5_Bounds& r) { w->setGeometry(r.Left, r.Top, r.Width, r.Height); };
    place(panels_[e_Top], l.TopPanel);
    place(panels_[e_Bottom], l.BottomPanel);
    place(panels_[e_Left], l.LeftPanel);
    place(panels_[e_Right], l.RightPanel);
}

// ---------------------------------------------------------------- Linearity

TKXGF5_LinearityWidget::TKXGF5_LinearityWidget(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto* left = new QGroupBox(this);
    auto* box = new QCheckBox("Advanced", left);
    // Wide enough for the caption in this system's font.
    const int boxWidth = std::max(69, box->sizeHint().width());
    box->setGeometry(4, 20, boxWidth, 25);
    // The box starts at 4, so 8 more than its width leaves 4 on either side: a box of 100 gives
    // 108, while one of 69 gives 77 and is raised to 80.
    left->setFixedWidth(std::max(80, boxWidth + 8));
    advanced_ = std::make_unique<TKXGF5_QtCheckBox>(box);
    row->addWidget(left);

    group_ = new QGroupBox("Smooth Line", this);
    auto* column = new QVBoxLayout(group_);
    column->setContentsMargins(4, 0, 4, 2);
    column->setSpacing(0);
    auto* slider = new QSlider(Qt::Horizontal, group_);
    slider->setRange(TKXGF5_Linearity::kMinPosition, TKXGF5_Linearity::kMaxPosition);
    slider->setPageStep(1);
    slider->setFixedHeight(32);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setValue(0);
    inner_ = std::make_unique<TKXGF5_QtSlider>(slider);
    column->addWidget(slider);
    ruler_ = new TKX5_Ruler(group_);
    ruler_->setFixedHeight(25);
    // The scale's ends are set apart from the slider's range, which comes from TKXGF5_Linearity;
    // changing one does not change the other.
    ruler_->SetMin(-5);
    ruler_->SetMax(5);
    ruler_->SetShowPlus(true);
    ruler_->SetShowMinus(true);
    ruler_->SetEndSize(0.2f);
    ruler_->setFont(ScaleLabelFont(ruler_->font()));
    column->addWidget(ruler_);
    row->addWidget(group_, 1);
    // Shown while the driver's flag is set, from the first tick on.
    group_->hide();
}

TKXGF5_LinearityWidget::~TKXGF5_LinearityWidget() = default;

void TKXGF5_LinearityWidget::Bind(TKXGF5_Linearity* frame)
{
    inner_->SetOnChange([frame] { frame->DeWiggleInnerChange(); });
    advanced_->SetOnChange([frame] { frame->LinearityAdvancedClick(); });
}

// In Qt an explicit hide outlasts the showing of the parent, so the group stays out of sight until
// this is called with true.
void TKXGF5_LinearityWidget::SetSmoothLineVisible(bool visible) { group_->setVisible(visible); }
void TKXGF5_LinearityWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

}  // namespace tavrel
