// The timed change of the sensitivity against a sensor whose noise it turns
// into touches, end to end on a private X server: the panel in this process
// starts the real driver, which finds the simulated serial sensor and moves
// and presses the X pointer. Raised far enough, the sensitivity makes the
// simulator's resting noise press and let go all over the screen, the panel
// included. Such a change is undone after its time unless "Keep Changes" was
// held on purpose (a short press, as the noise gives, keeps nothing), and
// Escape undoes it at once, wherever the pointer and the keyboard focus went.

#include "driver/link/KX5_CommTypes.h"
#include "panel/frames/sense/KXG5_SenseA.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/IniFile.h"
#include "tests/host/XProbe.h"
#include "tests/panel/PanelWithSensor.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;   // a driver start, or the sensor at rest once found, sanitizers included
constexpr auto kReplyTimeout = 10s;   // a write to reach the driver and its answer the panel
constexpr auto kTouchTimeout = 8s;    // one played touch to reach the driver and the pointer
constexpr auto kUndoTimeout = 60s;    // the driver's 20 s of scans, on a loaded machine
constexpr int kDragAndDrop = 4;
// About 8.8 on the tab's 0 to 10 scale: a threshold of 59.5, at which the
// simulator's resting noise (up to about 15 counts) presses at 6.
constexpr int kNoisyPosition = 441;
constexpr float kShippedThreshold = 290.0f;

class SensitivityE2E : public test::PanelWithSensor {
protected:
    SensitivityE2E() : PanelWithSensor(kWidth, kHeight) {}

    // changeTimeMs: the driver's time-out of a timed change, from its
    // settings file; 0 leaves the shipped 20 s.
    void Start(int changeTimeMs = 0)
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        probe_ = std::make_unique<test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());
        if (changeTimeMs > 0) {
            platform::IniFile ini(folder_ / "Tavrel.INI");
            ini.WriteInteger("Sense", "ChangeTimeMilliSecsInt1", changeTimeMs);
            ini.UpdateFile();
        }
        enabled_ = probes_.AddItem("Output", "Enabled", "Bool", 1, nullptr, nullptr, false);
        button_ = probes_.AddItem("Output", "Button", "Int", 1, nullptr, nullptr, false);
        valid_ = probes_.AddItem("Comm", "Valid", "Bool", 1, nullptr, nullptr, false);
        port_ = probes_.AddItem("Comm", "Port", "Int", 1, nullptr, nullptr, false);
        baud_ = probes_.AddItem("Comm", "Baud", "Int", 1, nullptr, nullptr, false);
        pressValue_ = probes_.AddItem("Sense", "PressValue", "Float", 1, nullptr, nullptr, false);
        changeBusy_ = probes_.AddItem("Sense", "ChangeBusy", "Bool", 1, nullptr, nullptr, false);
        threshold_ = probes_.AddItem("Sense", "FixedThreshold", "Float", 1, nullptr, nullptr, false);
        OpenPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(RunUntil([&] { return window_->Logic().KXGF5_Status.BeatCaption() == "Driver Present"; },
                             kFoundTimeout));
        RunUntil([] { return false; }, 1500ms);  // the driver's first values are out
        // The search, for as long as it moves on: a loaded machine stretches it.
        test::SearchWatch search(ctComm3, bt19200);
        RunUntil([&] { return search.Over(port_->ValueInt(), baud_->ValueInt(), valid_->ValueBool()); },
                 test::SearchWatch::kLongestSearch);
        ASSERT_TRUE(search.Found()) << "the search stood at COM" << port_->ValueInt() << ", speed "
                                    << baud_->ValueInt();
        test::SensorAtRest atRest;
        ASSERT_TRUE(RunUntil([&] { return atRest(pressValue_->ValueFloat()); }, kFoundTimeout));
        // "Drag And Drop": every touch holds the left button down.
        ShowTab(tab_Output);
        QTest::mouseClick(window_->OutputAWidget()->PressTypeButtons().Button(kDragAndDrop), Qt::LeftButton);
        ASSERT_TRUE(RunUntil([&] { return enabled_->ValueBool(); }, kReplyTimeout));
        ShowTab(tab_Sense);
    }

    TKXGF5_SenseAWidget* Sense() const { return window_->SenseAWidget(); }
    bool Undone() { return !changeBusy_->ValueBool() && threshold_->ValueFloat() == kShippedThreshold; }

    // "Change Settings", then the threshold slider raised until the noise
    // presses the pointer's button.
    void StartANoisyChange()
    {
        ShowTab(tab_Sense);  // the noise may have clicked another tab
        ASSERT_TRUE(RunUntil([&] { return Sense()->ChangeSettingsButton()->isEnabled(); }, kReplyTimeout));
        QTest::mouseClick(Sense()->ChangeSettingsButton(), Qt::LeftButton);
        ASSERT_TRUE(RunUntil([&] { return changeBusy_->ValueBool() && Sense()->FixedThreshold()->isEnabled(); },
                             kReplyTimeout))
            << (QApplication::activeModalWidget() != nullptr ? "a prompt is up" : "no prompt");
        Sense()->FixedThreshold()->setValue(kNoisyPosition);  // as a drag of it
        ASSERT_TRUE(RunUntil([&] { return threshold_->ValueFloat() < 100.0f; }, kReplyTimeout));
        ASSERT_TRUE(RunUntil([&] { return button_->ValueInt() != 0; }, kTouchTimeout))
            << "the noise presses nothing at a threshold of " << threshold_->ValueFloat();
    }

    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    std::unique_ptr<test::XProbe> probe_;
    TShareVarPoly probes_;
    TShareVarBase* enabled_ = nullptr;
    TShareVarBase* button_ = nullptr;
    TShareVarBase* valid_ = nullptr;
    TShareVarBase* port_ = nullptr;
    TShareVarBase* baud_ = nullptr;
    TShareVarBase* pressValue_ = nullptr;
    TShareVarBase* changeBusy_ = nullptr;
    TShareVarBase* threshold_ = nullptr;
};

TEST_F(SensitivityE2E, ANoisyChangeIsUndoneAfterItsTimeUnlessKeepChangesIsHeld)
{
    Start();
    if (IsSkipped() || HasFatalFailure()) return;
    // A short press on "Keep Changes", as the noise gives them, keeps
    // nothing.
    StartANoisyChange();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(Sense()->ChangeSettingsButton()->isEnabled()) << "no second start while the change runs";
    EXPECT_TRUE(Sense()->ChangeHint()->isVisible());
    QTest::mouseClick(Sense()->KeepChangesButton(), Qt::LeftButton);
    RunUntil([] { return false; }, 1s);
    EXPECT_TRUE(changeBusy_->ValueBool()) << "a short press kept the change";
    EXPECT_TRUE(RunUntil([&] { return Undone(); }, kUndoTimeout))
        << "still " << threshold_->ValueFloat() << (changeBusy_->ValueBool() ? ", changing" : ", kept");
    EXPECT_TRUE(RunUntil([&] { return !Sense()->ChangeHint()->isVisible() && !Sense()->FixedThreshold()->isEnabled(); },
                         kReplyTimeout));
    EXPECT_TRUE(RunUntil([&] { return Sense()->FixedThreshold()->value() == 500 - static_cast<int>(kShippedThreshold); },
                         kReplyTimeout))
        << "the slider stays at " << Sense()->FixedThreshold()->value();

    // Held down on purpose for longer than the hold: kept, at once. The
    // noise's own presses and moves, anywhere on the panel, go to the held
    // button as a user's would and rightly break the hold; with the mouse
    // output off meanwhile, only the hold itself counts.
    StartANoisyChange();
    if (HasFatalFailure()) return;
    enabled_->SetValueBool(false);
    EXPECT_TRUE(RunUntil([&] { return probe_->QueryPointer().buttons == 0; }, kReplyTimeout));
    RunUntil([] { return false; }, 500ms);  // the output's last events are in
    ASSERT_TRUE(changeBusy_->ValueBool()) << "the change ended before the hold";
    const float kept = threshold_->ValueFloat();
    QPushButton* keep = Sense()->KeepChangesButton();
    QTest::mousePress(keep, Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !changeBusy_->ValueBool(); }, kReplyTimeout)) << "the hold kept nothing";
    QTest::mouseRelease(keep, Qt::LeftButton);
    EXPECT_EQ(threshold_->ValueFloat(), kept);
    // Put back, so that the noise leaves the screen alone.
    threshold_->SetValueFloat(kShippedThreshold);
    EXPECT_TRUE(RunUntil([&] { return button_->ValueInt() == 0 && pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout));
}

TEST_F(SensitivityE2E, EscapeUndoesANoisyChangeWhereverThePointerAndTheFocusWent)
{
    // A time-out far away, so that only Escape can have undone it.
    Start(600000);
    if (IsSkipped() || HasFatalFailure()) return;
    StartANoisyChange();
    if (HasFatalFailure()) return;
    EXPECT_NE(Sense()->ChangeHint()->text().indexOf("Escape"), -1) << Sense()->ChangeHint()->text().toStdString();
    // The noise has pulled the pointer about; a click of it elsewhere gave
    // another window the keyboard, or none at all.
    probe_->FocusWindow(1);  // PointerRoot: the keyboard goes where the pointer is
    ASSERT_TRUE(probe_->TapKey("Escape"));
    EXPECT_TRUE(RunUntil([&] { return Undone(); }, kReplyTimeout))
        << "still " << threshold_->ValueFloat() << (changeBusy_->ValueBool() ? ", changing" : ", kept");
    EXPECT_TRUE(RunUntil([&] { return !Sense()->ChangeHint()->isVisible(); }, kReplyTimeout));
    EXPECT_TRUE(RunUntil([&] { return button_->ValueInt() == 0 && pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout))
        << "the noise still presses";

    // Once the change is over the key is the display's again.
    probe_->FocusWindow(window_->winId());
    RunUntil([] { return false; }, 500ms);
    EXPECT_TRUE(Sense()->ChangeSettingsButton()->isEnabled());
}

}  // namespace
}  // namespace tavrel
