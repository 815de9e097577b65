// The Help tab, its dialogs and the Contact page, offscreen: the files each
// edition writes into its folder, what is kept and what is refused there, the
// version that the driver wrote, and the documents handed to the desktop's
// opener by real processes.

#include "contract/Editions.h"
#include "driver/host/KX5_ProcessFrm.h"
#include "panel/frames/contact/KXG5_ContactWidget.h"
#include "panel/frames/help/KXG5_About.h"
#include "panel/frames/help/KXG5_Help.h"
#include "panel/frames/help/KXG5_HelpWidget.h"
#include "panel/frames/help/KXG5_License.h"
#include "panel/frames/help/KXG5_UserManual.h"
#include "panel/frames/help/KXG5_Version.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/ProgramLauncher.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "platform/qt/QtExecutor.h"
#include "shared/ShareManager.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tavrel {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// The panel's program file of an edition row, in folder.
fs::path ControlProgram(const fs::path& folder, int row)
{
    // The name carries the edition: TKXGF5_Contact is handed no row number and has to arrive at
    // the same row from this path.
    return folder / platform::ExecutableName(EditionText(row, ec_ControlExeName));
}

// Loads nothing and keeps the paths in call order, so a test can check both which page was asked
// for and that it was asked for once.
class RecordingContactView final : public TKXGF5_ContactView {
public:
    void Navigate(const std::string& path) override { pages.push_back(path); }
    void SetFrameEnabled(bool) override {}
    std::vector<std::string> pages;
};

// Puts every Show call into one list, its kind first and then its file or version, so a single
// comparison covers what was shown, in which order and with what.
class RecordingHelpView final : public TKXGF5_HelpView {
public:
    void ShowUserManual(const std::string& fileName) override { shown.push_back("manual " + fileName); }
    // ShowVersion carries no text, so the entry takes what SetVersionText gave last. Showing
    // before setting would be recorded as "version unset".
    void ShowVersion() override { shown.push_back("version " + version); }
    void ShowLicense(const std::string& fileName) override { shown.push_back("licence " + fileName); }
    void ShowAbout() override { shown.push_back("about"); }
    void SetVersionText(const std::string& text) override { version = text; }
    void SetFrameEnabled(bool) override {}
    // Not empty, because an empty text is a valid answer: it is what a missing version gives.
    std::string version = "unset";
    std::vector<std::string> shown;
};

// The shipped edition's panel started from a folder of its own, its timer
// ticked by hand.
class PanelInFolder : public ::testing::Test {
protected:
    // The folder has to exist before Open, since the window writes its contact files there while
    // it is being constructed.
    void SetUp() override
    {
        test::App();
        fs::create_directories(folder_);
    }
    // Destroys the window while the executor and the launcher it was given still exist.
    void TearDown() override { window_.reset(); }

    // Not part of SetUp, so a test can first put a settings file into the folder or lock it, and
    // can capture what the constructor prints.
    TKXGF5_MainWindow& Open()
    {
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_},
                                                      ControlProgram(folder_, 3));
        // From here a tick happens when the test calls Tick, which the tests that tell the first
        // tick from the second rely on.
        window_->SlowTimer().stop();
        window_->show();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    fs::path folder_ = test::CaseDir() / "prog";
    // Member initialisers run before SetUp, so this call to App comes ahead of the one there. The
    // window is declared last, as it uses the executor and the launcher.
    platform::QtExecutor executor_{&test::App()};
    test::RecordingLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

// ---------------------------------------------------------------- contact

// The edition's files as they are kept with the sources, which the build
// carries into the program: what a fresh folder must hold, byte for byte.
fs::path SourceSet(int row) { return fs::path(TAVREL_CONTACT_SOURCE_DIR) / ("row" + std::to_string(row)); }

// The files below a folder, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    // The iterator does not descend into linked folders. Folders themselves are not listed, just
    // the files in them.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
    // Directory order is unspecified; without sorting, two equal folders could compare as
    // different.
    std::sort(files.begin(), files.end());
    return files;
}

enum class Kind { Page, Gif, Png, Jpeg, Licence };

// Goes by the first bytes and not by the file name. A licence text has no signature, so anything
// that is not empty and holds no NUL byte passes.
bool IsKind(const std::string& bytes, Kind kind)
{
    // compare shortens the range to what is there, so a file shorter than the signature is simply
    // unequal. The view made from a literal ends at its first NUL, so a signature with a zero byte
    // in it would be cut short here.
    const auto starts = [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
    switch (kind) {
    case Kind::Page: return starts("<html");
    case Kind::Gif: return starts("GIF87a") || starts("GIF89a");
    case Kind::Png: return starts("\x89PNG\r\n\x1a\n");
    case Kind::Jpeg: return starts("\xff\xd8\xff");
    case Kind::Licence: return !bytes.empty() && bytes.find('\0') == std::string::npos;
    }
    // Reached just for a value outside the enumeration; each named kind returns from the switch.
    return false;
}

// Takes every edition through a first start in an empty folder and compares the result three ways:
// with the source files byte for byte, with the embedded list, and with a table of expected kinds
// written out by hand.
TEST(ContactFiles, EachEditionWritesItsSetIntoAFreshFolder)
{
    test::App();
    for (int row = 0; row < EditionCount; ++row) {
        SCOPED_TRACE("edition row " + std::to_string(row));
        const fs::path folder = test::CaseDir() / ("row" + std::to_string(row));
        fs::create_directories(folder);
        RecordingContactView view;
        TKXGF5_Contact contact(ControlProgram(folder, row), EmbeddedContactFiles, &view);
        // The row is found from the program name alone. If it were wrong, all later comparisons
        // would be against another edition's files, so the test stops here.
        ASSERT_EQ(contact.EditionRow(), row);

        const std::vector<TKXGF5_EmbeddedFile> set = EmbeddedContactFiles(row);
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(fs::path(set.front().Name).extension(), ".htm") << "the page comes first";
        EXPECT_EQ(contact.PagePath(), (folder / set.front().Name).string());
        // One entry exactly: the constructor asks for the page itself, and does so once.
        EXPECT_EQ(view.pages, std::vector<std::string>{contact.PagePath()});

        // Every file of the edition, and nothing else, as kept with the sources.
        const std::vector<std::string> files = FilesUnder(SourceSet(row));
        EXPECT_EQ(FilesUnder(folder), files);
        for (const std::string& f : files) EXPECT_EQ(ReadWholeFile(folder / f), ReadWholeFile(SourceSet(row) / f)) << f;

        // The kinds and places of each set, in their order.
        struct Expected {
            Kind kind;
            const char* subfolder;
        };
        // One line per edition row, in row order, and within it the files in the order of the
        // embedded set. A new edition needs its line here, because the loop runs to EditionCount
        // and uses the row as index.
        const std::vector<std::vector<Expected>> kinds = {
            {{Kind::Page, ""}, {Kind::Gif, "images"}},
            {{Kind::Page, ""}, {Kind::Png, "images"}, {Kind::Jpeg, "images"}},
            {{Kind::Page, ""}, {Kind::Png, "images"}, {Kind::Jpeg, "images"}, {Kind::Gif, "images"}, {Kind::Licence, ""}},
            {{Kind::Page, ""}, {Kind::Gif, "images"}, {Kind::Gif, "images"}, {Kind::Licence, ""}},
        };
        // Checked with ASSERT, since the loop below uses the same index for both lists.
        ASSERT_EQ(set.size(), kinds[static_cast<size_t>(row)].size());
        bool licence = false;
        for (size_t i = 0; i < set.size(); ++i) {
            const TKXGF5_EmbeddedFile& f = set[i];
            const fs::path path = folder / f.Subfolder / f.Name;
            const Expected& k = kinds[static_cast<size_t>(row)][i];
            EXPECT_EQ(f.Subfolder, k.subfolder) << f.Name;
            EXPECT_TRUE(IsKind(ReadWholeFile(path), k.kind)) << path;
            // The size is compared with the source file and not with the written one, so a wrong
            // embedded size is seen on its own.
            EXPECT_EQ(static_cast<uintmax_t>(f.Size), fs::file_size(SourceSet(row) / f.Subfolder / f.Name)) << f.Name;
            if (f.Subfolder == "images") {
                // A right signature can still be followed by damaged data, so Qt has to decode the
                // picture as well.
                const QImage picture(QString::fromStdString(path.string()));
                EXPECT_FALSE(picture.isNull()) << path << " is a picture that loads";
                // The page refers to its pictures by relative path, so folder and name in the
                // embedded set must agree with the text of the page. A renamed picture would
                // otherwise be written and never shown.
                EXPECT_NE(ReadWholeFile(folder / set.front().Name).find("images/" + f.Name), std::string::npos)
                    << "the page shows " << f.Name;
            }
            licence = licence || (f.Name == "License.txt" && f.Subfolder.empty());
        }
        EXPECT_EQ(licence, row == 2 || row == 3) << "the editions that carry a licence text";
    }
}

// Starts the same program twice in one folder. Between the starts the page is edited, the licence
// is replaced and made read-only, and the logo becomes a link to a file outside; the second
// picture stays as it was, as the plain case.
TEST(ContactFiles, TheNextStartReplacesEditsKeepsAReadOnlyLicenceAndFollowsNoLink)
{
    test::App();
    const fs::path folder = test::CaseDir() / "prog";
    fs::create_directories(folder);
    const fs::path program = ControlProgram(folder, 3);
    { TKXGF5_Contact first(program, EmbeddedContactFiles, nullptr); }
    // In row 3 the set is page, picture, picture, licence, so index 1 is the logo and index 2 the
    // second picture.
    const std::vector<TKXGF5_EmbeddedFile> set = EmbeddedContactFiles(3);
    const fs::path page = folder / set[0].Name;
    const fs::path logo = folder / set[1].Subfolder / set[1].Name;
    const fs::path licence = folder / "License.txt";

    WriteWholeFile(page, "edited by hand");
    WriteWholeFile(licence, "the site's own licence text");
    // Takes the write permission away after the new text is in; the other way round the text could
    // not be written.
    fs::permissions(licence, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path outside = test::CaseDir() / "outside.gif";
    WriteWholeFile(outside, "someone else's file");
    // create_symlink fails if the name is taken, so the real logo has to go first.
    fs::remove(logo);
    fs::create_symlink(outside, logo);

    // Capturing starts after the first start and the preparations, so whatever is caught comes
    // from the second start.
    testing::internal::CaptureStderr();
    { TKXGF5_Contact second(program, EmbeddedContactFiles, nullptr); }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "") << "keeping a read-only file is no failure";

    const fs::path source = SourceSet(3);
    EXPECT_EQ(ReadWholeFile(page), ReadWholeFile(source / set[0].Name)) << "the edited page is replaced";
    EXPECT_EQ(ReadWholeFile(licence), "the site's own licence text");
    // The link itself must give way to a regular file. Writing through it would also leave the
    // right bytes at this path, but would overwrite outside.gif, which is why both the path and
    // the target are checked.
    EXPECT_FALSE(fs::is_symlink(logo));
    EXPECT_EQ(ReadWholeFile(logo), ReadWholeFile(source / set[1].Subfolder / set[1].Name));
    EXPECT_EQ(ReadWholeFile(outside), "someone else's file") << "the link's target is untouched";
    EXPECT_EQ(ReadWholeFile(folder / set[2].Subfolder / set[2].Name),
              ReadWholeFile(source / set[2].Subfolder / set[2].Name));
}

TEST(ContactFiles, APictureFolderThatIsALinkIsNotEnteredAndThePageIsStillWritten)
{
    test::App();
    const fs::path folder = test::CaseDir() / "prog";
    const fs::path elsewhere = test::CaseDir() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    // Row 0 has a page and one picture that belongs in "images". Were the link followed, the
    // picture would turn up in "elsewhere".
    fs::create_directory_symlink(elsewhere, folder / "images");

    testing::internal::CaptureStderr();
    TKXGF5_Contact contact(ControlProgram(folder, 0), EmbeddedContactFiles, nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The message has to name the refused folder by its full path, so the user can find it.
    EXPECT_NE(messages.find((folder / "images").string()), std::string::npos) << messages;
    EXPECT_EQ(ReadWholeFile(contact.PagePath()), ReadWholeFile(SourceSet(0) / "Contact.htm"));
}

TEST_F(PanelInFolder, AFolderThatCannotBeWrittenLeavesThePanelRunning)
{
    // Locked before Open, because the constructor is what writes. The lock stays in force until
    // the end of the test, so the ticks run against it too.
    test::UnwritableFolder locked(folder_);
    // Permissions do not hold back every user, root for one; then there is nothing to test.
    if (!locked.Works()) GTEST_SKIP() << "this file system lets the folder be written anyway";

    testing::internal::CaptureStderr();
    TKXGF5_MainWindow& window = Open();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Contact.htm"), std::string::npos) << messages;
    // Two ticks, because the second one reads the version, here from a folder that has no settings
    // file.
    window.Tick();
    window.Tick();
    EXPECT_EQ(window.Logic().GetExitState(), TKXGF5_Main::es_Running);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(PanelInFolder, TheContactPageIsLoadedAgainOnEveryChangeOfTheTab)
{
    TKXGF5_MainWindow& window = Open();
    TKXGF5_ContactWidget* page = window.ContactWidget();
    QTabBar* bar = window.PageMain()->tabBar();

    EXPECT_EQ(page->Navigations(), 1) << "by the constructor";
    window.Tick();
    EXPECT_EQ(page->Navigations(), 2) << "by the first tick, on the Contact tab";
    // A tick without a change of tab loads nothing, so the count stays at 2. This line separates
    // loading on a change from loading on every tick.
    window.Tick();
    EXPECT_EQ(page->Navigations(), 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Graph).center());
    // The count is read after the tick that follows the click, so it does not matter to the test
    // which of the two does the loading.
    window.Tick();
    EXPECT_EQ(page->Navigations(), 3) << "on leaving the tab";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Contact).center());
    window.Tick();
    EXPECT_EQ(page->Navigations(), 4) << "on returning";
}

TEST(ContactPage, ShowingTheSamePageAgainReadsItAndItsPicturesAfresh)
{
    test::App();
    const fs::path folder = test::CaseDir() / "site";
    fs::create_directories(folder / "images");
    // The two pictures differ in size, 4 x 3 against 8 x 6, so a picture kept from the first load
    // gives itself away below.
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(QString::fromStdString((folder / "images" / "p.png").string())));
    WriteWholeFile(folder / "Page.htm", "<p>first</p><img src=\"images/p.png\">");

    TKXGF5_ContactWidget browser(nullptr);
    browser.Navigate((folder / "Page.htm").string());
    EXPECT_TRUE(browser.toPlainText().contains("first"));

    WriteWholeFile(folder / "Page.htm", "<p>second</p><img src=\"images/p.png\">");
    QImage large(8, 6, QImage::Format_RGB32);
    large.fill(Qt::blue);
    ASSERT_TRUE(large.save(QString::fromStdString((folder / "images" / "p.png").string())));
    // The same path as before. A browser that skips a page it already shows, or keeps the old
    // picture under the same address, would fail here.
    browser.Navigate((folder / "Page.htm").string());
    EXPECT_TRUE(browser.toPlainText().contains("second"));
    // Asks the document by the address as the page writes it, relative, which is also how the page
    // looks the picture up.
    const QImage shown =
        browser.document()->resource(QTextDocument::ImageResource, QUrl("images/p.png")).value<QImage>();
    EXPECT_EQ(shown.size(), QSize(8, 6)) << "the picture as it is now on disk";
}

// ---------------------------------------------------------------- help

TEST(Help, TheButtonsNameTheEditionsDocumentsInTheProgramFolder)
{
    // This folder is never created: the names are put together from the program's folder without
    // asking whether the files exist. The blank in it has to come through unchanged.
    const std::string folder = (test::CaseDir() / "my programs").string();
    RecordingHelpView view;
    TKXGF5_Help help(fs::path(folder) / "RB3770_Control", &view);
    help.UserManualButtonClick();
    help.LicenseButtonClick();
    help.AboutButtonClick();
    EXPECT_EQ(view.shown, (std::vector<std::string>{"manual " + folder + "/User Manual.pdf",
                                                    "licence " + folder + "/License.txt", "about"}));
}

// The settings file that a real driver form writes at its first tick.
void RunDriverOnce(const fs::path& folder)
{
    // Fakes stand in for the screen, mouse, ports and clock, so the form runs without hardware.
    // They are declared ahead of the form, so they outlive it.
    platform::ManualExecutor exec;
    platform::ManualTickClock clock;
    platform::FakePointerDisplay pointer;
    platform::RecordingMouseInput mouse;
    platform::FakeProcessPriority priority;
    platform::FixedScreenSize screen{1024, 768};
    platform::FakeDeviceInterfaces devices;
    auto newPort = [] { return std::make_unique<platform::FakeSerialPort>(); };
    TKX5_ProcessForm form(TKX5_ProcessPlatform{exec, clock, pointer, mouse, priority, screen, newPort, devices},
                          folder / "Tavrel_Driver", nullptr);
    form.SetShutDownWait(0ms);
    // The manual clock is moved on by one interval before the handler is called by hand, so the
    // handler finds the time passed that a real timer would have let pass.
    clock.Advance(TKX5_ProcessForm::kTimerInterval);
    form.Timer10HzTimer();
    TShareManBase::GetShareManBase()->DoPoll(nullptr);
}

TEST(Help, ReadVersionGivesTheDriversVersionOrNothing)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string version;
    };
    // The second case has a Version under [General], which must not be taken for the one under
    // [Product]. An empty answer must still be set, or the record would read "unset". The third
    // case lets the driver write the file, so that writer and reader are held to the same format.
    const std::vector<Case> cases = {
        {"no settings file", [](const fs::path&) {}, ""},
        {"no Version key",
         [](const fs::path& f) { WriteWholeFile(f / "Tavrel.INI", "[Product]\nProduct=Tavrel\n[General]\nVersion=x\n"); },
         ""},
        {"the file the driver writes", RunDriverOnce, "Tavrel v1.00"},
    };
    for (const Case& c : cases) {
        // The case's description serves as folder name, which keeps one case's settings file away
        // from the next.
        const fs::path folder = test::CaseDir() / c.what;
        fs::create_directories(folder);
        c.prepare(folder);
        RecordingHelpView view;
        TKXGF5_Help help(folder / "Tavrel_Control", &view);
        help.SoftwareVersionButtonClick();
        EXPECT_EQ(view.shown, std::vector<std::string>{"version " + c.version}) << c.what;
    }
}

// Answers the next modal dialog once it is up.
void AnswerNextDialog(std::function<void(QDialog*)> answer, QString* caption)
{
    // Has to be called before the click that opens the dialog. The click returns after the dialog
    // has closed, so the answer must come from inside the dialog's own event loop, where this
    // timer fires. The caption and whatever the answer refers to must live until then.
    QTimer::singleShot(0, [answer = std::move(answer), caption] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Without a dialog there is nobody to answer, so the test is marked as failed and the
        // caption stays empty.
        if (d == nullptr) {
            ADD_FAILURE() << "no dialog is up";
            return;
        }
        *caption = d->windowTitle();
        answer(d);
    });
}

TEST_F(PanelInFolder, EachHelpButtonOpensItsDialogAndEnterClosesIt)
{
    const fs::path& folder = folder_;
    // Written before Open, and still the label is empty after the first tick: the file is read on
    // the second.
    WriteWholeFile(folder / "Tavrel.INI", "[Product]\nVersion=Tavrel v1.00\n");
    TKXGF5_MainWindow& window = Open();
    window.Tick();
    EXPECT_EQ(window.VersionDialog()->DriverVersionValueLabel()->text(), "");
    window.Tick();
    EXPECT_EQ(window.VersionDialog()->DriverVersionValueLabel()->text(), "Tavrel v1.00") << "read on the second tick";
    // Changed after the tick that read it, so v1.01 can appear in the label just by the button's
    // reading the file again.
    WriteWholeFile(folder / "Tavrel.INI", "[Product]\nVersion=Tavrel v1.01\n");

    QTabBar* bar = window.PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Help).center());
    TKXGF5_HelpWidget* help = window.HelpWidget();
    ASSERT_TRUE(help->isEnabled());

    const QSize size = help->size();
    // The layout is a grid of fifths in whole numbers. At 600 x 400, a is 120 and b is 80, which
    // puts the About button at 360, 240 with a size of 120 x 80.
    const int a = size.width() / 5, b = size.height() / 5;
    EXPECT_EQ(help->AboutButton()->geometry(), QRect(3 * a, 3 * b, a, b)) << "laid out for " << size.width()
                                                                           << " x " << size.height();

    struct Case {
        QPushButton* button;
        const char* caption;
        QSize client;
    };
    const Case cases[] = {{help->UserManualButton(), "User Manual", {292, 177}},
                          {help->SoftwareVersionButton(), "Software Version", {293, 113}},
                          {help->LicenseButton(), "License", {292, 154}},
                          {help->AboutButton(), "About", {293, 130}}};
    for (const Case& c : cases) {
        QString caption;
        QSize client;
        // Neither Accepted (1) nor Rejected (0), so a dialog that never finished is not mistaken
        // for one that did.
        int result = -1;
        AnswerNextDialog(
            [&](QDialog* d) {
                client = d->size();
                // The window keeps its dialogs, so they outlive this round of the loop. The
                // connection must end after one signal, or a later close would write to a result
                // that is gone.
                QObject::connect(d, &QDialog::finished, d, [&result](int r) { result = r; }, Qt::SingleShotConnection);
                QTest::keyClick(d, Qt::Key_Return);
            },
            &caption);
        // The dialog opens, is answered and closes within this call, so caption, client and result
        // are filled in when it returns.
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(client, c.client) << c.caption;
        EXPECT_EQ(result, QDialog::Accepted) << c.caption;
    }
    EXPECT_EQ(window.VersionDialog()->DriverVersionValueLabel()->text(), "Tavrel v1.01") << "read again by the button";
    // No manual is ever put into this folder; the button passes the name on to the dialog all the
    // same.
    EXPECT_EQ(window.UserManualDialog()->FileName(), (folder / "User Manual.pdf").string());
    EXPECT_EQ(window.LicenseDialog()->FileName(), (folder / "License.txt").string());
    EXPECT_TRUE(window.AboutDialog()->Labels()[2]->text().contains("Example Sensing"));
}

// ---------------------------------------------------------------- opening documents

// A stand-in for the desktop's opener, first on PATH: it writes the count of
// its arguments and each argument, NUL-terminated, to $TAVREL_OPENER_LOG.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        const fs::path bin = test::CaseDir() / "bin";
        fs::create_directories(bin);
        // The script writes to a temporary name and then renames it, so the log appears complete
        // or not at all. A NUL ends each argument, because an argument may itself contain a line
        // break.
        WriteWholeFile(bin / "xdg-open",
                       "#!/bin/sh\n"
                       "out=\"$TAVREL_OPENER_LOG\"\n"
                       "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                       "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                       "mv \"$out.tmp\" \"$out\"\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // The old PATH stays behind the stub's folder, since the script needs mv from it, and is
        // kept for TearDown.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
        ::setenv("TAVREL_OPENER_LOG", log_.c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

    // The arguments that the opener was given by one press of the dialog's
    // panel, and whether the dialog closed accepted.
    std::vector<std::string> Press(TKXGF5_DocumentDialog& dialog, const std::string& fileName, bool* accepted)
    {
        // The log of an earlier press has to go, or its mere existence would end the wait below at
        // once.
        fs::remove(log_);
        dialog.SetFileName(fileName);
        dialog.show();
        QTest::mouseClick(dialog.UserManualPanel(), Qt::LeftButton);
        *accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        // The opener is a process of its own and may still be running when the dialog has closed,
        // so the log is waited for. The text returned on failure equals no file name, so the
        // caller's comparison fails with a readable reason.
        if (!test::WaitUntil([&] { return fs::exists(log_); }, 10s)) return {"the opener never ran"};
        const std::string text = ReadWholeFile(log_);
        const size_t nl = text.find('\n');
        std::vector<std::string> args;
        // Takes the text apart after the count line. For "1", a line break, "/a b" and a NUL, nl
        // is 1 and at starts at 2; the NUL is at 6, so the argument is the four characters
        // between, and at becomes 7, the size, which ends the loop.
        for (size_t at = nl + 1; at < text.size();) {
            const size_t end = text.find('\0', at);
            args.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // The count comes from the shell and the list from the separators, so the two check each
        // other.
        EXPECT_EQ(text.substr(0, nl), std::to_string(args.size()));
        return args;
    }

    std::string oldPath_;
    fs::path log_ = test::CaseDir() / "opener.log";
    platform::SpawnProgramLauncher launcher_;
};

TEST_F(FakeOpener, AHostileFolderNameReachesTheOpenerAsOneArgument)
{
    TKXGF5_UserManual manual(nullptr, launcher_);
    TKXGF5_License licence(nullptr, launcher_);
    // Each name holds something that a shell or an option parser would treat specially: blanks,
    // quotes, command substitution, a leading dash, separators and redirection, wildcards, a line
    // break. Joined into a command line, they would be split up or executed.
    const char* folders[] = {"with blanks  in it", "quote\"d 'and' single", "$(touch pwned) `touch pwned2`",
                             "-leading dash", "semi;colon & amp | pipe > out", "star * and ?", "new\nline"};
    int n = 0;
    for (const char* name : folders) {
        const fs::path folder = test::CaseDir() / name;
        fs::create_directories(folder);
        // The two dialogs take turns, manual on even counts and licence on odd. The cast gives
        // both branches of the conditional a common type.
        TKXGF5_DocumentDialog& dialog = (n++ % 2 == 0) ? static_cast<TKXGF5_DocumentDialog&>(manual) : licence;
        const std::string file = (folder / "User Manual.pdf").string();
        bool accepted = false;
        EXPECT_EQ(Press(dialog, file, &accepted), std::vector<std::string>{file}) << name;
        EXPECT_TRUE(accepted) << name;
    }
    // A command run from the folder name would leave its file in the working directory of the
    // process that ran it, so both the case folder and the current directory are looked at.
    EXPECT_FALSE(fs::exists(test::CaseDir() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));

    // A program started by a relative path with a leading dash: the opener
    // gets the whole path, which cannot pass for an option.
    const fs::path before = fs::current_path();
    // The folder "-leading dash" was made by the loop above; from here it can be named by a path
    // that begins with the dash.
    fs::current_path(test::CaseDir());
    bool accepted = false;
    const std::vector<std::string> args = Press(manual, "-leading dash/User Manual.pdf", &accepted);
    // The current directory belongs to the whole process, so it is put back before anything is
    // compared.
    fs::current_path(before);
    EXPECT_EQ(args, std::vector<std::string>{(test::CaseDir() / "-leading dash/User Manual.pdf").string()});
}

TEST_F(FakeOpener, NoOpenerIsReportedAndTheDialogStillCloses)
{
    const fs::path empty = test::CaseDir() / "empty";
    // An empty folder as the whole PATH, without the old one behind it, so that no xdg-open of the
    // machine is found. TearDown puts the old value back.
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    TKXGF5_License licence(nullptr, launcher_);
    licence.SetFileName((test::CaseDir() / "License.txt").string());
    licence.show();
    testing::internal::CaptureStderr();
    QTest::mouseClick(licence.UserManualPanel(), Qt::LeftButton);
    // The capture ends as soon as the click returns, so the failure to start must be reported
    // within the click itself and not later from the event loop.
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(licence.isVisible());
    EXPECT_EQ(licence.result(), QDialog::Accepted);
    EXPECT_NE(messages.find("License.txt"), std::string::npos) << messages;
    EXPECT_NE(messages.find("xdg-open"), std::string::npos) << messages;
}

// The opener not there, or ending in failure (no viewer for the document,
// the file gone): the panel says so in a message that names the file, so the
// user can open it another way. The dialog has closed meanwhile, and the
// panel did not wait for the opener.
TEST_F(FakeOpener, AnOpenerThatFailsOrIsMissingIsSaidInAMessageNamingTheFile)
{
    struct Case {
        const char* what;
        const char* opener;  // the opener's script; none: no opener at all
        const char* reason;
    };
    // The first two scripts end with the codes xdg-open documents for a missing tool (3) and a
    // missing file (2). In the last case the start itself fails, and the reason looked for is the
    // name of the program.
    const Case cases[] = {
        {"no viewer", "#!/bin/sh\nexit 3\n", "no program that can show it is installed"},
        {"no file", "#!/bin/sh\nexit 2\n", "the file does not exist"},
        {"killed", "#!/bin/sh\nkill -9 $$\n", "ended by signal 9"},
        {"no opener", nullptr, "xdg-open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bin = test::CaseDir() / c.what;
        fs::create_directories(bin);
        // Without a script the folder stays empty, and since PATH is set to it alone, no other
        // opener can step in.
        if (c.opener != nullptr) {
            WriteWholeFile(bin / "xdg-open", c.opener);
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        ::setenv("PATH", bin.c_str(), 1);
        TKXGF5_License licence(nullptr, launcher_);
        // The file does not exist in any of the cases; the scripts never look at it, so the reason
        // depends on how the opener ended.
        const std::string file = (test::CaseDir() / "prog dir" / "License.txt").string();
        licence.SetFileName(file);
        licence.show();
        testing::internal::CaptureStderr();
        QTest::mouseClick(licence.UserManualPanel(), Qt::LeftButton);
        EXPECT_FALSE(licence.isVisible());
        EXPECT_EQ(licence.result(), QDialog::Accepted);
        // The wait keeps the event loop running, which the message needs, as it can come up only
        // after the opener has ended. The dialog was already found closed before this point.
        const bool said = QTest::qWaitFor(
            [&] { return licence.OpenFailureBox() != nullptr && licence.OpenFailureBox()->isVisible(); }, 10000);
        // The capture is ended before the ASSERT, so the caught text can be printed with a failure
        // and no capture is left open when the test stops early.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(said) << "no message came up; stderr: " << err;
        const std::string text = licence.OpenFailureBox()->text().toStdString();
        EXPECT_NE(text.find(file), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(licence.OpenFailureBox()->windowTitle(), "License");
        EXPECT_NE(err.find(file), std::string::npos) << err;
        // Closes the message before the dialog that owns it leaves scope and the next case begins.
        licence.OpenFailureBox()->accept();
    }
}

}  // namespace
}  // namespace tavrel
