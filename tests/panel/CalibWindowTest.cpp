// The calibration tab and screen as Qt widgets, offscreen: the start panel
// shows the screen over the whole screen, the gauges follow the counts, and
// ESC or the cancel box hide it and report the cancel.

#include "panel/controls/KX5_TargetGauge.h"
#include "panel/frames/calib/KXG5_CalibScreenForm.h"
#include "panel/frames/calib/KXG5_CalibWidget.h"
#include "panel/frames/common/KXG5_PressPanel.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "shared/ShareManBase.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// This process plays the driver, the group's master, unless a test plays a
// group without one; the window joins the group at its first tick.
class CalibWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        TShareManBase::GetShareManBase()->SetMaster(Driver());
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_},
                                                      "/opt/tv/Tavrel_Control");
        window_->SlowTimer().stop();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->PageMain()->setCurrentIndex(tab_Calib);
        screen_ = window_->CalibScreen();
        window_->Tick();
        ASSERT_TRUE(window_->Logic().SharingStarted());
        // The start panel follows the driver's presence at the polls.
        const QWidget* start = window_->CalibWidget()->StartCalibrationPanel();
        if (Driver()) {
            ASSERT_TRUE(test::RunEventsUntil([&] { return start->isEnabled(); }, 5s));
        }
    }
    void TearDown() override
    {
        window_.reset();
        TShareManBase::GetShareManBase()->SetMaster(false);
    }
    virtual bool Driver() const { return true; }

    void ClickStart()
    {
        TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
        QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
        // The start hands the screen the frame's cancel; watch it instead.
        window_->Logic().KXGF5_CalibScreen.OnCancel = [this](TObject*) {
            ++cancels_;
            hiddenAtCancel_ = !screen_->isVisible();
        };
    }

    platform::QtExecutor executor_{&test::App()};
    test::RecordingLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
    TKXGF5_CalibScreenForm* screen_ = nullptr;
    int cancels_ = 0;
    bool hiddenAtCancel_ = false;
};

TEST_F(CalibWindow, TheStartPanelIsCentredInItsGroup)
{
    TKXGF5_CalibWidget* w = window_->CalibWidget();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->StartCalibrationGroupBox()->height(), 321);
    const QRect client = w->StartCalibrationGroupBox()->contentsRect();
    const QRect panel = w->StartCalibrationPanel()->geometry();
    EXPECT_EQ(panel.size(), QSize(265, 177));
    EXPECT_LE(std::abs(panel.center().x() - client.center().x()), 1);
    EXPECT_LE(std::abs(panel.center().y() - client.center().y()), 1);
}

TEST_F(CalibWindow, StartCoversTheScreenWithOnlyTheCancelBoxShowing)
{
    ClickStart();
    ASSERT_TRUE(screen_->isVisible());
    EXPECT_EQ(screen_->geometry(), QGuiApplication::primaryScreen()->geometry());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(screen_->Gauge(i)->isVisible()) << i;
    EXPECT_TRUE(screen_->Gauge(kCalibCancelGauge)->isVisible());
    // The cancel box in the middle, a fifth of the width wide.
    const QRect box = screen_->Gauge(kCalibCancelGauge)->geometry();
    EXPECT_EQ(box.width(), screen_->width() / 5);
    EXPECT_LE(std::abs(box.center().x() - screen_->width() / 2), 1);
    EXPECT_LE(std::abs(box.center().y() - screen_->height() / 2), 1);

    TKXGF5_CalibScreen& logic = window_->Logic().KXGF5_CalibScreen;
    logic.SetTargetPosition(0, 50);
    EXPECT_TRUE(screen_->Gauge(0)->isVisible());
    EXPECT_EQ(screen_->Gauge(0)->Position(), 50);
    logic.SetTargetPosition(0, 101);
    EXPECT_FALSE(screen_->Gauge(0)->isVisible());
}

TEST_F(CalibWindow, OnlyAWholeClickOnTheEnabledFrameStarts)
{
    TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    const QPoint inside = start->rect().center();
    const QPoint outside = start->rect().bottomRight() + QPoint(10, 10);

    // Pressed on the panel and released off it: the user thought better.
    QTest::mousePress(start, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(start, Qt::LeftButton, {}, outside);
    EXPECT_FALSE(screen_->isVisible());
    QTest::mouseClick(start, Qt::RightButton, {}, inside);
    EXPECT_FALSE(screen_->isVisible());

    // Another tab active: the frame is disabled and takes no click.
    window_->PageMain()->setCurrentIndex(tab_Help);
    ASSERT_FALSE(window_->CalibWidget()->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(screen_->isVisible());

    window_->PageMain()->setCurrentIndex(tab_Calib);
    QTest::mouseClick(start, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(screen_->isVisible());
}

TEST_F(CalibWindow, EscapeAndTheCancelBoxHideTheScreenThenReportTheCancel)
{
    ClickStart();
    ASSERT_TRUE(screen_->isVisible());
    QTest::keyClick(screen_, Qt::Key_A);
    EXPECT_TRUE(screen_->isVisible());
    QTest::keyClick(screen_, Qt::Key_Escape);
    EXPECT_FALSE(screen_->isVisible());
    EXPECT_EQ(cancels_, 1);
    EXPECT_TRUE(hiddenAtCancel_);

    ClickStart();
    ASSERT_TRUE(screen_->isVisible());
    TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_FALSE(screen_->isVisible());
    EXPECT_EQ(cancels_, 2);
    EXPECT_TRUE(hiddenAtCancel_);
}

class CalibWindowWithoutDriver : public CalibWindow {
protected:
    bool Driver() const override { return false; }
};

TEST_F(CalibWindowWithoutDriver, AScreenLeftUpGoesAndTheGreyedStartPanelBringsUpNone)
{
    // The screen as a driver that was killed during its run left it.
    window_->Logic().KXGF5_CalibScreen.Show();
    ASSERT_TRUE(screen_->isVisible());
    EXPECT_TRUE(test::RunEventsUntil([&] { return !screen_->isVisible(); }, 5s));

    TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    ASSERT_TRUE(window_->CalibWidget()->isEnabled()) << "its tab is the active one";
    EXPECT_FALSE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    EXPECT_FALSE(screen_->isVisible());
    // Nor a click that reached the frame before a poll greyed the panel.
    window_->Logic().KXGF5_Calib.StartCalibrationPanelClick(nullptr);
    EXPECT_FALSE(screen_->isVisible());
}

// What a widget receives when the second press of a double click lands on
// it: Qt sends a double-click event in place of the press, wherever the first
// click went, then the release.
void SecondHalfOfADoubleClick(QWidget* w, QPoint at)
{
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(CalibWindow, TheEndOfADoubleClickOnTheCancelBoxDoesNotStartAgain)
{
    ClickStart();
    TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    ASSERT_FALSE(screen_->isVisible());
    ASSERT_EQ(cancels_, 1);

    // The screen went at the first click; the second lands on the start panel below.
    TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    SecondHalfOfADoubleClick(start, start->rect().center());
    EXPECT_FALSE(screen_->isVisible()) << "a cancel stays a cancel";
    EXPECT_EQ(cancels_, 1);
}

// A whole double click as a widget receives it: press, release, then the
// double-click event in place of the second press, and its release.
void DoubleClick(QWidget* w, QPoint at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

TEST_F(CalibWindow, ADoubleClickOnTheStartPanelOrTheCancelBoxActsOnce)
{
    TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    int starts = 0;
    start->OnClick = [&] { ++starts; };
    DoubleClick(start, start->rect().center());
    EXPECT_EQ(starts, 1);

    ClickStart();
    TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    int boxClicks = 0;
    box->SetOnClick([&] { ++boxClicks; });
    DoubleClick(box, box->rect().center());
    EXPECT_EQ(boxClicks, 1);
}

// A mouse event as the server stamps it: time in ms.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, uint64_t time)
{
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    e.setTimestamp(time);
    QApplication::sendEvent(w, &e);
}

// Counts the presses that reach a widget, and answers any prompt that a
// click there opens, writing it down.
class PressWatch : public QObject {
public:
    explicit PressWatch(QWidget* w)
    {
        w->installEventFilter(this);
        QObject::connect(&answer_, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++prompts;
                d->reject();
            }
        });
        answer_.start(10);
    }
    int presses = 0;
    int prompts = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) ++presses;
        return false;
    }

private:
    QTimer answer_;
};

// A double click on the cancel box whose second half lands on the exit
// button, which lay beneath once the screen went: the button sees no press
// and no prompt opens. A press after the double-click interval is a click
// of its own and reaches the button.
TEST_F(CalibWindow, TheSecondClickOfADoubleClickOnTheCancelBoxReachesNothingBeneath)
{
    ClickStart();
    TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    QPushButton* exit = window_->SaveAndExitButton();
    PressWatch watch(exit);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const uint64_t t = 1000000;

    SendMouse(box, QEvent::MouseButtonPress, box->rect().center(), t);
    SendMouse(box, QEvent::MouseButtonRelease, box->rect().center(), t + 40);
    ASSERT_FALSE(screen_->isVisible());
    ASSERT_EQ(cancels_, 1);
    SendMouse(exit, QEvent::MouseButtonPress, exit->rect().center(), t + 120);
    SendMouse(exit, QEvent::MouseButtonDblClick, exit->rect().center(), t + 120);
    SendMouse(exit, QEvent::MouseButtonRelease, exit->rect().center(), t + 160);
    test::RunEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(watch.presses, 0);
    EXPECT_EQ(watch.prompts, 0) << "the exit prompt came up";
    EXPECT_EQ(cancels_, 1);

    const uint64_t later = t + 40 + static_cast<uint64_t>(interval) + 1;
    SendMouse(exit, QEvent::MouseButtonPress, exit->rect().center(), later);
    SendMouse(exit, QEvent::MouseButtonRelease, exit->rect().center(), later + 40);
    EXPECT_TRUE(test::RunEventsUntil([&] { return watch.prompts > 0; }, 5s)) << "a click of its own acts";
    EXPECT_EQ(watch.presses, 1);
}

TEST_F(CalibWindow, AThrowingHandlerIsReportedAndThePanelGoesOn)
{
    // Each way in from Qt: the escape key and the cancel box (into the
    // screen's cancel), and the start panel's click.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "escape" : "cancel box");
        ClickStart();
        ASSERT_TRUE(screen_->isVisible());
        window_->Logic().KXGF5_CalibScreen.OnCancel = [](TObject*) { throw std::runtime_error("no cancel today"); };
        testing::internal::CaptureStderr();
        if (way == 0) {
            QTest::keyClick(screen_, Qt::Key_Escape);
        } else {
            TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        const std::string expected = way == 0 ? "panel: the escape key failed: no cancel today"
                                              : "panel: the click on the target \"To Cancel:\" failed: no cancel today";
        EXPECT_NE(messages.find(expected), std::string::npos) << messages;
        EXPECT_FALSE(screen_->isVisible());
    }

    TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    start->OnClick = [] { throw std::logic_error("no start today"); };
    testing::internal::CaptureStderr();
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("panel: the click on \"Press To Start Calibration\" failed: no start today"),
              std::string::npos)
        << messages;

    // The panel goes on: a change of tab still reaches the frames.
    QTabBar* bar = window_->PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Help).center());
    EXPECT_FALSE(window_->CalibWidget()->isEnabled());
}

}  // namespace
}  // namespace tavrel
