#include "panel/frames/contact/KXG5_ContactWidget.h"

#include <QFile>
#include <QTextDocument>
#include <QUrl>

#include <array>
#include <cstdio>

// The resources live in a static library: nothing would pull them into the
// program unless named.
static void InitContactResources() { Q_INIT_RESOURCE(contact); }

namespace tavrel {

namespace {

struct ContactEntry {
    const char* Name;
    const char* Subfolder;
};

// The sets of the four edition rows, the page first, in the order written;
// the files are the resources ":/contact/row<N>/<subfolder>/<name>".
const std::array<std::vector<ContactEntry>, 4> kContactSets = {{
    {{"Contact.htm", ""}, {"sensing_logo.gif", "images"}},
    {{"Contact.htm", ""}, {"displays_logo.png", "images"}, {"displays_office.jpg", "images"}},
    {{"Contact.htm", ""},
     {"panels_logo.png", "images"},
     {"panels_building.jpg", "images"},
     {"panels_map.gif", "images"},
     {"License.txt", ""}},
    {{"Contact.htm", ""}, {"touch_logo.gif", "images"}, {"spacer.gif", "images"}, {"License.txt", ""}},
}};

}  // namespace

std::vector<TKXGF5_EmbeddedFile> EmbeddedContactFiles(int editionRow)
{
    static const bool initialised = (InitContactResources(), true);
    (void)initialised;
    std::vector<TKXGF5_EmbeddedFile> files;
    if (editionRow < 0 || editionRow >= static_cast<int>(kContactSets.size())) return files;
    for (const ContactEntry& e : kContactSets[static_cast<size_t>(editionRow)]) {
        QString resource = QStringLiteral(":/contact/row%1/").arg(editionRow);
        if (*e.Subfolder != '\0') resource += QString::fromLatin1(e.Subfolder) + '/';
        resource += QString::fromLatin1(e.Name);
        QFile f(resource);
        TKXGF5_EmbeddedFile file{e.Name, e.Subfolder, -1, {}};
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            file.Data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            file.Size = static_cast<int32_t>(file.Data.size());
        } else {
            // Only a broken build lacks one; the file is then never written.
            std::fprintf(stderr, "panel: the program carries no %s\n", qPrintable(resource));
        }
        files.push_back(std::move(file));
    }
    return files;
}

TKXGF5_ContactWidget::TKXGF5_ContactWidget(QWidget* parent) : QTextBrowser(parent)
{
    setOpenExternalLinks(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void TKXGF5_ContactWidget::Navigate(const std::string& path)
{
    ++navigations_;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // The same address again would not be loaded at all: reload it, so
    // that the page and its pictures are read afresh from disk.
    if (source() == url)
        reload();
    else
        setSource(url);
}

void TKXGF5_ContactWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

}  // namespace tavrel
