/*
 * Joins the panel's logic to its Qt widgets: the window is both the view and the prompts that
 * TKXGF5_Main calls back. The constructor builds the sheets, widgets and dialogs first, then the
 * logic with pointers to them, and last binds widgets to the logic's frames. From then on the
 * timer, page changes, the exit button and the close box go to the logic, which answers through
 * the overrides declared here. On destruction the logic goes first, while the widgets it points to
 * still exist.
 */
#pragma once

#include "panel/frames/window/KXG5_Main.h"
#include "platform/KeyGrab.h"
#include "platform/qt/ControlAdapters.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <array>
#include <filesystem>
#include <memory>

class QPushButton;
class QTabWidget;

namespace tavrel {

class TKXGF5_About;
class TKXGF5_CalibScreenForm;
class TKXGF5_CalibWidget;
class TKXGF5_ContactWidget;
class TKXGF5_Exit;
class TKXGF5_GraphWidget;
class TKXGF5_HelpWidget;
class TKXGF5_License;
class TKXGF5_MonitorWidget;
class TKXGF5_NotSaved;
class TKXGF5_Save;
class TKXGF5_CommsAWidget;
class TKXGF5_CommsBWidget;
class TKXGF5_EdgeWidget;
class TKXGF5_LinearityWidget;
class TKXGF5_OutputAWidget;
class TKXGF5_SenseAWidget;
class TKXGF5_SenseScreenWidget;
class TKXGF5_StatusWidget;
class TKXGF5_UserManual;
class TKXGF5_Version;

// The Qt side of the panel's main window: a fixed window with the nine tabs,
// the button strip with the exit button, the one-second timer, and the save
// and exit prompts. The close box runs the exit sequence instead of closing
// the window. All logic stays in TKXGF5_Main.
class TKXGF5_MainWindow final : public QMainWindow, public TKXGF5_MainView, public TKXGF5_Prompts {
public:
    static constexpr int kClientWidth = 672;
    static constexpr int kClientHeight = 505;
    // The rest of the client height, 505 - 450 = 55 pixels, is the button strip; the exit button
    // ends at 8 + 40 = 48 in it.
    static constexpr int kPageHeight = 450;
    // Nine tabs take 9 * 74 = 666 of the 672 pixels. The tab bar has no scroll buttons, so a tenth
    // tab at this width would not fit.
    static constexpr int kTabWidth = 74;
    static constexpr int kTabHeight = 40;
    static constexpr int kLeft = 30;
    static constexpr int kTop = 30;

    // Throws std::runtime_error for a programPath that is not absolute, before any widget is made.
    // Without an Escape key in platform it opens one on an xcb display; if that fails, it reports
    // so on stderr and goes on without.
    TKXGF5_MainWindow(const TKXGF5_MainPlatform& platform, const std::filesystem::path& programPath);
    // Defined in the .cpp, because the unique_ptr members need their forward-declared types
    // complete there.
    ~TKXGF5_MainWindow() override;

    // "MS Sans Serif" and "Arial" as the fonts of this system.
    static void InstallFontSubstitutes();

    // OnCreate: places the window.
    void FormCreate();
    // One tick of the timer, as the timer runs it.
    void Tick();

    // Valid once the constructor has returned.
    TKXGF5_Main& Logic() { return *logic_; }
    QTimer& SlowTimer() { return slowTimer_; }
    QTabWidget* PageMain() const { return pageMain_; }
    QWidget* TabSheet(int tab) const { return sheets_[static_cast<size_t>(tab)]; }
    QWidget* ButtonStrip() const { return panel1_; }
    QPushButton* SaveAndExitButton() const { return exitButton_; }
    TKXGF5_StatusWidget* StatusWidget() const { return statusWidget_; }
    TKXGF5_CommsAWidget* CommsAWidget() const { return commsAWidget_; }
    TKXGF5_CommsBWidget* CommsBWidget() const { return commsBWidget_; }
    TKXGF5_OutputAWidget* OutputAWidget() const { return outputAWidget_; }
    TKXGF5_EdgeWidget* EdgeWidget() const { return edgeWidget_; }
    TKXGF5_LinearityWidget* LinearityWidget() const { return linearityWidget_; }
    TKXGF5_SenseAWidget* SenseAWidget() const { return senseAWidget_; }
    TKXGF5_GraphWidget* GraphWidget() const { return graphWidget_; }
    TKXGF5_MonitorWidget* MonitorWidget() const { return monitorWidget_; }
    TKXGF5_SenseScreenWidget* SenseScreen() const { return senseScreen_.get(); }
    TKXGF5_CalibWidget* CalibWidget() const { return calibWidget_; }
    TKXGF5_CalibScreenForm* CalibScreen() const { return calibScreen_.get(); }
    TKXGF5_Save* SaveDialog() const { return save_; }
    TKXGF5_Exit* ExitDialog() const { return exit_; }
    TKXGF5_NotSaved* NotSavedDialog() const { return notSaved_; }
    // The notice that no driver can be reached, while it is shown.
    QMessageBox* UnreachableNotice() const { return unreachable_; }
    TKXGF5_ContactWidget* ContactWidget() const { return contactWidget_; }
    TKXGF5_HelpWidget* HelpWidget() const { return helpWidget_; }
    TKXGF5_UserManual* UserManualDialog() const { return userManual_; }
    TKXGF5_Version* VersionDialog() const { return version_; }
    TKXGF5_License* LicenseDialog() const { return license_; }
    TKXGF5_About* AboutDialog() const { return about_; }
    bool TerminateRequested() const { return terminateRequested_; }

    // TKXGF5_MainView
    void SetApplicationTitle(const std::string& title) override;
    void SetCaption(const std::string& caption) override;
    void SetExitCaption(const std::string& caption) override;
    int ActivePage() const override;
    void SetActivePage(int page) override;
    void Terminate() override;
    // Checks done() once before waiting, then about every 50 ms, so a timeout of 0 still asks
    // once. Its nested event loops let Tick() run while the caller is still inside its own
    // handler.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs) override;

    // TKXGF5_Prompts
    bool AskSave() override;
    bool AskExit() override;
    void TellNotSaved(const std::string& reason, const std::string& kept) override;
    void TellUnreachable(const std::string& heading, const std::string& reason, const std::string& remedy) override;

protected:
    // Ignores the event in every case, so a close() from code leaves the window open too.
    void closeEvent(QCloseEvent* event) override;
    // The Connection sheet has no layout, so its three frames are placed again at each resize of
    // the sheet.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceCommsFrames();

    QTabWidget* pageMain_ = nullptr;
    // Indexed by TKXGF5_Tab; pages are added in that order.
    std::array<QWidget*, tab_Count> sheets_{};
    QWidget* panel1_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    TKXGF5_StatusWidget* statusWidget_ = nullptr;
    TKXGF5_CommsAWidget* commsAWidget_ = nullptr;
    TKXGF5_CommsBWidget* commsBWidget_ = nullptr;
    TKXGF5_OutputAWidget* outputAWidget_ = nullptr;
    TKXGF5_EdgeWidget* edgeWidget_ = nullptr;
    TKXGF5_LinearityWidget* linearityWidget_ = nullptr;
    TKXGF5_SenseAWidget* senseAWidget_ = nullptr;
    TKXGF5_GraphWidget* graphWidget_ = nullptr;
    TKXGF5_MonitorWidget* monitorWidget_ = nullptr;
    // Made without a parent, so it is owned here and not by Qt's widget tree.
    std::unique_ptr<TKXGF5_SenseScreenWidget> senseScreen_;
    TKXGF5_CalibWidget* calibWidget_ = nullptr;
    // A window of its own, hidden until the calibration frame shows it.
    std::unique_ptr<TKXGF5_CalibScreenForm> calibScreen_;
    TKXGF5_Save* save_ = nullptr;
    TKXGF5_Exit* exit_ = nullptr;
    TKXGF5_NotSaved* notSaved_ = nullptr;
    // The notice deletes itself when closed; the QPointer then turns null instead of dangling.
    QPointer<QMessageBox> unreachable_;
    TKXGF5_ContactWidget* contactWidget_ = nullptr;
    TKXGF5_HelpWidget* helpWidget_ = nullptr;
    TKXGF5_UserManual* userManual_ = nullptr;
    TKXGF5_Version* version_ = nullptr;
    TKXGF5_License* license_ = nullptr;
    TKXGF5_About* about_ = nullptr;
    QTimer slowTimer_;
    // Its change handler uses logic_ unchecked, so it is set only after the logic is built.
    std::unique_ptr<platform::TabAdapter> pageAdapter_;
    std::unique_ptr<platform::ButtonAdapter> exitAdapter_;
    // Before the logic, which uses it until it goes.
    std::unique_ptr<platform::KeyGrab> escapeKey_;
    // Declared after the objects it uses, so that it is also destroyed before them if the
    // constructor throws and the destructor does not run.
    std::unique_ptr<TKXGF5_Main> logic_;
    // Set by Terminate(); the close box no longer calls the logic after that.
    bool terminateRequested_ = false;
};

}  // namespace tavrel
