/*
 * Builds the Qt controls of the Sensitivity frame, places them by hand and carries calls between
 * them and the frame's logic. A slider move or button click goes through its adapter to a handler
 * of the frame given to Bind; the frame answers through the view's setters, which write the bars,
 * the enabled states and the hint. The slider adapters exist from construction, but the button
 * adapters are made in Bind, so a click reaches no handler before it. The Keep button adds a step
 * of its own: a timer has to run out under an unbroken press before it clicks.
 */
#include "panel/frames/sense/KXG5_SenseAWidget.h"

#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_Ruler.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace tavrel {

namespace {

constexpr int kEndsHeight = 20;
constexpr int kEndLabelWidth = 41;
constexpr int kSliderHeight = 32;
constexpr int kRulerHeight = 25;
constexpr int kBarHeight = 35;
constexpr int kBarMargin = 8;
// The groups end at 100 + 134 + 100 = 334, which leaves 10 pixels above the buttons; a change of a
// group's height in Layout has to be followed here.
constexpr int kButtonTop = 344;
constexpr int kButtonWidth = 137;
constexpr int kButtonHeight = 40;
// Left edges in the order Change, Keep, Discard. They are 184 apart, so buttons 137 wide leave
// gaps of 47, and the row does not stretch with the frame.
constexpr int kButtonLefts[] = {80, 264, 448};
constexpr int kHintGap = 4;
constexpr int kHintHeight = 30;

// The scales and end labels here in the panel's own font, whatever the
// widget's parent.
QFont ScaleFont()
{
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    return ScaleLabelFont(f);
}

// "min" at the left end and "max" at the right, over a slider or a bar.
QWidget* EndLabels(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    const auto end = [panel](const char* text) {
        auto* label = new QLabel(text, panel);
        label->setFont(ScaleFont());
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(kEndLabelWidth);
        return label;
    };
    row->addWidget(end("min"));
    row->addStretch();
    row->addWidget(end("max"));
    return panel;
}

QSlider* Slider(QWidget* parent, int min, int max, int position)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    // The range goes in before the value: QSlider clamps a value to its current range, which is 0
    // to 99 until set.
    s->setRange(min, max);
    s->setValue(position);
    s->setPageStep(1);
    s->setTickPosition(QSlider::NoTicks);
    return s;
}

TKX5_Ruler* Ruler(QWidget* parent)
{
    auto* r = new TKX5_Ruler(parent);
    r->setFont(ScaleFont());
    r->SetMin(0);
    r->SetMax(10);
    r->SetEndSize(0.2f);
    return r;
}

// A one-row level bar from 0 to the fixed threshold.
TKX5_Graph* LevelBar(QWidget* parent)
{
    auto* g = new TKX5_Graph(parent);
    g->SetMin(0.0f);
    // A starting value only; SetBarsMax replaces it on both bars.
    g->SetMax(100.0f);
    g->SetLength(1);
    return g;
}

}  // namespace

TKXGF5_HoldButton::TKXGF5_HoldButton(const QString& caption, int holdMs, QWidget* parent) : QPushButton(caption, parent)
{
    hold_.setSingleShot(true);
    hold_.setInterval(holdMs);
    QObject::connect(&hold_, &QTimer::timeout, this, [this] {
        // The button can come up without a mouse release, as when SetChangeControlsEnabled
        // disables it during the hold; the timer still runs out then and must not click.
        if (!isDown()) return;
        // The click as a short press would give one, at once, while the
        // button is still held: the release that follows does nothing.
        setDown(false);
        click();
    });
}

void TKXGF5_HoldButton::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, because it is what sets the down state tested next.
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isDown()) hold_.start();
}

void TKXGF5_HoldButton::mouseMoveEvent(QMouseEvent* event)
{
    // The base class raises the button when the pointer leaves it and lowers it again on return,
    // so the down state is current only after this call.
    QPushButton::mouseMoveEvent(event);
    // Off the button is a hold broken; coming back does not mend it.
    if (!isDown()) hold_.stop();
}

void TKXGF5_HoldButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of another mouse button leaves a running hold alone.
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    // Let go too soon, or after the hold has clicked: no click.
    hold_.stop();
    // QPushButton clicks on a release that finds it down, so it is raised before the base class
    // sees the event. This matters after the hold's own click too, since a move over the button
    // may have lowered it again.
    if (isDown()) setDown(false);
    QPushButton::mouseReleaseEvent(event);
}

TKXGF5_SenseAWidget::TKXGF5_SenseAWidget(QWidget* parent) : QFrame(parent)
{
    group3_ = new QGroupBox("Sensitivity", this);
    sensitivityEnds_ = EndLabels(group3_);
    fixedThreshold_ = Slider(group3_, TKXGF5_SenseA::kFixedThresholdMin, TKXGF5_SenseA::kFixedThresholdMax,
                             TKXGF5_SenseA::kFixedThresholdMin);
    fixedSlider_ = std::make_unique<TKXGF5_QtSlider>(fixedThreshold_);
    ruler1_ = Ruler(group3_);

    group2_ = new QGroupBox("Activation Threshold", this);
    activationEnds_ = EndLabels(group2_);
    pressRatio_ = Slider(group2_, TKXGF5_SenseA::kPressRatioMin, TKXGF5_SenseA::kPressRatioMax,
                         TKXGF5_SenseA::kPressRatioMin);
    ratioSlider_ = std::make_unique<TKXGF5_QtSlider>(pressRatio_);
    ruler2_ = Ruler(group2_);
    graphPressThresh_ = LevelBar(group2_);

    group7_ = new QGroupBox("Applied Touch Level", this);
    appliedEnds_ = EndLabels(group7_);
    graphPressValue_ = LevelBar(group7_);
    ruler3_ = Ruler(group7_);

    changeSettings_ = new QPushButton("Change Settings", this);
    keepChanges_ = new TKXGF5_HoldButton("Keep Changes", TKXGF5_SenseA::kKeepHoldMs, this);
    discardChanges_ = new QPushButton("Discard Changes", this);
    // In a QDialog, Enter would press an auto-default button; none of these should be set off that
    // way.
    for (QPushButton* b : {changeSettings_, keepChanges_, discardChanges_}) b->setAutoDefault(false);
    changeHint_ = new QLabel(this);
    changeHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    changeHint_->setWordWrap(true);
    changeHint_->hide();
}

TKXGF5_SenseAWidget::~TKXGF5_SenseAWidget() = default;

// A step apart from the constructor, because the frame is itself constructed with a pointer to its
// view. The handlers keep the bare frame pointer, so the frame must live as long as the controls
// can still signal.
void TKXGF5_SenseAWidget::Bind(TKXGF5_SenseA* frame)
{
    changeAdapter_ = std::make_unique<platform::ButtonAdapter>(changeSettings_);
    keepAdapter_ = std::make_unique<platform::ButtonAdapter>(keepChanges_);
    discardAdapter_ = std::make_unique<platform::ButtonAdapter>(discardChanges_);
    fixedSlider_->SetOnChange([frame] { frame->FixedThresholdChange(frame); });
    ratioSlider_->SetOnChange([frame] { frame->PressRatioChange(frame); });
    changeAdapter_->SetOnChange([frame] { frame->ChangeSettingsButtonClick(frame); });
    keepAdapter_->SetOnChange([frame] { frame->KeepChangesButtonClick(frame); });
    discardAdapter_->SetOnChange([frame] { frame->DiscardChangesButtonClick(frame); });
}

// Both bars get the same end, so equal lengths mean equal levels and the touch can be compared
// with the threshold by eye.
void TKXGF5_SenseAWidget::SetBarsMax(float max)
{
    graphPressThresh_->SetMax(max);
    graphPressValue_->SetMax(max);
}

void TKXGF5_SenseAWidget::ShowLevels(float pressThresh, float pressValue)
{
    graphPressThresh_->Input(nullptr, 1, &pressThresh);
    graphPressValue_->Input(nullptr, 1, &pressValue);
}

void TKXGF5_SenseAWidget::SetChangeControlsEnabled(bool enabled)
{
    // The list type is spelled out because sliders and buttons have different pointer types, from
    // which no common one would be deduced. Change Settings is left out, as it is switched
    // separately.
    for (QWidget* w : std::initializer_list<QWidget*>{fixedThreshold_, pressRatio_, keepChanges_, discardChanges_})
        w->setEnabled(enabled);
}

void TKXGF5_SenseAWidget::SetChangeSettingsEnabled(bool enabled) { changeSettings_->setEnabled(enabled); }

void TKXGF5_SenseAWidget::SetChangeHint(const std::string& hint)
{
    const QString text = QString::fromStdString(hint);
    // A hint repeated unchanged is not set again.
    if (changeHint_->text() != text) changeHint_->setText(text);
    changeHint_->setVisible(!hint.empty());
}

// Qt passes the state on to the children, but a child disabled by itself stays disabled when the
// frame is enabled again.
void TKXGF5_SenseAWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_SenseAWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    Layout();
}

void TKXGF5_SenseAWidget::Layout()
{
    // The groups top-aligned across the frame; in each, its parts stacked
    // from the top of its contents.
    const int w = width();
    int top = 0;
    const auto stack = [](QGroupBox* group, std::initializer_list<std::pair<QWidget*, int>> parts, int margin) {
        const QRect inside = group->contentsRect();
        int y = inside.top();
        for (const auto& [part, height] : parts) {
            part->setGeometry(inside.left() + margin, y, inside.width() - 2 * margin, height);
            y += height;
        }
    };
    // Each height covers its parts plus room for the group's title and border: 20 + 32 + 25 = 77
    // of 100 here, 77 + 35 = 112 of 134 in the second, and 20 + 35 + 25 = 80 of 100 in the third.
    group3_->setGeometry(0, top, w, 100);
    top += 100;
    group2_->setGeometry(0, top, w, 134);
    top += 134;
    group7_->setGeometry(0, top, w, 100);

    // Runs after the groups have their geometry, since the parts are placed from each group's
    // contents rectangle.
    stack(group3_, {{sensitivityEnds_, kEndsHeight}, {fixedThreshold_, kSliderHeight}, {ruler1_, kRulerHeight}}, 0);
    stack(group2_, {{activationEnds_, kEndsHeight}, {pressRatio_, kSliderHeight}, {ruler2_, kRulerHeight}}, 0);
    stack(group7_, {{appliedEnds_, kEndsHeight}}, 0);
    // The bars sit between 8-pixel margins.
    const QRect inside2 = group2_->contentsRect();
    // QRect's bottom() is the last row inside the rectangle, so one more is the first free row
    // below the ruler. The ruler must already be stacked.
    graphPressThresh_->setGeometry(inside2.left() + kBarMargin, ruler2_->geometry().bottom() + 1,
                                   inside2.width() - 2 * kBarMargin, kBarHeight);
    const QRect inside7 = group7_->contentsRect();
    graphPressValue_->setGeometry(inside7.left() + kBarMargin, appliedEnds_->geometry().bottom() + 1,
                                  inside7.width() - 2 * kBarMargin, kBarHeight);
    ruler3_->setGeometry(inside7.left(), graphPressValue_->geometry().bottom() + 1, inside7.width(), kRulerHeight);

    int i = 0;
    // The order of this list has to match kButtonLefts.
    for (QPushButton* b : {changeSettings_, keepChanges_, discardChanges_})
        b->setGeometry(kButtonLefts[i++], kButtonTop, kButtonWidth, kButtonHeight);
    changeHint_->setGeometry(kBarMargin, kButtonTop + kButtonHeight + kHintGap, w - 2 * kBarMargin, kHintHeight);
}

}  // namespace tavrel
