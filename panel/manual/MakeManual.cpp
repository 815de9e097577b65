// tavrel-make-manual: typesets the user manual from its Markdown text into a
// PDF of A4 pages, the document that the Help tab opens.
//
//     tavrel-make-manual UserManual.md "User Manual.pdf"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrel-make-manual TEXT.md OUTPUT.pdf\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavrel-make-manual: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(in.readAll()));

    const QString output = QString::fromLocal8Bit(argv[2]);
    {
        QPdfWriter pdf(output);
        pdf.setTitle("Tavrel Touch Screen - User Manual");
        pdf.setCreator("tavrel-make-manual");
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setResolution(300);
        doc.print(&pdf);
    }
    if (QFile(output).size() == 0) {
        std::fprintf(stderr, "tavrel-make-manual: nothing written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
