/*
 * Asks a modal YES/NO question that leans to NO: Ask() returns true only when YES was clicked, and
 * Escape counts as NO.
 */
#include "panel/frames/window/KXG5_PromptDialog.h"

#include "panel/frames/common/KXG5_InfoDialog.h"

#include <QLabel>
#include <QPushButton>

namespace tavrel {

TKXGF5_PromptDialog::TKXGF5_PromptDialog(QWidget* parent, const QString& caption, int clientHeight,
                                         const QStringList& lines, int buttonTop)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(caption);
    setModal(true);
    // A dialog is a window of its own and does not take over its parent's font by itself.
    if (parent != nullptr) setFont(parent->font());
    setFixedSize(kClientWidth, clientHeight);

    labels_ = StackCentredLines(this, lines, kSpacerHeight);

    no_ = new QPushButton("NO", this);
    no_->setGeometry(8, buttonTop, 81, 33);
    yes_ = new QPushButton("YES", this);
    yes_->setGeometry(144, buttonTop, 81, 33);
    // Enter answers NO wherever the focus is, and the focus starts on NO.
    yes_->setAutoDefault(false);
    no_->setAutoDefault(false);
    no_->setDefault(true);
    setFocusProxy(no_);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
}

bool TKXGF5_PromptDialog::Ask() { return exec() == QDialog::Accepted; }

void TKXGF5_PromptDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnParentWindow(this);
    // The same dialog can be asked again, and focus may have been left on YES, so each showing
    // puts the default and the focus back on NO.
    no_->setDefault(true);
    no_->setFocus();
}

}  // namespace tavrel
