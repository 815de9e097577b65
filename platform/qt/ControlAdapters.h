#pragma once

// The one way frames reach their standard controls. The system expects a
// control set from code to run its change handler exactly as a user's change
// would; Qt signals differ from that in several ways, which these adapters
// even out. A frame hands each adapter a plain handler and never connects to
// a Qt signal itself.
//
//   slider       the handler runs on every change of the position, by the
//                user or from code, clamped into the range, enabled or not
//   check box    the handler runs when the checked state changes
//   radio button the handler runs for the button that becomes checked only,
//                never for the one that Qt unchecks beside it
//   radio group  the handler runs when the item index changes to an item
//   button       the handler runs on a click
//   tab page     the handler runs when the user changes the page; from code
//                it runs nothing, and adding pages runs nothing either
//
// Every handler runs through RunHandler: an exception that leaves it is
// reported, naming the control, and the panel goes on.

#include <QMetaObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QWidget;

namespace tavrel::platform {

using ControlHandler = std::function<void()>;

// Ends its Qt connection with itself, so a handler never runs on an adapter
// that is gone.
class ControlAdapter {
public:
    ControlAdapter(const ControlAdapter&) = delete;
    ControlAdapter& operator=(const ControlAdapter&) = delete;
    virtual ~ControlAdapter();

    void SetOnChange(ControlHandler handler) { handler_ = std::move(handler); }

protected:
    // kind names the control's event in a report, as "the click on the
    // button"; the control's caption follows when it has one.
    ControlAdapter(const char* kind, QWidget* control) : kind_(kind), control_(control) {}
    void Run() const;
    void Keep(QMetaObject::Connection c) { connections_.push_back(c); }

private:
    std::string What() const;

    const char* kind_;
    QWidget* control_;
    ControlHandler handler_;
    std::vector<QMetaObject::Connection> connections_;
};

class SliderAdapter final : public ControlAdapter {
public:
    explicit SliderAdapter(QSlider* slider);
    int Position() const;
    void SetPosition(int position);
    int Min() const;
    int Max() const;
    // A position outside the new range moves to its nearer end, with the handler.
    void SetRange(int min, int max);
    QSlider* Widget() const { return slider_; }

private:
    QSlider* slider_;
};

class CheckBoxAdapter final : public ControlAdapter {
public:
    explicit CheckBoxAdapter(QCheckBox* box);
    bool Checked() const;
    void SetChecked(bool checked);
    QCheckBox* Widget() const { return box_; }

private:
    QCheckBox* box_;
};

class RadioButtonAdapter final : public ControlAdapter {
public:
    explicit RadioButtonAdapter(QRadioButton* button);
    bool Checked() const;
    void SetChecked(bool checked);
    QRadioButton* Widget() const { return button_; }

private:
    QRadioButton* button_;
};

// A group box holding one radio button per item, stacked.
class RadioGroupAdapter final : public ControlAdapter {
public:
    RadioGroupAdapter(QGroupBox* box, const QStringList& items);
    ~RadioGroupAdapter() override;
    int ItemIndex() const;  // -1 when no item is checked
    // Clamped to -1..count-1; -1 unchecks every item and runs nothing.
    void SetItemIndex(int index);
    int Count() const;
    QRadioButton* Button(int index) const;

private:
    QGroupBox* box_;
    QButtonGroup* group_;
};

class ButtonAdapter final : public ControlAdapter {
public:
    explicit ButtonAdapter(QPushButton* button);
    QPushButton* Widget() const { return button_; }

private:
    QPushButton* button_;
};

class TabAdapter final : public ControlAdapter {
public:
    explicit TabAdapter(QTabWidget* tabs);
    int AddPage(QWidget* page, const QString& caption);
    int ActivePage() const;
    void SetActivePage(int index);
    QTabWidget* Widget() const { return tabs_; }

private:
    QTabWidget* tabs_;
    bool fromCode_ = false;
};

}  // namespace tavrel::platform
