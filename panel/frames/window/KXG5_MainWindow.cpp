#include "panel/frames/window/KXG5_MainWindow.h"

#include "panel/frames/calib/KXG5_CalibScreenForm.h"
#include "panel/frames/calib/KXG5_CalibWidget.h"
#include "panel/frames/comms/KXG5_CommsWidgets.h"
#include "panel/frames/comms/KXG5_StatusWidget.h"
#include "panel/frames/contact/KXG5_ContactWidget.h"
#include "panel/frames/edge/KXG5_SliderWidgets.h"
#include "panel/frames/graph/KXG5_GraphWidget.h"
#include "panel/frames/help/KXG5_About.h"
#include "panel/frames/help/KXG5_HelpWidget.h"
#include "panel/frames/help/KXG5_License.h"
#include "panel/frames/help/KXG5_UserManual.h"
#include "panel/frames/help/KXG5_Version.h"
#include "panel/frames/monitor/KXG5_MonitorWidget.h"
#include "panel/frames/output/KXG5_OutputAWidget.h"
#include "panel/frames/sense/KXG5_SenseAWidget.h"
#include "panel/frames/sense/KXG5_SenseScreenWidget.h"
#include "panel/frames/window/KXG5_Exit.h"
#include "panel/frames/window/KXG5_Save.h"
#include "platform/qt/HandlerGuard.h"
#include "platform/x11/X11KeyGrab.h"

#include <cstdio>

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace tavrel {

namespace {

// Tabs of one fixed size, side by side.
class FixedTabBar final : public QTabBar {
public:
    explicit FixedTabBar(QWidget* parent) : QTabBar(parent)
    {
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
    }

protected:
    QSize tabSizeHint(int) const override
    {
        return {TKXGF5_MainWindow::kTabWidth, TKXGF5_MainWindow::kTabHeight};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    // The style's label padding would clip the longer captions in a tab this
    // narrow: the shape comes from the style, the caption is centred on the
    // whole tab.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, opt);
            const QRect r = tabRect(i);
            painter.drawItemText(r, Qt::AlignCenter, opt.palette, isTabEnabled(i), tabText(i),
                                 i == currentIndex() ? QPalette::WindowText : QPalette::ButtonText);
        }
    }
};

// A frame that fills its tab sheet; further frames of the sheet stack below.
template <class W>
W* FillSheet(QWidget* sheet)
{
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* frame = new W(sheet);
    column->addWidget(frame, 1);
    return frame;
}

class PageControl final : public QTabWidget {
public:
    explicit PageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new FixedTabBar(this)); }
};

}  // namespace

void TKXGF5_MainWindow::InstallFontSubstitutes()
{
    QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans");
    QFont::insertSubstitution("Arial", "Liberation Sans");
}

TKXGF5_MainWindow::TKXGF5_MainWindow(const TKXGF5_MainPlatform& platform, const std::filesystem::path& programPath)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // The panel writes its contact files into its own folder and starts the
    // driver from there: a folder it is not sure of is neither written nor
    // started from.
    if (!programPath.is_absolute())
        throw std::runtime_error("cannot find the folder of its own program file (is /proc mounted?), so it writes no "
                                 "files and starts no driver; start it by its full path");
    InstallFontSubstitutes();
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    // A menu bar with one blank item and no command.
    menuBar()->addMenu(" ");

    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    pageMain_ = new PageControl(client);
    pageMain_->setGeometry(0, 0, kClientWidth, kPageHeight);
    pageAdapter_ = std::make_unique<platform::TabAdapter>(pageMain_);
    for (int t = 0; t < tab_Count; ++t) {
        sheets_[static_cast<size_t>(t)] = new QWidget();
        pageAdapter_->AddPage(sheets_[static_cast<size_t>(t)], TabCaptions[static_cast<size_t>(t)]);
    }

    panel1_ = new QWidget(client);
    panel1_->setGeometry(0, kPageHeight, kClientWidth, kClientHeight - kPageHeight);
    exitButton_ = new QPushButton("Exit", panel1_);
    exitButton_->setGeometry(519, 8, 97, 40);
    exitButton_->setAutoDefault(false);

    // The frames of the Connection tab.
    statusWidget_ = new TKXGF5_StatusWidget(sheets_[tab_Comms]);
    commsAWidget_ = new TKXGF5_CommsAWidget(sheets_[tab_Comms]);
    commsBWidget_ = new TKXGF5_CommsBWidget(sheets_[tab_Comms]);
    sheets_[tab_Comms]->installEventFilter(this);
    senseAWidget_ = FillSheet<TKXGF5_SenseAWidget>(sheets_[tab_Sense]);
    graphWidget_ = FillSheet<TKXGF5_GraphWidget>(sheets_[tab_Graph]);
    monitorWidget_ = FillSheet<TKXGF5_MonitorWidget>(sheets_[tab_Monitor]);

    // The sense screen is made at start and stays hidden.
    senseScreen_ = std::make_unique<TKXGF5_SenseScreenWidget>();

    calibWidget_ = FillSheet<TKXGF5_CalibWidget>(sheets_[tab_Calib]);
    // A window of its own, hidden until the calibration frame shows it.
    calibScreen_ = std::make_unique<TKXGF5_CalibScreenForm>();

    outputAWidget_ = FillSheet<TKXGF5_OutputAWidget>(sheets_[tab_Output]);
    edgeWidget_ = FillSheet<TKXGF5_EdgeWidget>(sheets_[tab_Edge]);
    // The smooth-line strip along the bottom of the Monitor tab, below the
    // monitor.
    linearityWidget_ = new TKXGF5_LinearityWidget(sheets_[tab_Monitor]);
    static_cast<QVBoxLayout*>(sheets_[tab_Monitor]->layout())->addWidget(linearityWidget_);

    // The prompts, created once and shown modally when needed.
    save_ = new TKXGF5_Save(this);
    exit_ = new TKXGF5_Exit(this);
    notSaved_ = new TKXGF5_NotSaved(this);
    userManual_ = new TKXGF5_UserManual(this, platform.Launcher);
    version_ = new TKXGF5_Version(this);
    license_ = new TKXGF5_License(this, platform.Launcher);
    about_ = new TKXGF5_About(this);

    // The Contact and Help frames fill their tabs.
    const auto fill = [this](int tab, QWidget* frame) {
        auto* layout = new QVBoxLayout(sheets_[static_cast<size_t>(tab)]);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
    };
    contactWidget_ = new TKXGF5_ContactWidget(sheets_[tab_Contact]);
    fill(tab_Contact, contactWidget_);
    helpWidget_ = new TKXGF5_HelpWidget(sheets_[tab_Help], {userManual_, version_, license_, about_});
    fill(tab_Help, helpWidget_);

    TKXGF5_FrameViews views;
    views.Status = statusWidget_;
    views.CommsA = commsAWidget_;
    views.CommsB = commsBWidget_;
    views.SenseA = senseAWidget_;
    views.Graph = graphWidget_;
    views.Monitor = monitorWidget_;
    views.Calib = calibWidget_;
    views.CalibScreen = calibScreen_.get();
    views.OutputA = outputAWidget_;
    views.Edge = edgeWidget_;
    views.Linearity = linearityWidget_;
    views.Contact = contactWidget_;
    views.Help = helpWidget_;
    views.ContactFiles = EmbeddedContactFiles;
    // The Escape key that undoes a timed change is taken on the X display the
    // panel shows on; elsewhere (offscreen) nothing is taken.
    TKXGF5_MainPlatform withKey = platform;
    if (withKey.EscapeKey == nullptr && QGuiApplication::platformName() == "xcb") {
        std::string error;
        escapeKey_ = platform::X11EscapeGrab::Open(nullptr, &error);
        if (escapeKey_ == nullptr) std::fprintf(stderr, "panel: Escape will not undo a sensitivity change: %s\n", error.c_str());
        withKey.EscapeKey = escapeKey_.get();
    }
    logic_ = std::make_unique<TKXGF5_Main>(withKey, programPath, this, this, views);
    statusWidget_->Bind(&logic_->KXGF5_Status);
    commsBWidget_->Bind(&logic_->KXGF5_CommsB);
    senseAWidget_->Bind(&logic_->KXGF5_SenseA);
    monitorWidget_->Bind(&logic_->KXGF5_Monitor);
    calibWidget_->Bind(&logic_->KXGF5_Calib);
    calibScreen_->Bind(&logic_->KXGF5_CalibScreen);
    outputAWidget_->Bind(&logic_->KXGF5_OutputA);
    edgeWidget_->Bind(&logic_->KXGF5_Edge);
    linearityWidget_->Bind(&logic_->KXGF5_Linearity);
    helpWidget_->Bind(&logic_->KXGF5_Help);

    pageAdapter_->SetOnChange([this] { logic_->PageMainChange(); });
    exitAdapter_ = std::make_unique<platform::ButtonAdapter>(exitButton_);
    exitAdapter_->SetOnChange([this] { logic_->SaveAndExitButtonClick(); });

    slowTimer_.setInterval(1000);
    QObject::connect(&slowTimer_, &QTimer::timeout, this, [this] { Tick(); });
    slowTimer_.start();

    adjustSize();
    setFixedSize(sizeHint());
    FormCreate();
}

TKXGF5_MainWindow::~TKXGF5_MainWindow()
{
    slowTimer_.stop();
    sheets_[tab_Comms]->removeEventFilter(this);
    // Sharing ends and the frames' variables go before their widgets.
    if (calibScreen_) calibScreen_->Bind(nullptr);
    logic_.reset();
}

void TKXGF5_MainWindow::FormCreate() { move(kLeft, kTop); }

void TKXGF5_MainWindow::Tick()
{
    if (logic_) platform::RunHandler("the timer tick", [this] { logic_->SlowTimerTimer(); });
}

bool TKXGF5_MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sheets_[tab_Comms] && event->type() == QEvent::Resize) PlaceCommsFrames();
    return QMainWindow::eventFilter(watched, event);
}

void TKXGF5_MainWindow::PlaceCommsFrames()
{
    const QWidget* sheet = sheets_[tab_Comms];
    const TKXGF5_CommsPlacement p = CommsPlacement(sheet->width(), sheet->height());
    statusWidget_->setGeometry(p.Status.Left, p.Status.Top, p.Status.Width, p.Status.Height);
    commsAWidget_->setGeometry(p.CommsA.Left, p.CommsA.Top, p.CommsA.Width, p.CommsA.Height);
    commsBWidget_->setGeometry(p.CommsB.Left, p.CommsB.Top, p.CommsB.Width, p.CommsB.Height);
}

void TKXGF5_MainWindow::closeEvent(QCloseEvent* event)
{
    // The window never closes by itself: the exit sequence decides.
    event->ignore();
    if (logic_ && !terminateRequested_) platform::RunHandler("the close box", [this] { logic_->FormClose(); });
}

void TKXGF5_MainWindow::SetApplicationTitle(const std::string& title)
{
    // Not the display name: Qt would append it to every window title.
    QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void TKXGF5_MainWindow::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TKXGF5_MainWindow::SetExitCaption(const std::string& caption)
{
    exitButton_->setText(QString::fromStdString(caption));
}

int TKXGF5_MainWindow::ActivePage() const { return pageAdapter_->ActivePage(); }
void TKXGF5_MainWindow::SetActivePage(int page) { pageAdapter_->SetActivePage(page); }

void TKXGF5_MainWindow::Terminate()
{
    terminateRequested_ = true;
    QCoreApplication::exit(0);
}

bool TKXGF5_MainWindow::AskSave() { return save_->Ask(); }
bool TKXGF5_MainWindow::AskExit() { return exit_->Ask(); }

void TKXGF5_MainWindow::TellNotSaved(const std::string& reason, const std::string& kept)
{
    notSaved_->Tell(reason, kept);
}

void TKXGF5_MainWindow::TellUnreachable(const std::string& heading, const std::string& reason,
                                        const std::string& remedy)
{
    // Shown without waiting: the panel's timers go on, and it joins as soon
    // as the cause is mended.
    if (unreachable_ != nullptr) unreachable_->close();
    unreachable_ = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                   QString::fromStdString(UnreachableText(heading, reason, remedy)),
                                   QMessageBox::Ok, this);
    unreachable_->setAttribute(Qt::WA_DeleteOnClose);
    unreachable_->open();
}

bool TKXGF5_MainWindow::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The timers and the shared-variable polls go on; clicks and keys wait,
    // under the wait cursor, so that nothing starts meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer elapsed;
    elapsed.start();
    bool ok = done();
    while (!ok && elapsed.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        ok = done();
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

}  // namespace tavrel
