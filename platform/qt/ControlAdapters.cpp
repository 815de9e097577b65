/*
 * Turns the differing Qt signals of the standard controls into one plain handler call. Each
 * adapter's constructor connects its signal to Run and gives the connection to Keep; Run calls the
 * stored handler through RunHandler, labelled by What. Setters only write to the widget and let
 * its signal come back the same way, so code and user share one path, except in the tab adapter,
 * which raises a flag while code changes the page.
 */
#include "platform/qt/ControlAdapters.h"

#include "platform/qt/HandlerGuard.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel::platform {

ControlAdapter::~ControlAdapter()
{
    // The lambdas capture the adapter but have the widget as their context, so a widget that
    // outlives its adapter would otherwise call into a destroyed object.
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

void ControlAdapter::Run() const
{
    const ControlHandler h = handler_;  // the handler may replace itself
    // An empty std::function throws when called, so a control without a handler is skipped.
    if (h) RunHandler(What().c_str(), h);
}

// Read just before the handler runs, so a report carries the caption of that moment: a button with
// the text Start gives: the click on the button "Start". A slider has no caption and gives its
// kind alone.
std::string ControlAdapter::What() const
{
    QString caption;
    if (const auto* button = qobject_cast<const QAbstractButton*>(control_)) caption = button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(control_)) caption = box->title();
    std::string what = kind_;
    if (!caption.isEmpty()) what += " \"" + caption.toStdString() + "\"";
    return what;
}

// ---------------------------------------------------------------- slider

SliderAdapter::SliderAdapter(QSlider* slider) : ControlAdapter("the move of a slider", slider), slider_(slider)
{
    // valueChanged comes for the user's moves and for setValue alike, after
    // clamping, and only when the value really changed.
    Keep(QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int) { Run(); }));
}

int SliderAdapter::Position() const { return slider_->value(); }
// On the widget's own thread the signal is delivered directly, so the handler has run when this
// returns.
void SliderAdapter::SetPosition(int position) { slider_->setValue(position); }
int SliderAdapter::Min() const { return slider_->minimum(); }
int SliderAdapter::Max() const { return slider_->maximum(); }
void SliderAdapter::SetRange(int min, int max) { slider_->setRange(min, max); }

// ---------------------------------------------------------------- check box

CheckBoxAdapter::CheckBoxAdapter(QCheckBox* box) : ControlAdapter("the change of the check box", box), box_(box)
{
    // toggled also comes for setChecked, where clicked would come for the user's clicks alone.
    Keep(QObject::connect(box_, &QCheckBox::toggled, box_, [this](bool) { Run(); }));
}

bool CheckBoxAdapter::Checked() const { return box_->isChecked(); }
void CheckBoxAdapter::SetChecked(bool checked) { box_->setChecked(checked); }

// ---------------------------------------------------------------- radio button

RadioButtonAdapter::RadioButtonAdapter(QRadioButton* button)
    : ControlAdapter("the choice of the radio button", button), button_(button)
{
    // Qt signals both buttons of an exclusive pair; only the one that became
    // checked is the system's change.
    Keep(QObject::connect(button_, &QRadioButton::toggled, button_, [this](bool on) {
        if (on) Run();
    }));
}

bool RadioButtonAdapter::Checked() const { return button_->isChecked(); }
void RadioButtonAdapter::SetChecked(bool checked) { button_->setChecked(checked); }

// ---------------------------------------------------------------- radio group

RadioGroupAdapter::RadioGroupAdapter(QGroupBox* box, const QStringList& items)
    : ControlAdapter("the choice in the radio group", box), box_(box), group_(new QButtonGroup(box))
{
    auto* layout = new QVBoxLayout(box_);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box_);
        // The item's position becomes the button's id, so checkedId() is the item index as it
        // stands, and -1 when nothing is checked.
        group_->addButton(b, i);
        layout->addWidget(b);
    }
    Keep(QObject::connect(group_, &QButtonGroup::idToggled, box_, [this](int, bool on) {
        // A move from item 0 to item 2 signals for both; only the signal for 2 passes.
        if (on) Run();
    }));
}

RadioGroupAdapter::~RadioGroupAdapter() = default;

int RadioGroupAdapter::ItemIndex() const { return group_->checkedId(); }
int RadioGroupAdapter::Count() const { return static_cast<int>(group_->buttons().size()); }
QRadioButton* RadioGroupAdapter::Button(int index) const
{
    // An index without an item gives null: the group finds no button, and qobject_cast passes the
    // null on.
    return qobject_cast<QRadioButton*>(group_->button(index));
}

void RadioGroupAdapter::SetItemIndex(int index)
{
    // With 3 items, 7 becomes 2 and -5 becomes -1. With no items the upper bound is -1 as well, so
    // no button is looked up.
    index = std::clamp(index, -1, Count() - 1);
    if (index >= 0) {
        group_->button(index)->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked button go.
    QAbstractButton* checked = group_->checkedButton();
    if (checked == nullptr) return;
    // Exclusiveness is lifted for this one uncheck and then restored, so that the next choice
    // again unchecks the others. The signal it causes carries false, which the constructor's
    // lambda drops.
    group_->setExclusive(false);
    checked->setChecked(false);
    group_->setExclusive(true);
}

// ---------------------------------------------------------------- button

ButtonAdapter::ButtonAdapter(QPushButton* button) : ControlAdapter("the click on the button", button), button_(button)
{
    Keep(QObject::connect(button_, &QPushButton::clicked, button_, [this](bool) { Run(); }));
}

// ---------------------------------------------------------------- tab page

TabAdapter::TabAdapter(QTabWidget* tabs) : ControlAdapter("the change of page", tabs), tabs_(tabs)
{
    // Qt also signals when the first page is added and when code sets the
    // page; neither is a change by the user.
    Keep(QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int) {
        if (!fromCode_) Run();
    }));
}

int TabAdapter::AddPage(QWidget* page, const QString& caption)
{
    // The signal comes inside addTab, so the flag has to be up before the call and may drop right
    // after it.
    fromCode_ = true;
    const int index = tabs_->addTab(page, caption);
    fromCode_ = false;
    return index;
}

int TabAdapter::ActivePage() const { return tabs_->currentIndex(); }

void TabAdapter::SetActivePage(int index)
{
    fromCode_ = true;
    tabs_->setCurrentIndex(index);
    fromCode_ = false;
}

}  // namespace tavrel::platform
