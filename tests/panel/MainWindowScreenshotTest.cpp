// The panel's main window on a real X server (Xvfb), photographed into the
// test output folder for a person to look at.

#include "panel/frames/KXG5_MainWindow.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/XvfbQtApp.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/TestDirs.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

TEST(PanelScreenshot, TheMainWindowUnderX11)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOnXvfb(xvfb)) << xvfb.Error();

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

    const QPixmap shot = window.screen()->grabWindow(0);
    const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
    fs::create_directories(out);
    const fs::path file = out / "panel_main_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
    RecordProperty("screenshot", file.string());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    QTest::qWait(200);
    const fs::path comms = out / "panel_connection_tab.png";
    ASSERT_TRUE(window.screen()->grabWindow(0).save(QString::fromStdString(comms.string()), "PNG")) << comms;
    std::printf("screenshot written to %s\n", file.c_str());
}

}  // namespace
}  // namespace tavrel
