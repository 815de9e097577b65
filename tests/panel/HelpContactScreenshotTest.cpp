// The Contact and Help tabs and the Help tab's dialogs on a real X server
// (Xvfb), photographed into the test output folder for a person to look at.

#include "driver/host/Editions.h"
#include "panel/frames/KXG5_About.h"
#include "panel/frames/KXG5_ContactWidget.h"
#include "panel/frames/KXG5_HelpWidget.h"
#include "panel/frames/KXG5_License.h"
#include "panel/frames/KXG5_MainWindow.h"
#include "panel/frames/KXG5_UserManual.h"
#include "panel/frames/KXG5_Version.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/XvfbQtApp.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/TestDirs.h"

#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

void Shoot(QWidget* any, const std::string& name)
{
    QTest::qWait(150);
    const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
    fs::create_directories(out);
    const fs::path file = out / name;
    ASSERT_TRUE(any->screen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG")) << file;
    std::printf("screenshot written to %s\n", file.c_str());
}

TEST(PanelScreenshot, ContactAndHelpTabsWithTheirDialogs)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOnXvfb(xvfb)) << xvfb.Error();

    const fs::path folder = test::CaseDir() / "prog";
    fs::create_directories(folder);
    std::ofstream(folder / "Tavrel.INI") << "[Product]\nVersion=Tavrel v1.00\n";

    platform::QtExecutor executor(&test::App());
    test::RecordingLauncher launcher;
    TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, folder / "Tavrel_Control");
    window.SlowTimer().stop();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Tick();
    window.Tick();  // the second tick reads the version

    // The page and its pictures are there and rendered.
    QTextBrowser* page = window.ContactWidget();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->toPlainText().contains("Example Touch Co"));
    for (const char* picture : {"images/touch_logo.gif", "images/spacer.gif"}) {
        const QVariant image = page->document()->resource(QTextDocument::ImageResource, QUrl(picture));
        EXPECT_TRUE(image.isValid() && !image.value<QImage>().isNull()) << picture;
    }
    Shoot(&window, "panel_contact_tab.png");

    QTabBar* bar = window.PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Help).center());
    Shoot(&window, "panel_help_tab.png");

    const std::pair<QDialog*, const char*> dialogs[] = {
        {window.UserManualDialog(), "panel_help_user_manual.png"},
        {window.VersionDialog(), "panel_help_version.png"},
        {window.LicenseDialog(), "panel_help_license.png"},
        {window.AboutDialog(), "panel_help_about.png"},
    };
    for (const auto& [dialog, name] : dialogs) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        Shoot(&window, name);
        dialog->accept();
    }
    EXPECT_EQ(window.VersionDialog()->DriverVersionValueLabel()->text(), "Tavrel v1.00");

    // The other editions' pages, as their Contact tab shows them.
    for (int row = 0; row < 3; ++row) {
        const fs::path other = test::CaseDir() / ("row" + std::to_string(row));
        fs::create_directories(other);
        TKXGF5_ContactWidget browser(nullptr);
        browser.resize(window.TabSheet(tab_Contact)->size());
        TKXGF5_Contact contact(other / platform::ExecutableName(EditionText(row, ec_ControlExeName)),
                               EmbeddedContactFiles, &browser);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        QTest::qWait(100);
        const fs::path file = fs::path(TAVREL_TEST_OUTPUT_DIR) / ("panel_contact_page_row" + std::to_string(row) + ".png");
        ASSERT_TRUE(browser.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
    }
}

}  // namespace
}  // namespace tavrel
