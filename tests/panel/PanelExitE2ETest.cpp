// The exit sequence with the whole system: the simulated sensor, the real
// driver started by the panel, and the panel's window on a private X server.
// A change discarded on exit leaves the driver on what its file holds.

#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/IniFile.h"
#include "tests/panel/PanelWithSensor.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

class PanelExitE2E : public test::PanelWithSensor {
protected:
    void SetUp() override
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        OpenPanel();
    }
    std::string Settings() const { return (folder_ / "Tavrel.INI").string(); }
    float RightGainInFile() const
    {
        return static_cast<float>(platform::IniFile(Settings()).ReadFloat("Edge", "RightGainFlo1", -1.0));
    }
    // The save prompt answered by saveYes, the exit prompt by YES; the
    // prompts that came up are written down.
    void AnswerPrompts(bool saveYes)
    {
        QObject::connect(&answer_, &QTimer::timeout, [this, saveYes] {
            QWidget* d = QApplication::activeModalWidget();
            if (d == nullptr) return;
            if (d == window_->SaveDialog()) {
                shown_.push_back("save prompt");
                if (saveYes) window_->SaveDialog()->accept();
                else window_->SaveDialog()->reject();
            } else if (d == window_->ExitDialog()) {
                shown_.push_back("exit prompt");
                window_->ExitDialog()->accept();
            } else {
                shown_.push_back("other dialog");
                if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->accept();
            }
        });
        answer_.start(20);
    }

    QTimer answer_;
    std::vector<std::string> shown_;
};

// An edge gain changed on its slider, then exit, NO to the save and YES to
// the exit: the driver goes back to what its file holds, and nothing that
// the leaving panel writes after the reload changes that.
TEST_F(PanelExitE2E, ADiscardOnExitLeavesTheDriverOnTheFilesValues)
{
    TKXGF5_Status& status = window_->Logic().KXGF5_Status;
    ASSERT_TRUE(RunUntil([&] { return status.BeatCaption() == "Driver Present"; }, test::kStartTimeout));
    // Found the sensor and saved it, so that the file holds what the driver
    // runs on before the change.
    const auto found = [&] {
        const std::vector<std::string>& lines = window_->Logic().KXGF5_CommsA.StatusLines();
        return lines.size() > 3 && lines[1] == "Touchscreen" && lines[3] == "Com 3";
    };
    ASSERT_TRUE(RunUntil(found, test::kStartTimeout));
    status.BeginSave();
    ASSERT_TRUE(RunUntil([&] { return status.SaveSettled(); }, test::kStartTimeout));
    ASSERT_EQ(status.SaveOutcome(), so_Saved);
    const float stored = RightGainInFile();
    ASSERT_EQ(stored, 0.0f) << "the shipped gain";

    QSlider* right = window_->EdgeWidget()->Slider(TKXGF5_EdgeWidget::e_Right);
    right->setValue(right->value() + 5);
    ASSERT_TRUE(RunUntil([&] { return status.IsDirty(); }, test::kStartTimeout));

    AnswerPrompts(false);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown_, (std::vector<std::string>{"save prompt", "exit prompt"}));
    ASSERT_TRUE(RunUntil([&] { return window_->TerminateRequested(); }, test::kStartTimeout));
    answer_.stop();
    window_.reset();

    // A second panel attached makes the driver test its flag again.
    test::PeerProcess peer({"Edge/RightGain:Float", "Status/Dirty:Bool", "Status/HeartBeat:Int"});
    ASSERT_TRUE(peer.Ready());
    const int beat = peer.Read(2);
    ASSERT_NE(beat, test::PeerProcess::kNoAnswer);
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Read(2) >= beat + 3; }, test::kStartTimeout));
    EXPECT_EQ(static_cast<float>(peer.ReadNumber(0)), stored) << "the driver holds what the file holds";
    EXPECT_EQ(peer.Read(1), 0) << "and is not marked changed";
    EXPECT_EQ(RightGainInFile(), stored);
}

}  // namespace
}  // namespace tavrel
