// The Mouse tab against what a touch does, end to end on a private X server:
// the panel in this process starts the real driver, which finds the
// simulated serial sensor and moves the X pointer. Whatever switches the
// mouse output off (a peer behind the panel, or a driver started again with
// the output off in its settings), the press-type group shows no press type
// while touches do nothing, and choosing the type switches the output on.
// Without a driver the frames that show its state say there is none and its
// controls are not live.

#include "driver/link/KX5_CommTypes.h"
#include "panel/controls/KX5_Panel.h"
#include "panel/frames/comms/KXG5_CommsWidgets.h"
#include "panel/frames/comms/KXG5_StatusWidget.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "panel/frames/window/KXG5_PromptDialog.h"
#include "tests/host/XProbe.h"
#include "tests/panel/PanelWithSensor.h"

#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // a driver start, or the sensor at rest once found, sanitizers included
constexpr auto kTouchTimeout = 8s;   // one played touch to reach the driver and the pointer
constexpr auto kReplyTimeout = 10s;  // a write to reach the driver and its answer the panel
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kDragAndDrop = 4;

using test::SimTouch;

// Where the default calibration puts a touch on that channel: the sensor
// fraction s of the channel at 4/3 s - 1/6 of the screen.
double PixelAt(int channel, int screen)
{
    const double s = static_cast<double>(channel) / (test::kSimChannels - 1);
    return (4.0 / 3.0 * s - 1.0 / 6.0) * screen;
}

// Answers NO to the next modal prompt, once it is up.
void AnswerNoToTheNextPrompt(bool* asked)
{
    QTimer::singleShot(0, [asked] {
        auto* d = dynamic_cast<TKXGF5_PromptDialog*>(QApplication::activeModalWidget());
        if (d == nullptr) {
            ADD_FAILURE() << "no prompt is up";
            return;
        }
        *asked = true;
        QTest::mouseClick(d->NoButton(), Qt::LeftButton);
    });
}

class MouseTabE2E : public test::PanelWithSensor {
protected:
    void SetUp() override
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        probe_ = std::make_unique<test::XProbe>(x_.Display());
        ASSERT_TRUE(probe_->Open());
        // The driver's side as the test reads and writes it, registered
        // before the panel starts sharing. No settings file: the driver's
        // own defaults, "Drag And Drop" with the mouse output off.
        enabled_ = AddShareVar(probes_, {"Output", "Enabled", "Bool", 1, false});
        pressType_ = AddShareVar(probes_, {"Output", "PressType", "Int", 1, false});
        button_ = AddShareVar(probes_, {"Output", "Button", "Int", 1, false});
        valid_ = AddShareVar(probes_, {"Comm", "Valid", "Bool", 1, false});
        port_ = AddShareVar(probes_, {"Comm", "Port", "Int", 1, false});
        baud_ = AddShareVar(probes_, {"Comm", "Baud", "Int", 1, false});
        pressValue_ = AddShareVar(probes_, {"Sense", "PressValue", "Float", 1, false});
        changeBusy_ = AddShareVar(probes_, {"Sense", "ChangeBusy", "Bool", 1, false});
        dirty_ = AddShareVar(probes_, {"Status", "Dirty", "Bool", 1, false});
        OpenPanel();
    }

    TKXGF5_OutputAWidget* Mouse() const { return window_->OutputAWidget(); }
    int Shown() const { return Mouse()->PressTypeButtons().ItemIndex(); }
    std::string ShownCaption() const
    {
        const int item = Shown();
        return item < 0 ? "no press type" : TKXGF5_OutputA::PressTypeCaptions[static_cast<size_t>(item)];
    }
    QWidget* PressTypeGroup() const { return Mouse()->PressTypeButtons().Button(0)->parentWidget(); }
    bool DriverPresent() const { return window_->Logic().KXGF5_Status.BeatCaption() == "Driver Present"; }

    // A driver is attached, has found the sensor and has seen it at rest for
    // a while, so that a touch is not learnt as the resting level.
    void WaitAtRest()
    {
        ASSERT_TRUE(RunUntil([&] { return DriverPresent(); }, kFoundTimeout));
        RunUntil([] { return false; }, 1500ms);  // the driver's first values are out
        // The search, for as long as it moves on: a loaded machine stretches it.
        test::SearchWatch search(ctComm3, bt19200);
        RunUntil([&] { return search.Over(port_->ValueInt(), baud_->ValueInt(), valid_->ValueBool()); },
                 test::SearchWatch::kLongestSearch);
        ASSERT_TRUE(search.Found()) << "the search stood at COM" << port_->ValueInt() << ", speed "
                                    << baud_->ValueInt();
        test::SensorAtRest atRest;
        ASSERT_TRUE(RunUntil([&] { return atRest(pressValue_->ValueFloat()); }, kFoundTimeout));
    }
    void ChooseOnTheMouseTab(int item)
    {
        ShowTab(tab_Output);
        QTest::mouseClick(Mouse()->PressTypeButtons().Button(item), Qt::LeftButton);
    }
    // A touch beside the panel's window; true once the driver has seen it
    // come and go.
    bool TouchBesideThePanel()
    {
        if (!Play({SimTouch(kTouchX, kTouchY, 0, 1500)})) return false;
        return RunUntil([&] { return button_->ValueInt() > 0; }, kTouchTimeout) &&
               RunUntil([&] { return button_->ValueInt() == 0; }, kTouchTimeout);
    }
    bool PointerAt(double x, double y)
    {
        const test::XProbe::Pointer p = probe_->QueryPointer();
        return std::fabs(p.x - x) <= 4 && std::fabs(p.y - y) <= 4;
    }
    // The pointer where the touch beside the panel puts it, within the
    // touch's time; the first touches may come while the baselines settle.
    bool TouchMovesThePointer()
    {
        const double x = PixelAt(kTouchX, kWidth), y = PixelAt(kTouchY, kHeight);
        for (int attempt = 0; attempt < 3; ++attempt) {
            QCursor::setPos(kRestX, kRestY);
            if (!RunUntil([&] { return PointerAt(kRestX, kRestY); }, kTouchTimeout)) return false;
            if (!Play({SimTouch(kTouchX, kTouchY, 0, 1500)})) return false;
            if (RunUntil([&] { return PointerAt(x, y); }, kTouchTimeout)) return true;
        }
        return false;
    }
    // A touch that the driver sees leaves the pointer where it was.
    void ATouchLeavesThePointer(const char* when)
    {
        QCursor::setPos(kRestX, kRestY);
        ASSERT_TRUE(RunUntil([&] { return PointerAt(kRestX, kRestY); }, kTouchTimeout));
        ASSERT_TRUE(TouchBesideThePanel()) << when;
        const test::XProbe::Pointer p = probe_->QueryPointer();
        EXPECT_TRUE(PointerAt(kRestX, kRestY)) << when << ": pointer at " << p.x << "," << p.y;
    }
    void Photograph(int tab, const std::string& name)
    {
        ShowTab(tab);
        RunUntil([] { return false; }, 300ms);
        EXPECT_FALSE(test::SaveScreen(window_->screen(), name, window_->frameGeometry()).empty()) << name;
    }

    // The touch lands at about (922, 691), beside the panel's window at
    // (30, 30); the pointer waits in the top left corner, clear of both.
    static constexpr int kTouchX = 12, kTouchY = 12;
    static constexpr int kRestX = 8, kRestY = 8;

    std::unique_ptr<test::XProbe> probe_;
    TShareVarPoly probes_;
    TShareVarBase* enabled_ = nullptr;
    TShareVarBase* pressType_ = nullptr;
    TShareVarBase* button_ = nullptr;
    TShareVarBase* valid_ = nullptr;
    TShareVarBase* port_ = nullptr;
    TShareVarBase* baud_ = nullptr;
    TShareVarBase* pressValue_ = nullptr;
    TShareVarBase* changeBusy_ = nullptr;
    TShareVarBase* dirty_ = nullptr;
};

TEST_F(MouseTabE2E, TheShownPressTypeIsWhatATouchDoesWhenTheOutputIsSwitchedOffBehindThePanel)
{
    WaitAtRest();
    if (HasFatalFailure()) return;
    // The driver's defaults: "Drag And Drop" with the output off. No type
    // shows, and the panel switched nothing on by itself.
    ShowTab(tab_Output);
    EXPECT_TRUE(RunUntil([&] { return Shown() == -1; }, kReplyTimeout)) << ShownCaption() << " shows";
    EXPECT_EQ(pressType_->ValueInt(), kDragAndDrop);
    EXPECT_FALSE(enabled_->ValueBool());
    ATouchLeavesThePointer("output off as the driver started");

    ChooseOnTheMouseTab(kDragAndDrop);
    ASSERT_TRUE(RunUntil([&] { return enabled_->ValueBool(); }, kReplyTimeout)) << "choosing switched it on";
    EXPECT_EQ(Shown(), kDragAndDrop);
    EXPECT_TRUE(TouchMovesThePointer()) << "pointer at " << probe_->QueryPointer().x << ","
                                        << probe_->QueryPointer().y;

    // Another program of the group switches the output off.
    enabled_->SetValueBool(false);
    EXPECT_TRUE(RunUntil([&] { return Shown() == -1; }, kReplyTimeout))
        << ShownCaption() << " shows";
    Photograph(tab_Output, "panel_mouse_tab_output_off");
    ATouchLeavesThePointer("switched off behind the panel");
    EXPECT_FALSE(enabled_->ValueBool());

    // Choosing the type that showed before switches the output on again.
    ChooseOnTheMouseTab(kDragAndDrop);
    EXPECT_TRUE(RunUntil([&] { return enabled_->ValueBool(); }, kReplyTimeout));
    EXPECT_EQ(Shown(), kDragAndDrop);
    EXPECT_TRUE(TouchMovesThePointer()) << "pointer at " << probe_->QueryPointer().x << ","
                                        << probe_->QueryPointer().y;
}

TEST_F(MouseTabE2E, AfterStopNoAndStartTheTabsShowTheDriverAsItIs)
{
    WaitAtRest();
    if (HasFatalFailure()) return;
    ChooseOnTheMouseTab(kDragAndDrop);
    ASSERT_TRUE(RunUntil([&] { return enabled_->ValueBool(); }, kReplyTimeout));
    // The output switched on is a change to the settings file's values.
    ASSERT_TRUE(RunUntil([&] { return dirty_->ValueBool(); }, kReplyTimeout));

    // A timed change runs on the Sensitivity tab when the driver is stopped.
    ShowTab(tab_Sense);
    TKXGF5_SenseAWidget* sense = window_->SenseAWidget();
    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return changeBusy_->ValueBool() && sense->DiscardChangesButton()->isEnabled(); },
                         kReplyTimeout));

    // Stop Driver, NO to saving.
    ShowTab(tab_Comms);
    bool asked = false;
    AnswerNoToTheNextPrompt(&asked);
    QTest::mouseClick(window_->StatusWidget()->StopDriverButton(), Qt::LeftButton);
    EXPECT_TRUE(asked) << "the settings were dirty: the save prompt";
    ASSERT_TRUE(RunUntil([&] { return !DriverPresent(); }, kReplyTimeout));
    RunUntil([] { return false; }, 1500ms);  // a tick and a few polls without it

    // No driver: nothing shows it as running or offers what only it can do.
    EXPECT_TRUE(changeBusy_->ValueBool()) << "the stopped driver left its timed change marked";
    ShowTab(tab_Sense);
    const std::pair<const char*, QWidget*> live[] = {
        {"threshold slider", sense->FixedThreshold()}, {"ratio slider", sense->PressRatio()},
        {"Keep Changes", sense->KeepChangesButton()},  {"Discard Changes", sense->DiscardChangesButton()},
        {"Change Settings", sense->ChangeSettingsButton()}};
    ASSERT_TRUE(sense->isEnabled()) << "the tab is shown";
    for (const auto& [name, w] : live) EXPECT_FALSE(w->isEnabled()) << name;
    TKX5_Panel* memo = window_->CommsAWidget()->CommsStatusMemo();
    EXPECT_EQ(memo->Captions().Lines(), (std::vector<std::string>{"", "Driver", "Not", "Present", " "}));
    EXPECT_EQ(memo->Color(), 0x0000FFu) << "red";
    TKXGF5_CommsBWidget* details = window_->CommsBWidget();
    EXPECT_FALSE(details->SerialPanel()->isVisibleTo(details)) << "no details of a link";
    EXPECT_FALSE(details->UsbPanel()->isVisibleTo(details));
    ShowTab(tab_Output);
    EXPECT_EQ(Shown(), -1);
    EXPECT_FALSE(PressTypeGroup()->isEnabled());
    ASSERT_TRUE(Mouse()->isEnabled()) << "the tab is shown";
    Photograph(tab_Comms, "panel_connection_tab_no_driver");
    Photograph(tab_Sense, "panel_sensitivity_tab_no_driver");
    Photograph(tab_Output, "panel_mouse_tab_no_driver");

    // Start Driver: it loads the output switched off from its settings file.
    ShowTab(tab_Comms);
    QTest::mouseClick(window_->StatusWidget()->StartDriverButton(), Qt::LeftButton);
    WaitAtRest();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(changeBusy_->ValueBool());
    EXPECT_EQ(memo->Captions().Lines()[1], "Touchscreen");
    ShowTab(tab_Sense);
    EXPECT_TRUE(sense->ChangeSettingsButton()->isEnabled());
    EXPECT_FALSE(sense->DiscardChangesButton()->isEnabled());

    ShowTab(tab_Output);
    EXPECT_TRUE(PressTypeGroup()->isEnabled());
    EXPECT_EQ(pressType_->ValueInt(), kDragAndDrop);
    EXPECT_FALSE(enabled_->ValueBool()) << "the settings file's value";
    EXPECT_EQ(Shown(), -1) << ShownCaption() << " shows while a touch does nothing";
    ATouchLeavesThePointer("the driver started again with the output off");

    ChooseOnTheMouseTab(kDragAndDrop);
    EXPECT_TRUE(RunUntil([&] { return enabled_->ValueBool(); }, kReplyTimeout));
    EXPECT_TRUE(TouchMovesThePointer()) << "pointer at " << probe_->QueryPointer().x << ","
                                        << probe_->QueryPointer().y;
}

}  // namespace
}  // namespace tavrel
