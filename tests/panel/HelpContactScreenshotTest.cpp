// The Contact and Help tabs and the Help tab's dialogs on a real X server
// (Xvfb), photographed into the test output folder for a person to look at.

#include "contract/Editions.h"
#include "panel/frames/contact/KXG5_ContactWidget.h"
#include "panel/frames/help/KXG5_About.h"
#include "panel/frames/help/KXG5_HelpWidget.h"
#include "panel/frames/help/KXG5_License.h"
#include "panel/frames/help/KXG5_UserManual.h"
#include "panel/frames/help/KXG5_Version.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/panel/XvfbScreenshot.h"
#include "tests/support/TestDirs.h"

#include <QDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

// Photographs the main window's Contact and Help tabs, the four Help dialogs, the message for a
// licence that cannot be opened, and three other editions' contact pages. The test ticks the
// window by hand, shows the dialogs without running them modally and closes each before the next,
// so one thread can both show and photograph them. The helper takes the whole screen that a widget
// is on, which is how a dialog lying over the window gets into the picture.
void Shoot(QWidget* any, const std::string& name)
{
    // An exposed window need not be painted yet, so events run a little longer first.
    QTest::qWait(150);
    // A failed ASSERT leaves this helper and not the test that called it, so the remaining
    // pictures are still tried.
    ASSERT_FALSE(test::SaveScreen(any->screen(), name).empty()) << name;
}

TEST(PanelScreenshot, ContactAndHelpTabsWithTheirDialogs)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOn(xvfb));

    const fs::path folder = test::CaseDir() / "prog";
    fs::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the window can read it.
    std::ofstream(folder / "Tavrel.INI") << "[Product]\nVersion=Tavrel v1.00\n";

    platform::QtExecutor executor(&test::App());
    test::RecordingLauncher launcher;
    TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, folder / "Tavrel_Control");
    // With the timer stopped, the ticks below are counted exactly.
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
    Shoot(&window, "panel_contact_tab");

    QTabBar* bar = window.PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Help).center());
    Shoot(&window, "panel_help_tab");

    const std::pair<QDialog*, const char*> dialogs[] = {
        {window.UserManualDialog(), "panel_help_user_manual"},
        {window.VersionDialog(), "panel_help_version"},
        {window.LicenseDialog(), "panel_help_license"},
        {window.AboutDialog(), "panel_help_about"},
    };
    for (const auto& [dialog, name] : dialogs) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        Shoot(&window, name);
        dialog->accept();
    }
    EXPECT_EQ(window.VersionDialog()->DriverVersionValueLabel()->text(), "Tavrel v1.00");

    // No viewer for the licence text: the opener fails and the panel says so.
    {
        const fs::path bin = test::CaseDir() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // Copied into a string, because setenv may invalidate what getenv returned.
        const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", bin.c_str(), 1);
        // Declared before the dialog that uses it, so it is destroyed after it.
        platform::SpawnProgramLauncher opener;
        TKXGF5_License licence(&window, opener);
        licence.SetFileName((folder / "License.txt").string());
        licence.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&licence));
        QTest::mouseClick(licence.UserManualPanel(), Qt::LeftButton);
        // The result is kept and PATH put back before the ASSERT, which would otherwise leave the
        // test with the stub folder as the whole PATH.
        const bool said = QTest::qWaitFor(
            [&] { return licence.OpenFailureBox() != nullptr && licence.OpenFailureBox()->isVisible(); }, 10000);
        ::setenv("PATH", oldPath.c_str(), 1);
        ASSERT_TRUE(said);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(licence.OpenFailureBox()));
        Shoot(&window, "panel_help_license_cannot_open");
        licence.OpenFailureBox()->accept();
    }

    // The other editions' pages, as their Contact tab shows them.
    for (int row = 0; row < 3; ++row) {
        const fs::path other = test::CaseDir() / ("row" + std::to_string(row));
        fs::create_directories(other);
        TKXGF5_ContactWidget browser(nullptr);
        browser.resize(window.TabSheet(tab_Contact)->size());
        // The constructor writes the edition's files and loads the page into the browser; the row
        // follows from the program's name. Being declared after the browser, it is destroyed
        // first.
        TKXGF5_Contact contact(other / platform::ExecutableName(EditionText(row, ec_ControlExeName)),
                               EmbeddedContactFiles, &browser);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        QTest::qWait(100);
        // grab renders the widget itself, so windows lying over it do not show.
        ASSERT_FALSE(test::SavePicture(browser.grab(), "panel_contact_page_row" + std::to_string(row)).empty());
    }
}

}  // namespace
}  // namespace tavrel
