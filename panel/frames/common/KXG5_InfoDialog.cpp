#include "panel/frames/common/KXG5_InfoDialog.h"

#include "platform/ProgramLauncher.h"

#include <QPushButton>

#include <cstdio>

namespace tavrel {

void CentreOnParentWindow(QWidget* dialog)
{
    if (QWidget* p = dialog->parentWidget()) {
        const QRect outer = p->window()->frameGeometry();
        dialog->move(outer.center() - dialog->rect().center());
    }
}

QList<QLabel*> StackCentredLines(QWidget* dialog, const QStringList& lines, int top)
{
    QList<QLabel*> labels;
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

    labels_ = StackCentredLines(this, lines, 0);

    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(okButton);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TKXGF5_InfoDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnParentWindow(this);
    ok_->setFocus();
}

TKXGF5_DocumentDialog::TKXGF5_DocumentDialog(QWidget* parent, platform::ProgramLauncher& launcher,
                                             const QString& caption, QSize clientSize, const QStringList& lines,
                                             const QString& panelCaption, QPoint panelAt, QRect okButton)
    : TKXGF5_InfoDialog(parent, caption, clientSize, lines, okButton), launcher_(launcher)
{
    panel_ = new TKXGF5_PressPanel(panelCaption, QColor(0, 255, 0), this);  // clLime
    panel_->setGeometry(QRect(panelAt, QSize(169, 49)));
    panel_->OnClick = [this] { UserManualPanelClick(); };
}

void TKXGF5_DocumentDialog::UserManualPanelClick()
{
    OpenDocument();
    accept();
}

bool TKXGF5_DocumentDialog::OpenDocument()
{
    const platform::LaunchResult r = platform::OpenDocument(launcher_, fileName_);
    if (!r.Started) std::fprintf(stderr, "panel: %s\n", r.Error.c_str());
    return r.Started;
}

}  // namespace tavrel
