#include "panel/frames/help/KXG5_About.h"

#include "contract/Editions.h"

namespace tavrel {

namespace {

// The owner's legal notice on two lines: the first sentence, then the rest.
QStringList NoticeLines()
{
    const QString notice = QString::fromUtf8(EditionText(0, ec_LegalNoticeText));
    const qsizetype cut = notice.indexOf(". ");
    if (cut < 0) return {notice, ""};
    return {notice.left(cut + 1), notice.mid(cut + 2)};
}

}  // namespace

TKXGF5_About::TKXGF5_About(QWidget* parent)
    : TKXGF5_InfoDialog(parent, "About", {293, 130}, {"", "", "", "", "", ""}, {106, 88, 81, 33})
{
    const QStringList notice = NoticeLines();
    Labels()[2]->setText(notice[0]);
    Labels()[3]->setText(notice[1]);
}

}  // namespace tavrel
