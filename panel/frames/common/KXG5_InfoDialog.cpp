/*
 * Builds fixed-size dialogs of centred text lines with an OK button, and a variant whose panel
 * opens a document in an outside program. A click on the panel starts the opener and closes the
 * dialog. A failure comes either at once, when the start fails, or later through the launcher's
 * callback, which queues it to the dialog's thread; both end in ShowOpenFailure. A late failure is
 * shown only if the dialog object still exists after it has closed.
 */
#include "panel/frames/common/KXG5_InfoDialog.h"

#include "platform/ProgramLauncher.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

namespace tavrel {

void CentreOnParentWindow(QWidget* dialog)
{
    if (QWidget* p = dialog->parentWidget()) {
        // A parent window of 800 by 600 at 100, 100 has its centre at 499, 399; a dialog of 300 by
        // 200 has its own at 149, 99 and so moves to 350, 300. Without a parent the dialog stays
        // where it is.
        const QRect outer = p->window()->frameGeometry();
        dialog->move(outer.center() - dialog->rect().center());
    }
}

QList<QLabel*> StackCentredLines(QWidget* dialog, const QStringList& lines, int top)
{
    QList<QLabel*> labels;
    // Height and width are read once, here: a later change of the dialog's font or size does not
    // move the labels. The dialog owns them as their parent.
    const int lineHeight = dialog->fontMetrics().height();
    for (const QString& line : lines) {
        auto* label = new QLabel(line, dialog);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(0, top, dialog->width(), lineHeight);
        labels.push_back(label);
        top += lineHeight;
    }
    return labels;
}

TKXGF5_InfoDialog::TKXGF5_InfoDialog(QWidget* parent, const QString& caption, QSize clientSize,
                                     const QStringList& lines, QRect okButton)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
    setModal(true);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(clientSize);

    // Comes after the font and the fixed size, since the lines are measured from both.
    labels_ = StackCentredLines(this, lines, 0);

    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(okButton);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TKXGF5_InfoDialog::showEvent(QShowEvent* event)
{
    // Centred at each showing, as the parent window may have moved since the last one.
    QDialog::showEvent(event);
    CentreOnParentWindow(this);
    ok_->setFocus();
}

// The opener's end is learnt on its reaper thread, which may outlive the
// dialog: it reaches the dialog only through this, under its lock, and the
// dialog cuts it before it goes. A call queued to a dialog that is gone is
// dropped with the dialog.
struct TKXGF5_DocumentDialog::EndRelay {
    std::mutex m;
    TKXGF5_DocumentDialog* dialog = nullptr;
};

TKXGF5_DocumentDialog::TKXGF5_DocumentDialog(QWidget* parent, platform::ProgramLauncher& launcher,
                                             const QString& caption, QSize clientSize, const QStringList& lines,
                                             const QString& panelCaption, QPoint panelAt, QRect okButton)
    : TKXGF5_InfoDialog(parent, caption, clientSize, lines, okButton),
      launcher_(launcher),
      relay_(std::make_shared<EndRelay>())
{
    // Needs no lock: no callback has been given the relay yet.
    relay_->dialog = this;
    panel_ = new TKXGF5_PressPanel(panelCaption, QColor(0, 255, 0), this);  // clLime
    panel_->setGeometry(QRect(panelAt, QSize(169, 49)));
    panel_->OnClick = [this] { UserManualPanelClick(); };
}

TKXGF5_DocumentDialog::~TKXGF5_DocumentDialog()
{
    // Waits for a callback that is just queueing its call; one that takes the lock afterwards
    // finds null and gives up.
    const std::lock_guard<std::mutex> lock(relay_->m);
    relay_->dialog = nullptr;
}

void TKXGF5_DocumentDialog::UserManualPanelClick()
{
    // The dialog closes whether or not the opener started; a failure message belongs to the parent
    // window and stays up.
    OpenDocument();
    accept();
}

bool TKXGF5_DocumentDialog::OpenDocument()
{
    // The callback gets its own copy of the name and a weak hold on the relay, so it needs nothing
    // of the dialog until it has the lock.
    const std::string fileName = fileName_;
    const std::weak_ptr<EndRelay> relay = relay_;
    const platform::LaunchResult r = platform::OpenDocument(launcher_, fileName, [relay, fileName](int status) {
        const std::string reason = platform::OpenerFailure(status);
        // An empty reason means there is no failure to report.
        if (reason.empty()) return;
        const std::shared_ptr<EndRelay> to = relay.lock();
        if (!to) return;
        // Held until the call is queued, so that the dialog cannot go between the null test and
        // invokeMethod.
        const std::lock_guard<std::mutex> lock(to->m);
        if (to->dialog == nullptr) return;
        TKXGF5_DocumentDialog* dialog = to->dialog;
        QMetaObject::invokeMethod(
            dialog, [dialog, fileName, reason] { dialog->ShowOpenFailure(fileName, reason); }, Qt::QueuedConnection);
    });
    if (!r.Started) {
        std::fprintf(stderr, "panel: %s\n", r.Error.c_str());
        // Matches the launcher's error by its wording; if that text changes, the launcher's own
        // error is shown instead.
        const bool noOpener = r.Error.find("xdg-open is not installed") != std::string::npos;
        ShowOpenFailure(fileName, noOpener ? "no program to open documents (xdg-open) is installed" : r.Error);
    }
    return r.Started;
}

void TKXGF5_DocumentDialog::ShowOpenFailure(const std::string& fileName, const std::string& reason)
{
    std::fprintf(stderr, "panel: cannot show %s: %s\n", fileName.c_str(), reason.c_str());
    // One message at a time: a newer failure replaces the one still up.
    if (failureBox_ != nullptr) failureBox_->close();
    // Beside the panel's window, not over this dialog, which has closed.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QString::fromStdString("The file could not be opened:\n\n" + fileName + "\n\n" +
                                                       "Reason: " + reason +
                                                       ".\n\nOpen it with a program of your choice."),
                                QMessageBox::Ok, parentWidget());
    // Nothing else deletes the box before its parent goes, so closing it has to.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureBox_ = box;
    // Not waited for: the panel goes on while the message is up.
    box->open();
}

}  // namespace tavrel
