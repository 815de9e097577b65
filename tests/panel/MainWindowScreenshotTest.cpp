// The panel's main window on a real X server (Xvfb), photographed into the
// test output folder for a person to look at.

#include "panel/frames/calib/KXG5_CalibScreenForm.h"
#include "panel/frames/calib/KXG5_CalibWidget.h"
#include "panel/frames/common/KXG5_PressPanel.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

TEST(PanelScreenshot, TheMainWindowUnderX11)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOn(xvfb));

    platform::QtExecutor executor(&test::App());
    test::RecordingLauncher launcher;
    TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, "/opt/tv/Tavrel_Control");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Tick();
    QTest::qWait(200);

    EXPECT_EQ(window.pos(), QPoint(30, 30));
    QTabBar* bar = window.PageMain()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << "tab " << i << " lies within the bar";
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), bar->tabRect(i).width())
            << "the caption " << bar->tabText(i).toStdString() << " fits its tab";
    }

    const fs::path file = test::SaveScreen(window.screen(), "panel_main_window");
    ASSERT_FALSE(file.empty());
    RecordProperty("screenshot", file.string());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    QTest::qWait(200);
    ASSERT_FALSE(test::SaveScreen(window.screen(), "panel_connection_tab").empty());

    // The calibration tab without a driver: the start panel greyed, and a
    // click on it brings up no screen.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Calib).center());
    QTest::qWait(200);
    TKXGF5_PressPanel* start = window.CalibWidget()->StartCalibrationPanel();
    EXPECT_FALSE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    QTest::qWait(200);
    EXPECT_FALSE(window.CalibScreen()->isVisible());
    ASSERT_FALSE(test::SaveScreen(window.screen(), "panel_calibration_tab_no_driver").empty());

    // Save and Exit with changed settings and no driver: the notice that
    // nothing was saved, over the window; then NO to the exit prompt.
    window.Logic().KXGF5_Status.WriteDirty(true);
    fs::path notice;
    QTimer::singleShot(300, [&] {
        notice = test::SaveScreen(window.screen(), "panel_not_saved_notice");
        window.NotSavedDialog()->accept();
        QTimer::singleShot(100, [&] { window.ExitDialog()->reject(); });
    });
    QTest::mouseClick(window.SaveAndExitButton(), Qt::LeftButton);
    EXPECT_FALSE(notice.empty());

    // The notice after a save that the driver could not make: its longest
    // lines.
    window.NotSavedDialog()->SetLines(NotSavedReason(so_Failed), NotSavedKept(so_Failed));
    window.NotSavedDialog()->show();
    QTest::qWait(200);
    EXPECT_FALSE(test::SaveScreen(window.screen(), "panel_save_failed_notice").empty());
    window.NotSavedDialog()->hide();
}

}  // namespace
}  // namespace tavrel
