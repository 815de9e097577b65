// The panel's main window on a real X server (Xvfb), photographed into the
// test output folder for a person to look at.

#include "panel/frames/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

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
}

}  // namespace
}  // namespace tavrel
