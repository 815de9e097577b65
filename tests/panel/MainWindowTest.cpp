// The panel's Qt main window and prompts, offscreen, with no driver: layout,
// the close box, the real dialogs clicked through, the status frame.

#include "panel/frames/comms/KXG5_StatusWidget.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_MainWindow.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"

#include "shared/ShareManBase.h"
#include "tests/panel/QtTestApp.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/TestDirs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

// Answers the next modal dialog by a key or a click, once it is up.
void AnswerNextDialog(std::function<void(QDialog*)> answer, std::vector<QString>* shown)
{
    // The zero timer fires in the first event loop that runs next, which is the modal dialog's
    // own, since exec() blocks the caller. So this has to be called before the action that opens
    // the dialog. `answer` is moved into the timer, but `shown` is a bare pointer and must live
    // until the timer has fired.
    QTimer::singleShot(0, [answer = std::move(answer), shown] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr) {
            ADD_FAILURE() << "no dialog is up";
            return;
        }
        // The title goes in before the answer is given, so the list keeps the order of appearance
        // even when `answer` queues the reply to a further dialog. A null `shown` means the caller
        // does not want titles.
        if (shown) shown->push_back(d->windowTitle());
        answer(d);
    });
}
// Return sent to the dialog itself clicks its default button, so what this answers depends on
// which button is the default: NO in the prompts, OK in the notice.
void PressEnter(QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }
// The cast is not checked at run time, so this may be queued only where the next dialog is a
// TKXGF5_PromptDialog.
void ClickYes(QDialog* d) { QTest::mouseClick(static_cast<TKXGF5_PromptDialog*>(d)->YesButton(), Qt::LeftButton); }

// A panel that cannot find its own folder (no /proc, started by a bare name)
// does not guess one: it says so, writes none of its contact files and
// starts no driver. A relative path would be as unsure a folder.
TEST(PanelStart, WithoutItsOwnFolderThePanelSaysSoAndWritesAndStartsNothing)
{
    test::App();
    // An empty working folder makes a stray file visible: whatever a panel wrote by a relative
    // path would land here and fail the is_empty check.
    const fs::path cwd = test::CaseDir() / "cwd";
    fs::create_directories(cwd);
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    // The relative case first: an old panel that took it would write into
    // this test's own folder, not into the root folder as with the others.
    for (const char* path : {"rel/Tavrel_Control", "Tavrel_Control", ""}) {
        // Both are made anew for each path, so `started` holds only what this path's window
        // launched.
        platform::QtExecutor executor{&test::App()};
        test::RecordingLauncher launcher;
        std::string said;
        try {
            // The constructor itself is expected to throw. If it returned, `said` would stay empty
            // and the search for the message below would fail.
            TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, path);
        } catch (const std::exception& e) {
            said = e.what();
        }
        EXPECT_TRUE(launcher.started.empty()) << "\"" << path << "\"";
        EXPECT_TRUE(fs::is_empty(cwd)) << "\"" << path << "\"";
        ASSERT_NE(said.find("cannot find the folder of its own program file"), std::string::npos)
            << "\"" << path << "\": " << said;
        EXPECT_NE(said.find("starts no driver"), std::string::npos) << said;
    }
    fs::current_path(before);
}

// Fixture with a shown main window whose driver is never really started, as the launcher only
// records the request. Unless a derived fixture makes this process the master, the panel sees a
// group without a driver.
class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        // The absolute path gives the panel a folder to work from; the driver it asks for is then
        // /opt/tv/Tavrel_Driver, beside it.
        window_ = std::make_unique<TKXGF5_MainWindow>(TKXGF5_MainPlatform{executor_, launcher_},
                                                      "/opt/tv/Tavrel_Control");
        // Stopped before any events are processed. The exit takes one step per tick, so a tick
        // from the timer itself would upset the tests that count them.
        window_->SlowTimer().stop();  // ticked by hand
        window_->show();
        // Waiting runs the event loop until the window is up, so that geometry is laid out and
        // clicks reach visible widgets. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the executor and launcher it was given still exist.
        window_.reset();
        // A case that took the panel to its exit ended the event loops.
        test::LetEventLoopsRunAgain();
    }

    // Declared before window_, as members are destroyed in reverse order and the window uses both.
    platform::QtExecutor executor_{&test::App()};
    test::RecordingLauncher launcher_;
    std::unique_ptr<TKXGF5_MainWindow> window_;
};

TEST_F(PanelWindow, OpensOnTheContactTabAtItsPlaceWithNineFixedTabs)
{
    QTabWidget* pages = window_->PageMain();
    // Fatal, as the loop below relies on there being nine pages.
    ASSERT_EQ(pages->count(), 9);
    const std::vector<std::string> captions = {"Connection", "Sensitivity", "Calibration", "Mouse", "Graph",
                                               "Monitor",    "Edge Gain",   "Contact",     "Help"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pages->tabText(i).toStdString(), captions[static_cast<size_t>(i)]);
        // Nine tabs of 74 pixels take 666 of the 672 available, so they fit in one row.
        EXPECT_EQ(pages->tabBar()->tabRect(i).size(), QSize(74, 40)) << i;
    }
    EXPECT_EQ(pages->currentIndex(), tab_Contact);
    EXPECT_EQ(window_->pos(), QPoint(30, 30));
    EXPECT_EQ(window_->centralWidget()->size(), QSize(672, 505));
    // The pages and the button strip share the central widget without gap or overlap: 450 + 55 =
    // 505.
    EXPECT_EQ(pages->geometry(), QRect(0, 0, 672, 450));
    EXPECT_EQ(window_->ButtonStrip()->geometry(), QRect(0, 450, 672, 55));
    EXPECT_EQ(window_->SaveAndExitButton()->geometry(), QRect(519, 8, 97, 40));
    EXPECT_EQ(window_->SaveAndExitButton()->text(), "Exit");
    EXPECT_EQ(window_->windowTitle(), "Touchscreen Control Panel");
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "a fixed border";
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window_->menuBar()->actions().size(), 1);
    // Comparing the whole list also fails on a second start, not just on a wrong path.
    EXPECT_EQ(launcher_.started, std::vector<std::string>{"/opt/tv/Tavrel_Driver"});

    // A size set in pixels does not change with the screen's resolution; a font set in points
    // would give -1 here.
    EXPECT_EQ(window_->font().pixelSize(), 11);
    const QString family = QFontInfo(window_->font()).family();
    // QFontInfo tells the family really in use, which can be DejaVu Sans only where that font is
    // installed.
    if (QFontDatabase::hasFamily("DejaVu Sans")) {
        EXPECT_EQ(family, "DejaVu Sans");
    }
    EXPECT_EQ(QFont::substitute("Arial").toLower(), "liberation sans");
    EXPECT_EQ(QFont::substitute("MS Sans Serif").toLower(), "dejavu sans");
}

TEST_F(PanelWindow, TheStatusFrameSitsInTheTopLeftQuarterAndIsEnabledOnlyOnItsTab)
{
    TKXGF5_StatusWidget* status = window_->StatusWidget();
    EXPECT_FALSE(status->isEnabled());
    QTabBar* bar = window_->PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    EXPECT_TRUE(status->isEnabled()) << "the user's change of page runs the page handler";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Help).center());
    EXPECT_FALSE(status->isEnabled());
    // The Connection tab is brought back before measuring, so that its sheet is the current page
    // with its layout applied.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());

    QWidget* sheet = window_->TabSheet(tab_Comms);
    // The expected place is computed from the sheet's real size by the panel's own function, so
    // this checks that the widget follows it, whatever the size.
    const TKXGF5_CommsPlacement p = CommsPlacement(sheet->width(), sheet->height());
    EXPECT_EQ(status->geometry(), QRect(p.Status.Left, p.Status.Top, p.Status.Width, p.Status.Height));

    // A set size makes the children's places predictable: indicator and button are both 116 x 56,
    // and 29 + 116 + 29 = 174 gives the button's left edge.
    status->resize(328, 175);
    // Layout requests are posted, not run at once; without this the children could still have
    // their old geometry.
    QApplication::sendPostedEvents();
    ASSERT_EQ(status->HeartBeatGroup()->size(), QSize(328, 175));
    EXPECT_EQ(status->BeatPanel()->geometry(), QRect(29, 28, 116, 56));
    EXPECT_EQ(status->StartDriverButton()->geometry(), QRect(174, 98, 116, 56));
    EXPECT_EQ(status->HeartBeatGroup()->title(), "Driver Status");

    // The first tick in this test, with no master in the group, is what the indicator's text and
    // red colour are checked after.
    window_->Tick();
    EXPECT_EQ(status->BeatPanel()->text(), "Driver Not Present");
    EXPECT_EQ(status->BeatPanel()->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(PanelWindow, ThePromptsHaveTheirTextsSizesAndNoCloseBox)
{
    struct Case {
        // Borrowed from the window, which keeps its dialogs for its whole life; nothing here
        // deletes them.
        TKXGF5_PromptDialog* dialog;
        const char* caption;
        QSize size;
        std::vector<std::string> lines;
        int buttonTop;
    };
    const std::vector<Case> cases = {
        {window_->SaveDialog(), "Save", {232, 102},
         {"The settings have been modified.", "Do you wish to save the new settings ?"}, 64},
        {window_->ExitDialog(), "Exit", {232, 88}, {"Are you sure you want to exit ?"}, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.dialog->windowTitle(), c.caption);
        EXPECT_EQ(c.dialog->size(), c.size);
        EXPECT_EQ(c.dialog->minimumSize(), c.dialog->maximumSize());
        const Qt::WindowFlags f = c.dialog->windowFlags();
        // One mask for all the title bar's buttons: a single bit left on fails, since the prompt
        // is to be answered by its own buttons.
        EXPECT_FALSE(f & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint | Qt::WindowSystemMenuHint));
        ASSERT_EQ(c.dialog->Labels().size(), static_cast<qsizetype>(c.lines.size()));
        // `top` walks down the labels: it starts at the spacer's height and grows by each label's
        // height, so a gap or an overlap between lines shows as a wrong y.
        int top = TKXGF5_PromptDialog::kSpacerHeight;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            QLabel* l = c.dialog->Labels()[static_cast<qsizetype>(i)];
            EXPECT_EQ(l->text().toStdString(), c.lines[i]);
            EXPECT_EQ(l->y(), top) << "stacked from below the spacer";
            EXPECT_TRUE(l->alignment() & Qt::AlignHCenter);
            top += l->height();
        }
        // Mirrored in the 232 pixels of width: NO starts at 8, and YES ends at 144 + 81 = 225,
        // leaving 7.
        EXPECT_EQ(c.dialog->NoButton()->geometry(), QRect(8, c.buttonTop, 81, 33));
        EXPECT_EQ(c.dialog->YesButton()->geometry(), QRect(144, c.buttonTop, 81, 33));
        EXPECT_TRUE(c.dialog->NoButton()->isDefault());
        EXPECT_EQ(c.dialog->font(), window_->font());
    }
}

TEST_F(PanelWindow, TheCloseBoxAsksAndEnterAnswersNo)
{
    window_->Tick();
    std::vector<QString> shown;
    // Queued first, because close() does not return until the exit prompt has been answered.
    AnswerNextDialog(PressEnter, &shown);
    EXPECT_FALSE(window_->close()) << "the window does not close by itself";
    EXPECT_EQ(shown, std::vector<QString>{"Exit"}) << "clean settings: no save prompt";
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->Logic().GetExitState(), TKXGF5_Main::es_Running);
    // A confirmed exit needs two ticks to request the end, so after one tick alone an exit wrongly
    // under way could go unnoticed.
    window_->Tick();
    window_->Tick();
    EXPECT_FALSE(window_->TerminateRequested());
}

// This process stands for the driver: it joins the group as master, so the
// dirty flag that the test sets is a driver's, and the save prompt comes up.
class PanelWindowWithMaster : public PanelWindow {
protected:
    void SetUp() override
    {
        // Set before the window is built, so the panel meets a master in the group from its start.
        TShareManBase::GetShareManBase()->SetMaster(true);
        PanelWindow::SetUp();
    }
    void TearDown() override
    {
        PanelWindow::TearDown();
        // The share manager is one object for the whole process; left as master, it would make
        // later tests see a driver.
        TShareManBase::GetShareManBase()->SetMaster(false);
    }
};

TEST_F(PanelWindowWithMaster, ClickingThroughBothPromptsEndsTheProgramTwoTicksLater)
{
    window_->Tick();
    window_->Logic().KXGF5_Status.WriteDirty(true);
    // The button's caption follows the dirty flag at a tick, not at the write.
    window_->Tick();
    EXPECT_EQ(window_->SaveAndExitButton()->text(), "Save and Exit");

    std::vector<QString> shown;
    // Enter in the save prompt (NO), then YES in the exit prompt.
    AnswerNextDialog(
        [&](QDialog* d) {
            PressEnter(d);
            // Queued only once the save prompt is answered, so the timer meets the exit prompt in
            // the next modal loop.
            AnswerNextDialog(ClickYes, &shown);
        },
        &shown);
    // The click returns after both prompts have closed, as their loops run inside it. That keeps
    // the locals captured by reference alive for the answers.
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<QString>{"Save", "Exit"}));
    EXPECT_FALSE(window_->NotSavedDialog()->isVisible());
    EXPECT_EQ(window_->Logic().GetExitState(), TKXGF5_Main::es_Confirmed);
    // Each tick moves the exit one step: from es_Confirmed to es_Terminating, then to the request
    // to end.
    window_->Tick();
    EXPECT_EQ(window_->Logic().GetExitState(), TKXGF5_Main::es_Terminating);
    EXPECT_FALSE(window_->TerminateRequested());
    window_->Tick();
    EXPECT_TRUE(window_->TerminateRequested());
    EXPECT_TRUE(window_->isVisible()) << "the event loop ends; the window is not closed";
}

// A dirty flag with no driver in the group: no save prompt, since nobody
// could save; the notice says so, and the exit prompt follows.
TEST_F(PanelWindow, WithoutADriverNoSaveIsOfferedAndTheUserIsTold)
{
    window_->Tick();
    window_->Logic().KXGF5_Status.WriteDirty(true);
    window_->Tick();
    std::vector<QString> shown;
    // The notice and the save prompt are both titled "Save", so titles cannot tell them apart; the
    // dialogs' addresses can.
    std::vector<QDialog*> dialogs;
    AnswerNextDialog(
        [&](QDialog* d) {
            dialogs.push_back(d);
            PressEnter(d);
            AnswerNextDialog(
                [&](QDialog* e) {
                    dialogs.push_back(e);
                    ClickYes(e);
                },
                &shown);
        },
        &shown);
    QTest::mouseClick(window_->SaveAndExitButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs, (std::vector<QDialog*>{window_->NotSavedDialog(), window_->ExitDialog()}));
    EXPECT_EQ(shown, (std::vector<QString>{"Save", "Exit"}));
    EXPECT_EQ(window_->Logic().GetExitState(), TKXGF5_Main::es_Confirmed);
}

// Stop Driver with a gone driver's dirty flag: the same notice instead of a
// save prompt, and the stop sequence goes on.
TEST_F(PanelWindow, StopWithoutADriverTellsThatNothingWasSavedAndGoesOn)
{
    window_->Tick();
    window_->Logic().KXGF5_Status.WriteDirty(true);
    std::vector<QDialog*> dialogs;
    // Only one answer is queued and no titles are kept: the notice is the sole dialog expected on
    // this path.
    AnswerNextDialog(
        [&](QDialog* d) {
            dialogs.push_back(d);
            PressEnter(d);
        },
        nullptr);
    // Calls the handler directly and blocks in the notice until the queued Enter closes it.
    window_->Logic().KXGF5_Status.StopDriverButtonClick(nullptr);
    EXPECT_EQ(dialogs, std::vector<QDialog*>{window_->NotSavedDialog()});
    EXPECT_TRUE(window_->Logic().KXGF5_Status.StopPending());
}

TEST_F(PanelWindow, TheNoticeOfAnUnsavedChangeFitsItsLines)
{
    TKXGF5_NotSaved* d = window_->NotSavedDialog();
    // Reason and consequence are both taken for the same outcome, so_Failed; the dialog is filled
    // and measured without being shown.
    d->SetLines(NotSavedReason(so_Failed), NotSavedKept(so_Failed));
    EXPECT_EQ(d->windowTitle(), "Save");
    ASSERT_EQ(d->Labels().size(), 4);
    EXPECT_EQ(d->Labels()[1]->text(), "The settings have not been saved:");
    EXPECT_EQ(d->Labels()[2]->text(), "the driver could not write its settings file.");
    EXPECT_EQ(d->Labels()[3]->text(), "The driver keeps the new settings.");
    for (QLabel* l : d->Labels()) {
        // Measured with each label's own font, so a line too long for the dialog fails here
        // instead of being cut off on screen.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), d->width()) << l->text().toStdString();
        EXPECT_LE(l->geometry().bottom(), d->OkButton()->geometry().top()) << "above the button";
    }
    EXPECT_TRUE(d->OkButton()->isDefault());
}

// Both captions of the presence indicator, drawn at the indicator's size on
// the Connection tab, keep a margin of the fill colour inside its frame on
// every side.
TEST_F(PanelWindow, ThePresenceCaptionsFitTheirIndicatorWithAMargin)
{
    QTabBar* bar = window_->PageMain()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    QLabel* beat = window_->StatusWidget()->BeatPanel();
    constexpr int kMargin = 3;
    for (const char* caption : {TKXGF5_Status::kNotPresent, TKXGF5_Status::kPresent}) {
        // Set directly instead of through a tick, so both captions can be drawn without a driver
        // coming or going.
        beat->setText(caption);
        // grab() renders the widget into an image by itself, so the check needs no real screen.
        const QImage image = beat->grab().toImage();
        const QColor fill = beat->palette().color(QPalette::Window);
        // The contents rectangle leaves out the frame, whose lines would otherwise count as text
        // touching the edge.
        const QRect inside = beat->contentsRect();
        int text = 0;
        bool clear = true;
        // QRect's bottom() and right() are the last row and column inside, hence <= in both loops.
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                // An exact match, so the softened rim of a letter counts as text too.
                const bool filled = image.pixelColor(x, y) == fill;
                if (!filled) ++text;
                // With a margin of 3 and a left edge at 1, columns 1 to 3 belong to the edge and
                // column 4 is the first where text may stand; the other sides work alike.
                const bool edge = x < inside.left() + kMargin || x > inside.right() - kMargin ||
                                  y < inside.top() + kMargin || y > inside.bottom() - kMargin;
                if (edge && !filled) clear = false;
            }
        // A caption that was not drawn at all would pass the margin check, so some text pixels are
        // required.
        EXPECT_GT(text, 0) << caption << ": drawn";
        EXPECT_TRUE(clear) << caption << ": touches the edge of its " << inside.width() << " x " << inside.height()
                           << " indicator";
    }
}

}  // namespace
}  // namespace tavrel
