// The exit sequence with the whole system: the simulated sensor, the real
// driver started by the panel, and the panel's window on a private X server.
// A change discarded on exit leaves the driver on what its file holds.

#include "contract/StatusCatalogue.h"
#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/IniFile.h"
#include "tests/panel/PanelWithSensor.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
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
    void TearDown() override
    {
        PanelWithSensor::TearDown();
        // A case that took the panel to its exit ended the event loops; the
        // prompts of a later case in this process need them again.
        if (QCoreApplication::instance() != nullptr) test::LetEventLoopsRunAgain();
    }
    std::string Settings() const { return (folder_ / "Tavrel.INI").string(); }
    float RightGainInFile() const
    {
        return static_cast<float>(platform::IniFile(Settings()).ReadFloat("Edge", "RightGainFlo1", -1.0));
    }
    // The save prompt answered by saveYes, the exit prompt by exitYes; the
    // prompts that came up are written down.
    void AnswerPrompts(bool saveYes, bool exitYes = true)
    {
        QObject::disconnect(&answer_, nullptr, nullptr, nullptr);
        QObject::connect(&answer_, &QTimer::timeout, [this, saveYes, exitYes] {
            QWidget* d = QApplication::activeModalWidget();
            if (d == nullptr) return;
            if (d == window_->SaveDialog()) {
                shown_.push_back("save prompt");
                if (saveYes) window_->SaveDialog()->accept();
                else window_->SaveDialog()->reject();
            } else if (d == window_->ExitDialog()) {
                shown_.push_back("exit prompt");
                if (exitYes) window_->ExitDialog()->accept();
                else window_->ExitDialog()->reject();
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

// A driver on its own writes the shipped settings on its first start, and a
// panel then joins it, as on a fresh machine where the driver already runs.
class FreshPanelE2E : public PanelExitE2E {
protected:
    void SetUp() override
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        heartBeat_ = AddShareVar(probes_, status_vars::HeartBeat);
        const platform::LaunchResult r = launcher_.Start(folder_ / "Tavrel_Driver", {});
        ASSERT_TRUE(r.Started) << r.Error;
        driver_ = r.Pid;
    }
    void TearDown() override
    {
        PanelExitE2E::TearDown();
        if (driver_ > 0) {
            ::kill(driver_, SIGTERM);
            test::WaitUntil([&] { return ::kill(driver_, 0) != 0 && errno == ESRCH; }, test::kExitTimeout);
        }
    }
    // Every entry of the settings file as "[Section] Key" to its value.
    std::map<std::string, std::string> Entries() const
    {
        std::map<std::string, std::string> entries;
        std::ifstream in(Settings());
        std::string line, section;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > 1 && line.front() == '[' && line.back() == ']') section = line;
            else if (const size_t eq = line.find('='); eq != std::string::npos)
                entries[section + " " + line.substr(0, eq)] = line.substr(eq + 1);
        }
        return entries;
    }
    // The entries of now that are not those of before, and those gone.
    static std::map<std::string, std::string> Changed(const std::map<std::string, std::string>& before,
                                                      const std::map<std::string, std::string>& now)
    {
        std::map<std::string, std::string> changed;
        for (const auto& [key, value] : now) {
            const auto was = before.find(key);
            if (was == before.end() || was->second != value) changed[key] = value;
        }
        for (const auto& [key, value] : before)
            if (now.count(key) == 0) changed[key] = "(gone)";
        return changed;
    }
    // Waits for beats of the driver's heart, each of which publishes its
    // dirty test of the second before.
    bool Beats(int count)
    {
        const int32_t from = heartBeat_->ValueInt();
        return RunUntil([&] { return heartBeat_->ValueInt() - from >= count; }, test::kStartTimeout);
    }
    void Photograph(const std::string& name)
    {
        QCoreApplication::processEvents();
        const std::filesystem::path file = test::SaveScreen(window_->screen(), name, window_->frameGeometry());
        EXPECT_FALSE(file.empty()) << name;
        RecordProperty(name, file.string());
    }

    pid_t driver_ = -1;
    TShareVarPoly probes_;
    TShareVarBase* heartBeat_ = nullptr;
};

// Nothing that the panel does by itself on joining counts as a change: it
// shows "Exit" and leaves without the save prompt. Moving one slider is a
// change, and saving it changes only what that slider sets in the file, with
// the port that the driver found.
TEST_F(FreshPanelE2E, APanelOnTheShippedSettingsAsksNothingAndASaveChangesOnlyWhatTheUserMoved)
{
    ASSERT_TRUE(test::WaitUntil([&] { return platform::IniFile(Settings()).ValueExists("Product", "Version"); },
                                test::kStartTimeout))
        << "the driver wrote its settings file";
    const std::map<std::string, std::string> shipped = Entries();
    ASSERT_EQ(std::stof(shipped.at("[Sense] PressRatioFlo1")), 0.1f);
    ASSERT_EQ(std::stof(shipped.at("[DeWiggle] InnerFlo1")), 0.5f);

    OpenPanel();
    TKXGF5_Status& status = window_->Logic().KXGF5_Status;
    ASSERT_TRUE(RunUntil([&] { return status.BeatCaption() == "Driver Present"; }, test::kStartTimeout));
    const auto found = [&] {
        const std::vector<std::string>& lines = window_->Logic().KXGF5_CommsA.StatusLines();
        return lines.size() > 3 && lines[1] == "Touchscreen" && lines[3] == "Com 3";
    };
    ASSERT_TRUE(RunUntil(found, test::kStartTimeout));
    // The sliders show the shipped values.
    ASSERT_TRUE(RunUntil(
        [&] {
            return window_->SenseAWidget()->PressRatio()->value() == 10 &&
                   window_->LinearityWidget()->DeWiggleSlider()->value() == 50;
        },
        test::kStartTimeout));
    ASSERT_TRUE(Beats(3));
    EXPECT_FALSE(status.IsDirty());
    EXPECT_EQ(window_->SaveAndExitButton()->text().toStdString(), "Exit");
    ShowTab(tab_Sense);
    Photograph("fresh_panel_on_the_shipped_settings");

    // Leaving asks only whether to exit; NO here, to go on.
    AnswerPrompts(true, false);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown_, std::vector<std::string>{"exit prompt"});
    answer_.stop();
    shown_.clear();

    ShowTab(tab_Edge);
    QSlider* right = window_->EdgeWidget()->Slider(TKXGF5_EdgeWidget::e_Right);
    right->setValue(right->value() + 5);
    ASSERT_TRUE(RunUntil([&] { return status.IsDirty(); }, test::kStartTimeout));
    ASSERT_TRUE(RunUntil([&] { return window_->SaveAndExitButton()->text() == "Save and Exit"; },
                         test::kStartTimeout));
    Photograph("fresh_panel_after_one_slider");
    status.BeginSave();
    ASSERT_TRUE(RunUntil([&] { return status.SaveSettled(); }, test::kStartTimeout));
    ASSERT_EQ(status.SaveOutcome(), so_Saved);
    std::map<std::string, std::string> changed = Changed(shipped, Entries());
    EXPECT_EQ(changed["[Comm] PortInt1"], "3") << "the port that the driver found";
    changed.erase("[Comm] PortInt1");
    ASSERT_EQ(changed.size(), 1u) << testing::PrintToString(changed);
    ASSERT_EQ(changed.begin()->first, "[Edge] RightGainFlo1") << testing::PrintToString(changed);
    EXPECT_EQ(std::stof(changed.begin()->second), 5.5f * 0.02f) << "the centre of the slider's step 5";

    // Saved: clean again, and the exit asks only whether to exit.
    ASSERT_TRUE(RunUntil([&] { return window_->SaveAndExitButton()->text() == "Exit"; }, test::kStartTimeout));
    AnswerPrompts(true);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown_, std::vector<std::string>{"exit prompt"});
    EXPECT_TRUE(RunUntil([&] { return window_->TerminateRequested(); }, test::kStartTimeout));
    answer_.stop();
}

}  // namespace
}  // namespace tavrel
