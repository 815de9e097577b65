// The Sensitivity, Graph and Monitor tabs of the real main window, offscreen,
// with this process as the group's master: probe variables stand in for the
// driver, and the tabs are driven through their real controls.

#include "contract/SenseCatalogue.h"
#include "contract/StatusCatalogue.h"
#include "panel/controls/KX5_Button.h"
#include "panel/controls/KX5_GaugeXY.h"
#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_GraphItem.h"
#include "panel/controls/KX5_TargetGauge.h"
#include "panel/frames/graph/KXG5_GraphWidget.h"
#include "panel/frames/monitor/KXG5_MonitorWidget.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/sense/KXG5_SenseScreenWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "shared/ShareManBase.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace tavrel {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class LiveViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        // The driver's side, made before the window so that all are
        // registered before sharing starts.
        for (const TShareVarSpec& s :
             {sense_vars::FixedThreshold, sense_vars::PressRatio, sense_vars::PressThresh, sense_vars::PressValue,
              sense_vars::ChangeStart, sense_vars::ChangeStop, sense_vars::ChangeCancel, sense_vars::ChangeBusy,
              TShareVarSpec{"Grapher0", "Length", "Int", 1, false}, TShareVarSpec{"Grapher0", "Diff", "Float", 66, false},
              TShareVarSpec{"Grapher1", "Length", "Int", 1, false}, TShareVarSpec{"Grapher1", "Diff", "Float", 66, false},
              TShareVarSpec{"Output", "X", "Float", 1, false}, TShareVarSpec{"Output", "Y", "Float", 1, false},
              TShareVarSpec{"Output", "Button", "Int", 1, false}}) {
            const std::string name = std::string(s.Section) + "/" + s.Name;
            vars_[name] = AddShareVar(poly_, s, [this, name](TObject*) { ++writes[name]; });
        }
        TShareManBase::GetShareManBase()->SetMaster(true);
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_},
                                                      "/opt/tv/Tavrel_Control");
        window_->SlowTimer().stop();  // ticked by hand
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->Tick();  // sharing starts
        Poll();
        writes.clear();
    }
    void TearDown() override { window_.reset(); }

    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    void Show(int tab)
    {
        QTabBar* bar = window_->PageMain()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        ASSERT_EQ(window_->PageMain()->currentIndex(), tab);
    }
    TShareVarBase* Var(const std::string& name) { return vars_.at(name); }
    void Profile(int channel, int length, float peakAt)
    {
        const std::string section = "Grapher" + std::to_string(channel);
        for (int i = 0; i < 66; ++i) Var(section + "/Diff")->SetValueFloatXA(i, i == peakAt ? 300.0f : 5.0f);
        Var(section + "/Length")->SetValueInt(length);
        Poll();
    }
    void Position(float x, float y, int button)
    {
        Var("Output/X")->SetValueFloatX(x);
        Var("Output/Y")->SetValueFloatX(y);
        Var("Output/Button")->SetValueInt(button);
        Poll();
    }

    std::map<std::string, int> writes;
    TShareVarPoly poly_;
    std::map<std::string, TShareVarBase*> vars_;
    platform::QtExecutor executor_{&test::App()};
    test::RecordingLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

TEST_F(LiveViews, TheGraphTabShowsOneBarPerChannelOfEachAxis)
{
    TKXGF5_GraphWidget* graph = window_->GraphWidget();
    Profile(0, 16, 3);
    EXPECT_EQ(graph->Graph1()->Length(), 0) << "drawn only while the tab is shown";

    Show(tab_Graph);
    const int sheetWidth = window_->TabSheet(tab_Graph)->width();
    EXPECT_EQ(graph->Graph1()->geometry(), QRect(0, 0, sheetWidth / 2, graph->height()));
    EXPECT_EQ(graph->Graph2()->x(), sheetWidth / 2);

    struct Case {
        int channel, length, bars;
    };
    // Above the 66 values there are: 66; negative: no bars, and no fault.
    for (const Case c : {Case{0, 16, 16}, Case{0, 12, 12}, Case{1, 16, 16}, Case{0, 100, 66}, Case{1, -1, 0},
                         Case{0, std::numeric_limits<int>::min(), 0}}) {
        SCOPED_TRACE(std::to_string(c.channel) + ": " + std::to_string(c.length));
        Profile(c.channel, c.length, 5);
        TKX5_Graph* g = c.channel == 0 ? graph->Graph1() : graph->Graph2();
        EXPECT_EQ(g->Length(), c.bars);
        if (c.bars > 5) {
            EXPECT_EQ(g->Item(5)->Position(), 300.0f);
            EXPECT_EQ(g->Item(4)->Position(), 5.0f);
        }
    }

    // Values that are not numbers have no place on a bar: drawn nowhere.
    Var("Grapher0/Diff")->SetValueFloatXA(0, kNaN);
    Var("Grapher0/Diff")->SetValueFloatXA(1, kInf);
    Var("Grapher0/Diff")->SetValueFloatXA(2, -kInf);
    Var("Grapher0/Length")->SetValueInt(3);
    Poll();
    EXPECT_EQ(graph->Graph1()->Length(), 3);
    graph->grab();
}

// The colour that dominates the gauge's pixels, white aside.
std::map<QRgb, int> Colours(const QImage& image)
{
    std::map<QRgb, int> n;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            if (c != 0xFFFFFF) ++n[c];
        }
    return n;
}

TEST_F(LiveViews, TheMonitorTabTracesTouchesInTheirColoursAndClears)
{
    TKX5_GaugeXY* gauge = window_->MonitorWidget()->Gauge();
    Show(tab_Monitor);
    ASSERT_GT(gauge->width(), 200);
    Position(0.1f, 0.1f, 1);
    Position(0.4f, 0.1f, 1);  // a touch: green
    Position(0.1f, 0.6f, 2);
    Position(0.4f, 0.6f, 2);  // a press: red
    Position(0.8f, 0.8f, 0);  // no touch: nothing
    Position(0.9f, 0.9f, 0);
    const QImage drawn = gauge->grab().toImage();
    std::map<QRgb, int> colours = Colours(drawn);
    EXPECT_GT(colours[0x008000], 0.25 * gauge->width()) << "a green line";
    EXPECT_GT(colours[0xFF0000], 0.25 * gauge->width()) << "a red line";
    // The touch line runs along its row, the press line along its own.
    const int touchRow = static_cast<int>(0.1f * gauge->height());
    const int pressRow = static_cast<int>(0.6f * gauge->height());
    EXPECT_EQ(drawn.pixel(gauge->width() / 4, touchRow) & 0xFFFFFF, 0x008000u);
    EXPECT_EQ(drawn.pixel(gauge->width() / 4, pressRow) & 0xFFFFFF, 0xFF0000u);
    // Positions that are not numbers draw nothing and do no harm.
    Position(kNaN, 0.5f, 1);
    Position(kInf, -kInf, 1);

    QTest::mouseClick(window_->MonitorWidget()->ClearButton(), Qt::LeftButton);
    colours = Colours(gauge->grab().toImage());
    EXPECT_EQ(colours[0x008000] + colours[0xFF0000], 0) << "the Clear button wipes the trace";

    // A touch, then sixty ticks on the tab wipe it; time on another tab does
    // not count.
    Position(0.1f, 0.1f, 1);
    Position(0.4f, 0.1f, 1);
    for (int i = 0; i < 30; ++i) window_->Tick();
    Show(tab_Graph);
    for (int i = 0; i < 40; ++i) window_->Tick();
    Show(tab_Monitor);
    EXPECT_GT(Colours(gauge->grab().toImage())[0x008000], 0) << "still there after 30 ticks on the tab";
    for (int i = 0; i < 29; ++i) window_->Tick();
    EXPECT_GT(Colours(gauge->grab().toImage())[0x008000], 0) << "59 ticks on the tab";
    window_->Tick();
    EXPECT_EQ(Colours(gauge->grab().toImage())[0x008000], 0) << "wiped at the sixtieth";
}

TEST_F(LiveViews, TheSensitivityTabSyncsItsSlidersAndRunsTheTimedChange)
{
    TKXGF5_SenseAWidget* sense = window_->SenseAWidget();
    Show(tab_Sense);
    Poll();
    EXPECT_FALSE(sense->FixedThreshold()->isEnabled()) << "no timed change runs";
    EXPECT_FALSE(sense->PressRatio()->isEnabled());
    EXPECT_FALSE(sense->KeepChangesButton()->isEnabled());
    EXPECT_FALSE(sense->DiscardChangesButton()->isEnabled());
    EXPECT_TRUE(sense->ChangeSettingsButton()->isEnabled());

    Var("Sense/FixedThreshold")->SetValueFloatX(290.0f);
    Var("Sense/PressRatio")->SetValueFloatX(0.1f);
    window_->Tick();
    Poll();
    EXPECT_EQ(sense->FixedThreshold()->value(), 210);
    EXPECT_EQ(sense->PressRatio()->value(), 10);
    EXPECT_EQ(sense->GraphPressThresh()->Max(), 290.0f);
    EXPECT_EQ(sense->GraphPressValue()->Max(), 290.0f);
    EXPECT_EQ(writes["Sense/FixedThreshold"], 0) << "290.5 lies within half a step";
    EXPECT_EQ(writes["Sense/PressRatio"], 0) << "showing the ratio leaves it";
    EXPECT_EQ(Var("Sense/PressRatio")->ValueFloat(), 0.1f);

    // The live levels, as the driver writes them.
    Var("Sense/PressThresh")->SetValueFloatX(29.0f);
    Var("Sense/PressValue")->SetValueFloat(150.0f);
    Poll();
    EXPECT_EQ(sense->GraphPressThresh()->Item(0)->Position(), 29.0f);
    EXPECT_EQ(sense->GraphPressValue()->Item(0)->Position(), 150.0f);
    // Levels that are not numbers have no place on the bars: no marker.
    Var("Sense/PressThresh")->SetValueFloatX(kNaN);
    Var("Sense/PressValue")->SetValueFloat(-kInf);
    Poll();
    sense->grab();

    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    QTest::mouseClick(sense->ChangeSettingsButton(), Qt::LeftButton);
    Poll();
    EXPECT_EQ(writes["Sense/ChangeStart"], 2) << "two clicks, two triggers";

    Var("Sense/ChangeBusy")->SetValueBool(true);
    Poll();
    for (QWidget* w : std::initializer_list<QWidget*>{sense->FixedThreshold(), sense->PressRatio(),
                                                      sense->KeepChangesButton(), sense->DiscardChangesButton()})
        EXPECT_TRUE(w->isEnabled());
    // The user drags the threshold to its left end and steps the ratio up.
    sense->FixedThreshold()->setFocus();
    QTest::keyClick(sense->FixedThreshold(), Qt::Key_Home);
    QTest::keyClick(sense->PressRatio(), Qt::Key_Right);
    Poll();
    EXPECT_EQ(Var("Sense/FixedThreshold")->ValueFloat(), 490.5f);
    EXPECT_EQ(sense->GraphPressValue()->Max(), 490.5f);
    EXPECT_EQ(Var("Sense/PressRatio")->ValueFloat(), 11.5f * 0.01f);

    // "Keep Changes" is held until it clicks; a click is not enough.
    QTest::mouseClick(sense->KeepChangesButton(), Qt::LeftButton);
    QTest::mousePress(sense->KeepChangesButton(), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return !sense->KeepChangesButton()->isDown(); }, std::chrono::seconds(5)));
    QTest::mouseRelease(sense->KeepChangesButton(), Qt::LeftButton);
    QTest::mouseClick(sense->DiscardChangesButton(), Qt::LeftButton);
    Poll();
    EXPECT_EQ(writes["Sense/ChangeStop"], 1);
    EXPECT_EQ(writes["Sense/ChangeCancel"], 1);
    Var("Sense/ChangeBusy")->SetValueBool(false);
    Poll();
    EXPECT_FALSE(sense->FixedThreshold()->isEnabled());

    // A threshold that is not a number moves nothing into the driver.
    writes.clear();
    Var("Sense/FixedThreshold")->SetValueFloatX(kNaN);
    window_->Tick();
    Poll();
    EXPECT_EQ(sense->FixedThreshold()->value(), 500);
    EXPECT_EQ(writes["Sense/FixedThreshold"], 0);
    sense->grab();
}

TEST_F(LiveViews, TheSenseScreenExistsHidden)
{
    TKXGF5_SenseScreenWidget* screen = window_->SenseScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_FALSE(screen->Target0()->isVisibleTo(screen));
    EXPECT_FALSE(screen->TouchLabel()->isVisibleTo(screen));
    EXPECT_FALSE(screen->ReleaseLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->Target2()->isVisibleTo(screen));
    EXPECT_EQ(screen->Target2()->Shape(), tgst_Rectangle);
}

// "Keep Changes" clicks once it has been held down, while still held; a
// shorter press, or one whose pointer left the button meanwhile, does nothing.
TEST(SenseWindow, KeepChangesClicksOnlyWhenHeld)
{
    test::App();
    TKXGF5_HoldButton keep("Keep Changes", 200, nullptr);
    keep.resize(137, 40);
    keep.show();
    int clicks = 0;
    QObject::connect(&keep, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint middle = keep.rect().center();

    struct Case {
        const char* name;
        bool leaves;   // the pointer goes off the button and back while held
        int holdMs;    // how long it is held before the release
        int clicks;
    };
    const Case cases[] = {{"a click", false, 0, 0},
                          {"a press shorter than the hold", false, 50, 0},
                          {"held", false, 600, 1},
                          {"held, off the button and back", true, 600, 0}};
    for (const Case& c : cases) {
        clicks = 0;
        QTest::mousePress(&keep, Qt::LeftButton, {}, middle);
        if (c.leaves) {
            QTest::mouseMove(&keep, QPoint(-20, -20));
            QTest::mouseMove(&keep, middle);
        }
        if (c.holdMs > 0) QTest::qWait(c.holdMs);
        if (c.clicks > 0) {
            EXPECT_EQ(clicks, c.clicks) << c.name << ": before the release";
        }
        QTest::mouseRelease(&keep, Qt::LeftButton, {}, middle);
        QTest::qWait(c.holdMs > 0 ? 300 : 0);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

}  // namespace
}  // namespace tavrel
