// The control adapters: a control set from code runs its change handler as a
// user's change would, once per real change, whatever Qt signals around it.

#include "platform/qt/ControlAdapters.h"

#include "tests/panel/QtTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrel::platform {
namespace {

// Controls created in the tests are children of parent_, which deletes them. The adapters are
// locals of the test body and so are gone before parent_ is.
class Adapters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: Qt allows no widget before the application object exists.
        tavrel::test::App();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(400, 300);
    }
    std::unique_ptr<QWidget> parent_;
    int runs_ = 0;
};

TEST_F(Adapters, SliderRunsOnEveryChangeClampedAndWhileDisabled)
{
    auto* s = new QSlider(Qt::Horizontal, parent_.get());
    s->setRange(0, 100);
    SliderAdapter a(s);
    a.SetOnChange([&] { ++runs_; });

    a.SetPosition(10);
    EXPECT_EQ(runs_, 1);
    a.SetPosition(10);
    EXPECT_EQ(runs_, 1) << "no change, no handler";
    a.SetPosition(250);
    EXPECT_EQ(a.Position(), 100) << "clamped";
    EXPECT_EQ(runs_, 2);
    a.SetPosition(300);
    EXPECT_EQ(runs_, 2) << "clamped to where it already is";
    s->setEnabled(false);
    a.SetPosition(5);
    EXPECT_EQ(runs_, 3) << "a disabled slider still runs its handler";
    // The slider stands at 5, below the new minimum, so Qt moves it to 20 and signals the change.
    a.SetRange(20, 50);
    EXPECT_EQ(a.Position(), 20);
    EXPECT_EQ(runs_, 4) << "a new range that moves the position runs it";
    // A disabled widget takes no key presses, so the user's move needs it enabled again. One arrow
    // key adds a single step, 20 to 21.
    s->setEnabled(true);
    parent_->show();
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_EQ(a.Position(), 21);
    EXPECT_EQ(runs_, 5) << "the user's move";
}

TEST_F(Adapters, CheckBoxRunsWhenItsStateChanges)
{
    auto* b = new QCheckBox("x", parent_.get());
    CheckBoxAdapter a(b);
    a.SetOnChange([&] { ++runs_; });
    a.SetChecked(false);
    EXPECT_EQ(runs_, 0);
    a.SetChecked(true);
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(a.Checked());
    parent_->show();
    // Clicks near the left edge at mid-height, where the indicator is, since a click on the empty
    // part of a wide check box does not toggle it.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
    EXPECT_FALSE(a.Checked());
    EXPECT_EQ(runs_, 2) << "the user's click";
}

TEST_F(Adapters, RadioButtonRunsOnlyForTheButtonThatBecomesChecked)
{
    auto* r1 = new QRadioButton("one", parent_.get());
    auto* r2 = new QRadioButton("two", parent_.get());
    // Both buttons start at the parent's origin; moved apart, each can be clicked. Sharing a
    // parent is what makes Qt treat them as exclusive.
    r2->move(0, 40);
    RadioButtonAdapter a1(r1), a2(r2);
    int runs1 = 0, runs2 = 0;
    a1.SetOnChange([&] { ++runs1; });
    a2.SetOnChange([&] { ++runs2; });

    a1.SetChecked(true);
    EXPECT_EQ(runs1, 1);
    EXPECT_EQ(runs2, 0);
    a2.SetChecked(true);
    EXPECT_FALSE(a1.Checked()) << "Qt unchecks the other button and signals it";
    EXPECT_EQ(runs1, 1) << "but its handler does not run";
    EXPECT_EQ(runs2, 1);
    parent_->show();
    QTest::mouseClick(r1, Qt::LeftButton, {}, QPoint(5, r1->height() / 2));
    EXPECT_EQ(runs1, 2);
    EXPECT_EQ(runs2, 1);
}

TEST_F(Adapters, RadioGroupRunsWhenItsIndexChangesToAnItem)
{
    auto* box = new QGroupBox("Glass", parent_.get());
    RadioGroupAdapter a(box, {"thin", "medium", "thick"});
    a.SetOnChange([&] { ++runs_; });
    EXPECT_EQ(a.ItemIndex(), -1);
    a.SetItemIndex(1);
    EXPECT_EQ(runs_, 1) << "once, though Qt signals no unchecked button here";
    a.SetItemIndex(2);
    EXPECT_EQ(runs_, 2) << "once, though Qt signals two buttons";
    a.SetItemIndex(2);
    EXPECT_EQ(runs_, 2);
    a.SetItemIndex(7);
    EXPECT_EQ(a.ItemIndex(), 2) << "clamped to the last item";
    // Clears the choice without a run, so the SetItemIndex(0) that follows counts as a change from
    // none.
    a.SetItemIndex(-1);
    EXPECT_EQ(a.ItemIndex(), -1);
    EXPECT_EQ(runs_, 2) << "no item chosen, nothing to run";
    a.SetItemIndex(0);
    EXPECT_EQ(runs_, 3);
    box->resize(200, 120);
    parent_->show();
    QTest::mouseClick(a.Button(1), Qt::LeftButton, {}, QPoint(5, a.Button(1)->height() / 2));
    EXPECT_EQ(a.ItemIndex(), 1);
    EXPECT_EQ(runs_, 4);
}

// Unlike the slider, check box and radio adapters, this one stays silent when code changes the
// page. The separate counter on Qt's own signal shows that the silence is the adapter's doing, as
// Qt does signal when the first page becomes current.
TEST_F(Adapters, TabRunsOnlyForTheUsersChangeOfPage)
{
    auto* tabs = new QTabWidget(parent_.get());
    tabs->resize(400, 300);
    int qtSignals = 0;
    QObject::connect(tabs, &QTabWidget::currentChanged, [&](int) { ++qtSignals; });
    TabAdapter a(tabs);
    a.SetOnChange([&] { ++runs_; });
    a.AddPage(new QWidget, "One");
    a.AddPage(new QWidget, "Two");
    a.AddPage(new QWidget, "Three");
    EXPECT_EQ(qtSignals, 1) << "Qt signals the first page added";
    EXPECT_EQ(runs_, 0);
    a.SetActivePage(2);
    EXPECT_EQ(a.ActivePage(), 2);
    EXPECT_EQ(runs_, 0) << "a page set from code runs nothing; its caller runs what it needs";
    parent_->show();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    EXPECT_EQ(a.ActivePage(), 1);
    EXPECT_EQ(runs_, 1);
}

TEST_F(Adapters, ButtonRunsOnClickAndAGoneAdapterRunsNothing)
{
    auto* b = new QPushButton("Go", parent_.get());
    parent_->show();
    {
        // The inner scope destroys the adapter while the button lives on under parent_. The
        // adapter's connection must go with it, or the second click would call into a destroyed
        // object.
        ButtonAdapter a(b);
        a.SetOnChange([&] { ++runs_; });
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(runs_, 1);
    }
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(runs_, 1);
}

TEST_F(Adapters, AThrowingHandlerIsReportedNamingTheControlAndThePanelGoesOn)
{
    // Each control with a handler that throws, and a user's action that runs
    // it; the action is done twice, and each time it must reach the handler
    // and come back with the failure reported.
    struct Case {
        std::string report;  // what standard error must hold
        // Builds the control under the parent, stores the user's action in act and returns the
        // adapter. The actions keep plain pointers, so parent and adapter must outlive the calls.
        std::function<std::unique_ptr<ControlAdapter>(QWidget*, std::function<void()>&)> make;
    };
    const Case cases[] = {
        {"panel: the click on the button \"Go\" failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* b = new QPushButton("Go", parent);
             act = [b] { QTest::mouseClick(b, Qt::LeftButton); };
             return std::make_unique<ButtonAdapter>(b);
         }},
        {"panel: the change of the check box \"Sharp\" failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* b = new QCheckBox("Sharp", parent);
             act = [b] { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2)); };
             return std::make_unique<CheckBoxAdapter>(b);
         }},
        {"panel: the choice of the radio button \"one\" failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* r1 = new QRadioButton("one", parent);
             auto* r2 = new QRadioButton("two", parent);
             r2->move(0, 40);
             // Choosing the second button at the end unchecks the first, so the next click on the
             // first is a change again. r2 has no adapter, so each action gives one run.
             act = [r1, r2] {
                 QTest::mouseClick(r1, Qt::LeftButton, {}, QPoint(5, r1->height() / 2));
                 r2->setChecked(true);
             };
             return std::make_unique<RadioButtonAdapter>(r1);
         }},
        {"panel: the choice in the radio group \"Glass\" failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* box = new QGroupBox("Glass", parent);
             box->resize(200, 120);
             // QStringList is spelled out because make_unique cannot deduce a type from a bare
             // braced list.
             auto a = std::make_unique<RadioGroupAdapter>(box, QStringList{"thin", "thick"});
             // Stays valid after the return: ownership moves to the caller, but the adapter itself
             // keeps its address.
             RadioGroupAdapter* group = a.get();
             act = [group] {
                 // Picks a button that is not chosen: from -1 the first action takes button 0, and
                 // the second then takes 1. Clicking the same one twice would run the handler only
                 // once.
                 QRadioButton* next = group->Button(group->ItemIndex() == 0 ? 1 : 0);
                 QTest::mouseClick(next, Qt::LeftButton, {}, QPoint(5, next->height() / 2));
             };
             return a;
         }},
        {"panel: the move of a slider failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* s = new QSlider(Qt::Horizontal, parent);
             s->setRange(0, 100);
             // Each press moves by one step, 0 to 1 to 2, so both actions are changes.
             act = [s] { QTest::keyClick(s, Qt::Key_Right); };
             return std::make_unique<SliderAdapter>(s);
         }},
        {"panel: the change of page failed: boom",
         [](QWidget* parent, std::function<void()>& act) {
             auto* tabs = new QTabWidget(parent);
             tabs->resize(300, 200);
             auto a = std::make_unique<TabAdapter>(tabs);
             a->AddPage(new QWidget, "One");
             a->AddPage(new QWidget, "Two");
             act = [tabs] {
                 // Goes to the other page each time, 0 to 1 and back, because a click on the
                 // current tab changes nothing.
                 const int next = tabs->currentIndex() == 0 ? 1 : 0;
                 QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(next).center());
             };
             return a;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        auto parent = std::make_unique<QWidget>();
        parent->resize(400, 300);
        std::function<void()> act;
        // Declared after parent, so it is destroyed before the control it works on.
        std::unique_ptr<ControlAdapter> adapter = c.make(parent.get(), act);
        int runs = 0;
        // The adapter has to catch what this throws, as Qt does not support exceptions passing
        // through its event handling.
        adapter->SetOnChange([&] {
            // Counted before the throw, so runs tells how often the handler was entered.
            ++runs;
            throw std::runtime_error("boom");
        });
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));

        // Capture starts after the window is up, so it holds what is printed during the two
        // actions.
        testing::internal::CaptureStderr();
        act();
        act();
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(runs, 2) << "the second action reaches the handler as the first did";
        EXPECT_NE(messages.find(c.report), std::string::npos) << messages;
    }
}

}  // namespace
}  // namespace tavrel::platform
