#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

namespace tavrel {

// A fixed prompt with a title and no title-bar buttons: labels centred and
// stacked from the top below a blank spacer, and a NO and a YES button. NO
// is the default button, so Enter answers NO; YES accepts, NO rejects.
class TKXGF5_PromptDialog : public QDialog {
public:
    TKXGF5_PromptDialog(QWidget* parent, const QString& caption, int clientHeight, const QStringList& lines,
                        int buttonTop);

    // Shows the prompt modally, centred on its parent; true for YES.
    bool Ask();

    QPushButton* NoButton() const { return no_; }
    QPushButton* YesButton() const { return yes_; }
    const QList<QLabel*>& Labels() const { return labels_; }

    static constexpr int kClientWidth = 232;
    static constexpr int kSpacerHeight = 17;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QLabel*> labels_;
    QPushButton* no_;
    QPushButton* yes_;
};

}  // namespace tavrel
