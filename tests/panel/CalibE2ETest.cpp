// Calibration from the panel, end to end on a private X server: the panel in
// this process starts the real driver, which finds the simulated serial
// sensor; the start panel shows the full-screen targets, the simulator
// touches them in turn, and the driver's new mapping puts a later touch on
// its target. ESC and the centre target cancel and give the old mapping back
// bit for bit, also when the keyboard went to the main window and the user
// came back to the tab in the middle of a run; a double click on the cancel
// box stays a cancel, and its second click reaches nothing beneath.

#include "driver/processing/KX5_Calibrate.h"
#include "panel/controls/KX5_TargetGauge.h"
#include "panel/frames/calib/KXG5_CalibScreenForm.h"
#include "panel/frames/calib/KXG5_CalibWidget.h"
#include "panel/frames/common/KXG5_PressPanel.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/IniFile.h"
#include "shared/ShareVarPoly.h"
#include "tests/host/XProbe.h"
#include "tests/panel/PanelWithSensor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QStyleHints>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // the sensor at rest once found, sanitizers included
constexpr auto kRunTimeout = 40s;    // the three targets touched in turn
constexpr auto kTouchTimeout = 8s;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using test::SimTouch;

// The peer's variables, by position.
enum PeerVar : size_t { pv_Port, pv_Baud, pv_Valid, pv_Rate, pv_Press, pv_State, pv_Busy, pv_RefFirst };
const char* const kRefs[] = {"Ref_TL_A", "Ref_TL_B", "Ref_TR_A", "Ref_TR_B", "Ref_BL_A", "Ref_BL_B"};

// Counts the input events of one type that reach the panel's windows, so
// that a test knows when the panel has taken what the X server delivered.
class WindowInput final : public QObject {
public:
    explicit WindowInput(QEvent::Type type) : type_(type) { QCoreApplication::instance()->installEventFilter(this); }
    ~WindowInput() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_ && watched->isWindowType()) ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

// However long a loaded machine takes between two clicks, they are one
// double click while this lives.
class OneDoubleClick {
public:
    OneDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(600000); }
    ~OneDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval_); }
    OneDoubleClick(const OneDoubleClick&) = delete;
    OneDoubleClick& operator=(const OneDoubleClick&) = delete;

private:
    int interval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();
};

class CalibE2E : public test::PanelWithSensor {
protected:
    explicit CalibE2E(int width = kWidth, int height = kHeight) : PanelWithSensor(width, height) {}

    void SetUp() override
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        probe_ = std::make_unique<test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());
        platform::IniFile ini(folder_ / "Tavrel.INI");
        ini.WriteBool("Output", "EnabledBoo1", true);  // a user who has switched the touch output on
        ini.UpdateFile();

        // The panel's triggers, seen through variables of this process made
        // before its sharing starts.
        startProbe_ = probes_.AddItem("Calib", "Start", "Bool", 1, nullptr, nullptr, false);
        cancelProbe_ = probes_.AddItem("Calib", "Cancel", "Bool", 1, nullptr, nullptr, false);

        OpenPanel();
        if (HasFatalFailure()) return;
        screen_ = window_->CalibScreen();

        std::vector<std::string> vars = {"Comm/Port:Int", "Comm/Baud:Int", "Comm/Valid:Bool", "Comm/Rate:Int",
                                         "Sense/PressValue:Float", "Calib/State:Int", "Calib/Busy:Bool"};
        for (const char* r : kRefs) vars.push_back(std::string("Calibrate/") + r + ":Float");
        peer_ = std::make_unique<test::PeerProcess>(vars);
        ASSERT_TRUE(peer_->Ready());
        WaitAtRest();
    }
    void TearDown() override
    {
        peer_.reset();
        PanelWithSensor::TearDown();
    }

    // The driver has found the sensor and seen it at rest for a few seconds,
    // so that its baselines do not take a touch for the resting level.
    void WaitAtRest()
    {
        // The search, for as long as it moves on: a loaded machine stretches it.
        test::SearchWatch search(3, 4);
        RunUntil(
            [&] {
                return search.Over(peer_->Read(pv_Port), peer_->Read(pv_Baud),
                                   peer_->Read(pv_Valid) == 1 && peer_->Read(pv_Rate) > 0);
            },
            test::SearchWatch::kLongestSearch);
        ASSERT_TRUE(search.Found()) << "port " << peer_->Read(pv_Port) << " baud " << peer_->Read(pv_Baud);
        test::SensorAtRest atRest;
        ASSERT_TRUE(RunUntil([&] { return atRest(peer_->ReadNumber(pv_Press)); }, kFoundTimeout));
    }
    std::vector<double> Mapping()
    {
        std::vector<double> refs;
        for (size_t i = 0; i < std::size(kRefs); ++i) refs.push_back(peer_->ReadNumber(pv_RefFirst + i));
        return refs;
    }
    void StartFromTheTab(const char* photo = nullptr)
    {
        ShowTab(tab_Calib);
        TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
        ASSERT_TRUE(start->isVisible());
        if (photo != nullptr) Photograph(photo);
        QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
        ASSERT_TRUE(screen_->isVisible());
        ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_TopLeft && Shows(0); }, kTouchTimeout))
            << "the driver collects the top-left target: state " << peer_->Read(pv_State);
    }
    // Exactly this target (and the cancel box) shows.
    bool Shows(int target) const
    {
        for (int i = 0; i < 3; ++i)
            if (screen_->Gauge(i)->isVisible() != (i == target)) return false;
        return screen_->Gauge(kCalibCancelGauge)->isVisible();
    }
    // How many times the panel has written a trigger: the change counter of
    // its shared block, which every write raises.
    static uint8_t Writes(TShareVarBase* trigger)
    {
        trigger->ValueBool();
        return trigger->Count();
    }
    void Photograph(const std::string& name)
    {
        QCoreApplication::processEvents();
        EXPECT_FALSE(test::SaveScreen(window_->screen(), name).empty()) << name;
    }

    std::unique_ptr<test::XProbe> probe_;
    TKXGF5_CalibScreenForm* screen_ = nullptr;
    std::unique_ptr<test::PeerProcess> peer_;
    TShareVarPoly probes_;
    TShareVarBase* startProbe_ = nullptr;
    TShareVarBase* cancelProbe_ = nullptr;
};

TEST_F(CalibE2E, ThreeTargetsTouchedInTurnGiveTheNewMapping)
{
    const std::vector<double> before = Mapping();
    StartFromTheTab("panel_calibration_tab");
    EXPECT_EQ(screen_->geometry(), QRect(0, 0, kWidth, kHeight)) << "the screen is covered";
    Photograph("calibration_top_left");

    // Top-left, top-right and bottom-left corners of the sensor, each held
    // until its target is complete, with a lift between them.
    ASSERT_TRUE(Play({SimTouch(2, 2, 0, 3000), SimTouch(13, 2, 4000, 7000), SimTouch(2, 13, 8000, 11000)}));
    bool sawTopRight = false, sawBottomLeft = false;
    const bool done = RunUntil(
        [&] {
            if (!sawTopRight && Shows(1) && screen_->Gauge(1)->Position() > 20) {
                sawTopRight = true;
                Photograph("calibration_top_right");
            }
            if (!sawBottomLeft && Shows(2) && screen_->Gauge(2)->Position() > 20) {
                sawBottomLeft = true;
                Photograph("calibration_bottom_left");
            }
            return !screen_->isVisible() && peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0;
        },
        kRunTimeout);
    ASSERT_TRUE(done) << "state " << peer_->Read(pv_State) << ", screen shown " << screen_->isVisible();
    EXPECT_TRUE(sawTopRight);
    EXPECT_TRUE(sawBottomLeft);
    const std::vector<double> after = Mapping();
    EXPECT_NE(after, before);

    // Saved on request, and a later touch on the bottom-left corner lands on
    // the bottom-left target (the window of the panel is above it).
    window_->Logic().KXGF5_Status.RequestSave();
    ASSERT_TRUE(RunUntil(
        [&] {
            platform::IniFile ini(folder_ / "Tavrel.INI");
            return std::fabs(ini.ReadFloat("Calibrate", "Ref_BL_AFlo1", -1) - after[4]) < 1e-6;
        },
        kTouchTimeout));
    ASSERT_TRUE(Play({SimTouch(2, 13, 0, 3000)}));
    const double x = 0.1 * kWidth, y = 0.9 * kHeight;
    EXPECT_TRUE(RunUntil(
        [&] {
            const auto p = probe_->QueryPointer();
            return std::fabs(p.x - x) <= 6 && std::fabs(p.y - y) <= 6;
        },
        kTouchTimeout))
        << "pointer at " << probe_->QueryPointer().x << "," << probe_->QueryPointer().y;
}

TEST_F(CalibE2E, EscapeAndTheCentreTargetCancelAndRestoreTheMapping)
{
    const std::vector<double> before = Mapping();

    // ESC while the first target is collected: the screen goes at once.
    StartFromTheTab();
    ASSERT_TRUE(Play({SimTouch(2, 2, 0, 800)}));
    RunUntil([&] { return screen_->Gauge(0)->Position() > 5; }, kTouchTimeout);
    QTest::keyClick(screen_, Qt::Key_Escape);
    EXPECT_FALSE(screen_->isVisible());
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);

    // Holding the middle of the sensor fills the cancel box.
    RunUntil([&] { return false; }, 1500ms);  // lifted, so the next start sees no press
    StartFromTheTab();
    Photograph("calibration_cancel_box");
    ASSERT_TRUE(Play({SimTouch(7, 7, 0, 4000)}));
    EXPECT_TRUE(RunUntil([&] { return !screen_->isVisible(); }, kRunTimeout)) << "the driver cancelled";
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);
}

TEST_F(CalibE2E, LeavingTheTabMidRunAndComingBackShowsTheCollectedTargetAndEscapeCancels)
{
    const std::vector<double> before = Mapping();
    StartFromTheTab();

    // Another tab, and the keyboard with the main window, as a window
    // manager's focus change leaves it.
    ShowTab(tab_Help);
    probe_->FocusWindow(window_->winId());
    ASSERT_TRUE(RunUntil([&] { return QGuiApplication::focusWindow() == window_->windowHandle(); }, kTouchTimeout));

    // The top-left target held until the driver has it and collects the next.
    ASSERT_TRUE(Play({SimTouch(2, 2, 0, 3000)}));
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_TopRight; }, kRunTimeout))
        << "state " << peer_->Read(pv_State);
    EXPECT_TRUE(RunUntil([&] { return Shows(1); }, kTouchTimeout)) << "the screen follows the driver on any tab";

    ShowTab(tab_Calib);
    EXPECT_TRUE(Shows(1));
    Photograph("calibration_back_on_the_tab");

    // ESC from the X server goes to the window with the keyboard, the main
    // one; it cancels at once (the driver's own time-out writes no cancel).
    ASSERT_EQ(QGuiApplication::focusWindow(), window_->windowHandle());
    const uint8_t cancels = Writes(cancelProbe_);
    WindowInput releases(QEvent::KeyRelease);  // a shortcut takes the press, never the release
    ASSERT_TRUE(probe_->TapKey("Escape"));
    ASSERT_TRUE(RunUntil([&] { return releases.count == 1; }, kTouchTimeout));
    EXPECT_FALSE(screen_->isVisible()) << "ESC cancels";
    EXPECT_EQ(Writes(cancelProbe_), static_cast<uint8_t>(cancels + 1));
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);
}

TEST_F(CalibE2E, ADoubleClickOnTheCancelBoxStaysACancel)
{
    const OneDoubleClick longInterval;

    const std::vector<double> before = Mapping();
    StartFromTheTab();

    // Where the cancel box lies over the start panel below the screen.
    const TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    const TKXGF5_PressPanel* start = window_->CalibWidget()->StartCalibrationPanel();
    const QRect both = QRect(box->mapToGlobal(QPoint(0, 0)), box->size()) &
                       QRect(start->mapToGlobal(QPoint(0, 0)), start->size());
    ASSERT_FALSE(both.isEmpty()) << "the cancel box does not lie over the start panel";
    const QPoint at = both.center();
    const uint8_t starts = Writes(startProbe_);
    const uint8_t cancels = Writes(cancelProbe_);

    // The first click takes the screen away; the second lands on the panel.
    WindowInput releases(QEvent::MouseButtonRelease);
    ASSERT_TRUE(probe_->Click(at.x(), at.y()));
    ASSERT_TRUE(RunUntil([&] { return releases.count == 1 && !probe_->WindowGeometry(screen_->winId()).viewable; },
                         kTouchTimeout));
    ASSERT_TRUE(probe_->Click(at.x(), at.y()));
    // Kept from every control, or taken by the start panel.
    ASSERT_TRUE(RunUntil(
        [&] { return screen_->ClickShield().SwallowedPresses() > 0 || Writes(startProbe_) != starts; },
        kTouchTimeout));

    EXPECT_FALSE(screen_->isVisible());
    EXPECT_EQ(Writes(startProbe_), starts) << "no new start";
    EXPECT_EQ(Writes(cancelProbe_), static_cast<uint8_t>(cancels + 1));
    ASSERT_TRUE(RunUntil([&] { return peer_->Read(pv_State) == cst_Calibrated && peer_->Read(pv_Busy) == 0; },
                         kTouchTimeout));
    EXPECT_EQ(Mapping(), before);
}

// On 1280 x 1024 without a window manager the middle of the cancel box lies
// on the main window's exit button.
class CalibE2EOnALargeScreen : public CalibE2E {
protected:
    CalibE2EOnALargeScreen() : CalibE2E(1280, 1024) {}
};

// Counts the presses that reach any window or widget of the panel other than
// the calibration screen.
class PressesBeside final : public QObject {
public:
    explicit PressesBeside(const QWidget* screen) : screen_(screen) { QCoreApplication::instance()->installEventFilter(this); }
    ~PressesBeside() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
        const QWidget* w = qobject_cast<const QWidget*>(watched);
        const bool onScreen = watched == screen_->windowHandle() || (w != nullptr && w->window() == screen_);
        if (!onScreen) ++count;
        return false;
    }

private:
    const QWidget* screen_;
};

TEST_F(CalibE2EOnALargeScreen, ADoubleClickOnTheCancelBoxOpensNoPromptBeneathIt)
{
    const OneDoubleClick longInterval;

    StartFromTheTab();
    const TKX5_TargetGauge* box = screen_->Gauge(kCalibCancelGauge);
    const QPoint at = box->mapToGlobal(box->rect().center());
    const QPushButton* exit = window_->SaveAndExitButton();
    ASSERT_TRUE(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size()).contains(at))
        << "the exit button lies beneath the middle of the cancel box";
    const uint8_t cancels = Writes(cancelProbe_);

    // Any prompt that comes up is written down and answered NO.
    int prompts = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++prompts;
            d->reject();
        }
    });
    answer.start(20);

    PressesBeside beside(screen_);
    // The first click takes the screen away; the second, as a hand's, comes
    // once it has gone.
    ASSERT_TRUE(probe_->Click(at.x(), at.y()));
    ASSERT_TRUE(RunUntil([&] { return !probe_->WindowGeometry(screen_->winId()).viewable; }, kTouchTimeout));
    ASSERT_TRUE(probe_->Click(at.x(), at.y()));
    // Until the second press was kept from everything, or reached something.
    ASSERT_TRUE(RunUntil(
        [&] { return screen_->ClickShield().SwallowedPresses() > 0 || prompts > 0 || beside.count > 0; },
        kTouchTimeout));
    RunUntil([] { return false; }, 300ms);  // the rest of the gesture handled
    EXPECT_FALSE(screen_->isVisible());
    EXPECT_EQ(prompts, 0) << "a prompt of the exit came up";
    EXPECT_EQ(beside.count, 0) << "a control beneath the screen saw a press";
    EXPECT_EQ(Writes(cancelProbe_), static_cast<uint8_t>(cancels + 1));
    EXPECT_EQ(window_->Logic().GetExitState(), TKXGF5_Main::es_Running);
}

}  // namespace
}  // namespace tavrel
