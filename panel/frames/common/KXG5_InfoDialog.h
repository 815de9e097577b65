#pragma once

#include "panel/frames/common/KXG5_PressPanel.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>
#include <string>

class QPushButton;

namespace tavrel {

namespace platform {
class ProgramLauncher;
}

// Puts a dialog in the middle of its parent's window, where the user looks.
void CentreOnParentWindow(QWidget* dialog);

// The lines as labels of the dialog, one line high each, centred across its
// width and stacked downwards from top.
QList<QLabel*> StackCentredLines(QWidget* dialog, const QStringList& lines, int top);

// The Help tab's dialogs: a fixed window of the given client size with the
// panel's font, centred on the main window, lines of text centred and stacked
// from the top, and an OK button, the default, that closes it accepted.
class TKXGF5_InfoDialog : public QDialog {
public:
    TKXGF5_InfoDialog(QWidget* parent, const QString& caption, QSize clientSize, const QStringList& lines,
                      QRect okButton);

    const QList<QLabel*>& Labels() const { return labels_; }
    QPushButton* OkButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QLabel*> labels_;
    QPushButton* ok_;
};

// A dialog with a lime-green panel that opens a document in the desktop's
// viewer and closes the dialog accepted. When the opener is missing, cannot
// be started or ends in failure (no viewer for the document), a message box
// says so and names the file, so that the user can open it another way; the
// opener is not waited for, its end is reported back to the main thread.
class TKXGF5_DocumentDialog : public TKXGF5_InfoDialog {
public:
    TKXGF5_DocumentDialog(QWidget* parent, platform::ProgramLauncher& launcher, const QString& caption,
                          QSize clientSize, const QStringList& lines, const QString& panelCaption, QPoint panelAt,
                          QRect okButton);
    ~TKXGF5_DocumentDialog() override;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }

    void UserManualPanelClick();
    // Starts the viewer on FileName; false when it could not be started.
    bool OpenDocument();

    TKXGF5_PressPanel* UserManualPanel() const { return panel_; }
    // The message of the last failure to open, while it is up.
    QMessageBox* OpenFailureBox() const { return failureBox_; }

private:
    struct EndRelay;
    void ShowOpenFailure(const std::string& fileName, const std::string& reason);

    platform::ProgramLauncher& launcher_;
    std::string fileName_;
    TKXGF5_PressPanel* panel_;
    std::shared_ptr<EndRelay> relay_;
    QPointer<QMessageBox> failureBox_;
};

}  // namespace tavrel
