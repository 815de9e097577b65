// The frames on their Qt widgets in the main window, offscreen, with the
// driver's side of their variables in this process: a tick or a poll that
// moves a real control runs its handler through the control adapters, and
// the control writes its variable back.

#include "contract/CommCatalogue.h"
#include "contract/OutputCatalogue.h"
#include "contract/TuningCatalogue.h"
#include "panel/controls/KX5_Panel.h"
#include "panel/frames/comms/KXG5_CommsWidgets.h"
#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "shared/ShareManBase.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"

#include <QCheckBox>
#include <QImage>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(FramesWindow, TicksAndPollsMoveTheRealControlsWhichWriteBack)
{
    test::App();
    // The driver's side, registered before the panel joins the group.
    TShareVarPoly driver;
    TShareVarBase* top = AddShareVar(driver, edge_vars::TopGain);
    TShareVarBase* right = AddShareVar(driver, edge_vars::RightGain);
    TShareVarBase* inner = AddShareVar(driver, dewiggle_vars::Inner);
    TShareVarBase* advanced = AddShareVar(driver, dewiggle_vars::Advanced);
    TShareVarBase* port = AddShareVar(driver, comm_vars::Port);
    TShareVarBase* pressType = AddShareVar(driver, output_vars::PressType);
    TShareVarBase* enabled = AddShareVar(driver, output_vars::Enabled);
    // This process plays the driver: the master of the group.
    TShareManBase::GetShareManBase()->SetMaster(true);

    platform::QtExecutor executor(&test::App());
    test::RecordingLauncher launcher;
    TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, "/nowhere/Tavrel_Control");
    window.SlowTimer().stop();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTabBar* bar = window.PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    EXPECT_TRUE(window.CommsAWidget()->isEnabled());
    EXPECT_TRUE(window.CommsBWidget()->isEnabled());
    EXPECT_FALSE(window.EdgeWidget()->isEnabled());
    // The connection frames in their quarters of the tab.
    const QWidget* sheet = window.TabSheet(tab_Comms);
    const TKXGF5_CommsPlacement p = CommsPlacement(sheet->width(), sheet->height());
    EXPECT_EQ(window.CommsAWidget()->geometry(), QRect(p.CommsA.Left, p.CommsA.Top, p.CommsA.Width, p.CommsA.Height));
    EXPECT_EQ(window.CommsBWidget()->geometry(), QRect(p.CommsB.Left, p.CommsB.Top, p.CommsB.Width, p.CommsB.Height));
    EXPECT_GT(p.CommsA.Top, p.Status.Top + p.Status.Height);
    EXPECT_GT(p.CommsB.Left, p.Status.Left + p.Status.Width);

    window.Tick();  // joins the group
    ASSERT_TRUE(window.Logic().SharingStarted());

    top->SetValueFloatX(0.5f);
    right->SetValueFloatX(1.0f);
    inner->SetValueFloatX(0.5f);
    advanced->SetValueBoolX(true);
    port->SetValueIntX(9);
    pressType->SetValueIntX(2);
    enabled->SetValueBoolX(true);
    window.Tick();

    TKXGF5_EdgeWidget* edge = window.EdgeWidget();
    EXPECT_EQ(edge->Slider(TKXGF5_EdgeWidget::e_Top)->value(), 75);
    EXPECT_EQ(top->ValueFloat(), 0.5f) << "showing a gain leaves it";
    EXPECT_EQ(edge->Slider(TKXGF5_EdgeWidget::e_Right)->value(), 50);
    EXPECT_EQ(right->ValueFloat(), 1.0f);
    EXPECT_EQ(edge->Slider(TKXGF5_EdgeWidget::e_Bottom)->value(), 0) << "a gain of 0 leaves it";

    TKXGF5_LinearityWidget* line = window.LinearityWidget();
    EXPECT_EQ(line->DeWiggleSlider()->value(), 50);
    EXPECT_EQ(inner->ValueFloat(), 0.5f);
    EXPECT_TRUE(line->AdvancedCheckBox()->isChecked());
    EXPECT_TRUE(line->LinearityGroupBox()->isVisibleTo(line));

    EXPECT_EQ(window.CommsAWidget()->CommsStatusMemo()->Captions().Lines(),
              (std::vector<std::string>{"", "Touchscreen", "Found on", "USB", " "}));
    EXPECT_TRUE(window.CommsBWidget()->UsbPanel()->isVisibleTo(window.CommsBWidget()));
    EXPECT_FALSE(window.CommsBWidget()->SerialPanel()->isVisibleTo(window.CommsBWidget()));

    // The mouse frame follows its variables at the polls.
    TKXGF5_OutputAWidget* mouse = window.OutputAWidget();
    EXPECT_TRUE(test::RunEventsUntil([&] { return mouse->PressTypeButtons().Button(2)->isChecked(); }, 5s));
    EXPECT_TRUE(test::RunEventsUntil([&] { return mouse->OutputEnabledCheckBox()->isChecked(); }, 5s));
    // Switched off, no press type shows; choosing one switches it on.
    enabled->SetValueBoolX(false);
    EXPECT_TRUE(test::RunEventsUntil([&] { return mouse->PressTypeButtons().ItemIndex() == -1; }, 5s));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Output).center());
    QTest::mouseClick(mouse->PressTypeButtons().Button(2), Qt::LeftButton);
    EXPECT_TRUE(enabled->ValueBool());
    EXPECT_TRUE(mouse->PressTypeButtons().Button(2)->isChecked());
    TShareManBase::GetShareManBase()->SetMaster(false);
}

// The pixels of a slider in (about) the colour of its filled groove.
int FilledPixels(QSlider* s)
{
    const QImage img = s->grab().toImage();
    const QColor fill = s->palette().color(QPalette::Highlight);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 90)
                ++n;
        }
    return n;
}

// Each slider's "Max" end points toward its edge of the screen, so Top and
// Left count their positions from the other end than Right and Bottom; all
// four read alike all the same: empty at a gain of 0, full at 2.
TEST(FramesWindow, TheFourEdgeGainsFillFromMinTowardMax)
{
    test::App();
    TKXGF5_EdgeWidget edge(nullptr);
    edge.resize(594, 454);
    edge.show();
    struct Case {
        const char* name;
        TKXGF5_EdgeWidget::Edge edge;
        int gain0, gain2;  // the positions of a gain of 0 and of 2
    };
    const Case cases[] = {{"top", TKXGF5_EdgeWidget::e_Top, 100, 0},
                          {"bottom", TKXGF5_EdgeWidget::e_Bottom, 0, 100},
                          {"left", TKXGF5_EdgeWidget::e_Left, 100, 0},
                          {"right", TKXGF5_EdgeWidget::e_Right, 0, 100}};
    for (const Case& c : cases) {
        QSlider* s = edge.Slider(c.edge);
        s->setValue(c.gain0);
        const int empty = FilledPixels(s);
        s->setValue(c.gain2);
        const int full = FilledPixels(s);
        EXPECT_LT(empty, 5) << c.name << " looks filled at a gain of 0";
        EXPECT_GT(full, 40) << c.name << " looks empty at a gain of 2";
    }
}

}  // namespace
}  // namespace tavrel
