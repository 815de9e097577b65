// The panel's live views on a private X server, with the real driver that the
// panel starts from its own folder and the simulated sensor on a
// pseudo-terminal: a played touch shows on the Graph, Monitor and
// Sensitivity tabs, a timed change runs through the three buttons, and the
// tabs are photographed into the test output folder for a person to look at.

#include "driver/link/KX5_CommTypes.h"
#include "contract/StatusCatalogue.h"
#include "panel/controls/KX5_GaugeXY.h"
#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_GraphItem.h"
#include "panel/frames/graph/KXG5_GraphWidget.h"
#include "panel/frames/monitor/KXG5_MonitorWidget.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "tests/panel/PanelWithSensor.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 60s;  // the sensor at rest once found, sanitizers included
constexpr auto kTouchTimeout = 8s;   // one played touch to reach the panel
constexpr auto kReplyTimeout = 10s;  // a trigger to reach the driver and its answer the panel
constexpr int kChannels = test::kSimChannels;

using test::SimTouch;

// Where the default calibration puts a touch on that channel, as a fraction
// of the screen.
double ScreenAt(int channel) { return 4.0 / 3.0 * channel / (kChannels - 1) - 1.0 / 6.0; }

// The row with the largest value; -1 without rows.
int Peak(const TKX5_Graph* g)
{
    int best = -1;
    for (int i = 0; i < g->Length(); ++i)
        if (best < 0 || g->Item(i)->Position() > g->Item(best)->Position()) best = i;
    return best;
}

class LiveViewsWithDriver : public test::PanelWithSensor {
protected:
    void SetUp() override
    {
        StartSensor();
        if (IsSkipped() || HasFatalFailure()) return;
        // What the test reads of the driver, registered before the panel
        // starts sharing.
        valid_ = AddShareVar(probes_, {"Comm", "Valid", "Bool", 1, false});
        port_ = AddShareVar(probes_, {"Comm", "Port", "Int", 1, false});
        baud_ = AddShareVar(probes_, {"Comm", "Baud", "Int", 1, false});
        pressValue_ = AddShareVar(probes_, {"Sense", "PressValue", "Float", 1, false});
        pressThresh_ = AddShareVar(probes_, {"Sense", "PressThresh", "Float", 1, false});
        pressRatio_ = AddShareVar(probes_, {"Sense", "PressRatio", "Float", 1, false});
        fixedThreshold_ = AddShareVar(probes_, {"Sense", "FixedThreshold", "Float", 1, false});
        changeBusy_ = AddShareVar(probes_, {"Sense", "ChangeBusy", "Bool", 1, false});
        OpenPanel();
    }

    void RunFor(std::chrono::milliseconds time)
    {
        RunUntil([] { return false; }, time);
    }
    // The driver has found the sensor and has seen it at rest for a while.
    bool AtRest()
    {
        // The search, for as long as it moves on: a loaded machine stretches it.
        test::SearchWatch search(ctComm3, bt19200);
        RunUntil([&] { return search.Over(port_->ValueInt(), baud_->ValueInt(), valid_->ValueBool()); },
                 test::SearchWatch::kLongestSearch);
        if (!search.Found()) return false;
        test::SensorAtRest atRest;
        return RunUntil([&] { return atRest(pressValue_->ValueFloat()); }, kFoundTimeout);
    }
    void Photograph(const char* name)
    {
        const fs::path file = test::SaveScreen(window_->screen(), name, window_->frameGeometry());
        EXPECT_FALSE(file.empty()) << name;
        RecordProperty(name, file.string());
    }

    TShareVarPoly probes_;
    TShareVarBase* valid_ = nullptr;
    TShareVarBase* port_ = nullptr;
    TShareVarBase* baud_ = nullptr;
    TShareVarBase* pressValue_ = nullptr;
    TShareVarBase* pressThresh_ = nullptr;
    TShareVarBase* pressRatio_ = nullptr;
    TShareVarBase* fixedThreshold_ = nullptr;
    TShareVarBase* changeBusy_ = nullptr;
};

TEST_F(LiveViewsWithDriver, APlayedTouchShowsOnEveryLiveTabAndATimedChangeRunsFromThePanel)
{
    ASSERT_TRUE(AtRest()) << "sensor valid " << valid_->ValueBool() << ", level " << pressValue_->ValueFloat();

    // Graph: the touch as a peak on its channel of each axis.
    ShowTab(tab_Graph);
    TKX5_Graph* x = window_->GraphWidget()->Graph1();
    TKX5_Graph* y = window_->GraphWidget()->Graph2();
    ASSERT_TRUE(Play({SimTouch(5, 11, 0, 3000)}));
    const auto peaked = [&] {
        return x->Length() == kChannels && y->Length() == kChannels && Peak(x) == 5 && Peak(y) == 11 &&
               x->Item(5)->Position() > 30.0f && y->Item(11)->Position() > 30.0f;
    };
    EXPECT_TRUE(RunUntil(peaked, kTouchTimeout))
        << "X: " << x->Length() << " bars, peak " << Peak(x) << "; Y: " << y->Length() << " bars, peak " << Peak(y);
    RunFor(300ms);
    Photograph("panel_graph_tab");
    EXPECT_TRUE(RunUntil([&] { return pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout)) << "lifted";

    // Monitor: the trace follows a finger that slides down and up again,
    // where the calibration puts it.
    ShowTab(tab_Monitor);
    TKX5_GaugeXY* gauge = window_->MonitorWidget()->Gauge();
    const int path[][2] = {{3, 4}, {4, 6}, {5, 8}, {6, 10}, {7, 11}, {8, 11}, {9, 10}, {10, 8}, {11, 6}, {12, 4}};
    std::vector<std::string> slide;
    for (int i = 0; i < 10; ++i) slide.push_back(SimTouch(path[i][0], path[i][1], 300 * i, 300 * (i + 1)));
    ASSERT_TRUE(Play(slide));
    const auto tracedAt = [&](int channelX, int channelY) {
        return gauge->LastType() > 0 && std::fabs(gauge->LastX() - ScreenAt(channelX)) < 0.04 &&
               std::fabs(gauge->LastY() - ScreenAt(channelY)) < 0.04;
    };
    EXPECT_TRUE(RunUntil([&] { return tracedAt(3, 4); }, kTouchTimeout))
        << "last " << gauge->LastX() << "," << gauge->LastY() << " type " << gauge->LastType();
    EXPECT_TRUE(RunUntil([&] { return tracedAt(12, 4); }, kTouchTimeout))
        << "last " << gauge->LastX() << "," << gauge->LastY() << " type " << gauge->LastType();
    RunFor(300ms);
    Photograph("panel_monitor_tab");
    EXPECT_TRUE(RunUntil([&] { return pressValue_->ValueFloat() < 20.0f; }, kTouchTimeout)) << "lifted";

    // Sensitivity: a timed change through the three buttons.
    ShowTab(tab_Sense);
    TKXGF5_SenseAWidget* sense = window_->SenseAWidget();
    ASSERT_TRUE(RunUntil([&] { return sense->FixedThreshold()->value() == 210; }, kReplyTimeout))
        << "the driver's 290 shown: " << sense->FixedThreshold()->value();
    // The press level is the fixed threshold times the press ratio, the
    // shipped one: showing it on the slider leaves it.
    const float ratio = pressRatio_->ValueFloat();
    EXPECT_EQ(ratio, 0.1f);
    const float levelBefore = pressThresh_->ValueFloat();
    EXPECT_EQ(levelBefore, 290.0f * ratio);
    const float levelChanged = 490.5f * ratio;
    EXPECT_FALSE(sense->FixedThreshold()->isEnabled());

    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return changeBusy_->ValueBool() && sense->FixedThreshold()->isEnabled(); },
                         kReplyTimeout))
        << "the change runs and the sliders are free";
    EXPECT_TRUE(sense->KeepChangesButton()->isEnabled());
    sense->FixedThreshold()->setFocus();
    QTest::keyClick(sense->FixedThreshold(), Qt::Key_Home);  // the highest threshold
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelChanged; }, kReplyTimeout))
        << "the driver's press level follows: " << pressThresh_->ValueFloat();
    ASSERT_TRUE(Play({SimTouch(8, 8, 0, 2000)}));
    RunUntil([&] { return pressValue_->ValueFloat() > 30.0f; }, kTouchTimeout);
    RunFor(300ms);
    Photograph("panel_sensitivity_tab");

    QTest::mouseClick(sense->DiscardChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !changeBusy_->ValueBool() && !sense->FixedThreshold()->isEnabled(); },
                         kReplyTimeout));
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelBefore; }, kReplyTimeout))
        << "discarded: " << pressThresh_->ValueFloat();
    EXPECT_EQ(fixedThreshold_->ValueFloat(), 290.0f);
    EXPECT_TRUE(RunUntil([&] { return sense->FixedThreshold()->value() == 210; }, kReplyTimeout))
        << "the slider back at the driver's value";

    // Kept: the new level stays after the change ends.
    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return sense->FixedThreshold()->isEnabled(); }, kReplyTimeout));
    sense->FixedThreshold()->setFocus();
    QTest::keyClick(sense->FixedThreshold(), Qt::Key_Home);
    // "Keep Changes" keeps only when held until it clicks.
    QTest::mousePress(sense->KeepChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !sense->KeepChangesButton()->isDown(); }, kReplyTimeout));
    QTest::mouseRelease(sense->KeepChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !changeBusy_->ValueBool(); }, kReplyTimeout));
    RunFor(1500ms);
    EXPECT_EQ(fixedThreshold_->ValueFloat(), 490.5f);
    EXPECT_TRUE(RunUntil([&] { return pressThresh_->ValueFloat() == levelChanged; }, kReplyTimeout))
        << pressThresh_->ValueFloat();
}

}  // namespace
}  // namespace tavrel
