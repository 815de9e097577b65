// tavrel-contact-art: draws the pictures of the panel's contact pages.
//
//     tavrel-contact-art --write panel/contact
//
// rewrites every picture below that folder (row0/images/... to row3/...);
// the pictures are kept in the repository, so run it only to change them.

#include <QBuffer>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// GIF89a with one image, a global colour table just large enough, and LZW data.
QByteArray EncodeGif(const QImage& source, int transparentIndex = -1)
{
    // Reduces the picture to at most 256 colours, with each pixel an index into the table.
    // AvoidDither keeps flat areas flat unless the source has more than 256 colours.
    const QImage img = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QVector<QRgb> table = img.colorTable();
    // GIF colour tables have a power of two of entries, so the smallest that fits is used and
    // filled up with black: 100 colours need 7 bits and get 128 entries.
    int bitsPerPixel = 1;
    while ((1 << bitsPerPixel) < table.size()) ++bitsPerPixel;
    table.resize(1 << bitsPerPixel, qRgb(0, 0, 0));
    // GIF does not allow a code size below 2, even for a picture with two colours.
    const int minCodeSize = std::max(2, bitsPerPixel);
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: 300 becomes 2C 01.
    auto word = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    word(img.width());
    word(img.height());
    out.append(char(0xF0 | (bitsPerPixel - 1)));  // a global colour table, 8 bits a colour
    // The background colour index, followed by the pixel aspect ratio, both left at 0.
    out.append('\0');
    out.append('\0');
    for (QRgb c : table) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (transparentIndex >= 0) {
        // A graphic control extension whose flag makes one colour index transparent. The length is
        // given explicitly because the bytes include zeros, at which a plain string would end.
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.append(char(transparentIndex));
        out.append('\0');
    }
    // The image descriptor: placed at 0,0 in full size, with a flag byte of 0 for no colour table
    // of its own and no interlacing.
    out.append(',');
    word(0);
    word(0);
    word(img.width());
    word(img.height());
    out.append('\0');
    out.append(char(minCodeSize));

    QByteArray data;
    uint32_t bits = 0;
    int nbits = 0;
    int codeSize = minCodeSize + 1;
    // Packs codes of varying width into bytes, lowest bits first. At most 7 bits stay behind
    // between calls and a code has at most 12, so 32 bits are plenty.
    auto put = [&](int code) {
        bits |= uint32_t(code) << nbits;
        nbits += codeSize;
        while (nbits >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    };
    // Codes below clear stand for single colours. With a code size of 2, clear is 4, end is 5 and
    // the first dictionary entry is 6.
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::map<std::pair<int, int>, int> dict;
    int next = clear + 2;
    put(clear);
    // The code of the longest string matched so far, or -1 before the first pixel. Strings run on
    // from one row into the next.
    int prefix = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const int k = line[x];
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            // An entry maps a known string plus one more pixel to its own code. While there is a
            // match, the string just grows and nothing is written.
            const auto it = dict.find({prefix, k});
            if (it != dict.end()) {
                prefix = it->second;
                continue;
            }
            put(prefix);
            if (next < 4096) {
                dict[{prefix, k}] = next++;
                // The decoder is one entry behind, so the width grows one entry later than the
                // numbers suggest: at 3 bits, adding entry 7 changes nothing, and adding entry 8
                // makes next 9 and the width 4.
                if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
            } else {
                // All 4096 codes are used up, so both sides start over. The clear code has to go
                // out before codeSize is reset, because the decoder still reads it at the old
                // width.
                put(clear);
                dict.clear();
                next = clear + 2;
                codeSize = minCodeSize + 1;
            }
            // The pixel that ended the match is not yet written and begins the next string.
            prefix = k;
        }
    }
    // Writes the string still open after the last pixel; it is missing only if there were no
    // pixels.
    if (prefix >= 0) put(prefix);
    put(end);
    if (nbits > 0) data.append(char(bits & 0xFF));
    // Data goes in blocks of up to 255 bytes, each after its length: 600 bytes make 255, 255 and
    // 90. A block of length 0 ends them.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

QImage Canvas(int w, int h, QColor fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// A company mark: a rounded square with a touch ring and the name beside it.
QImage Logo(int w, int h, QColor base, QColor accent, const QString& name, const QString& line)
{
    QImage img = Canvas(w, h, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The side of the square mark, which leaves 8 pixels above and below it.
    const int s = h - 16;
    QLinearGradient g(8, 8, 8 + s, 8 + s);
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base.darker(130));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, s, s), s / 6.0, s / 6.0);
    p.setPen(QPen(Qt::white, s / 14.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8 + s / 2.0, 8 + s / 2.0), s / 4.0, s / 4.0);
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(8 + s / 2.0, 8 + s / 2.0), s / 9.0, s / 9.0);
    // Each text as large as it fits beside the mark.
    const int room = w - s - 28;
    // Steps the size down until the text fits into room. The smallest size tried is 7, and a text
    // too wide even for that keeps it.
    const auto fitted = [room](QFont f, int size, const QString& text) {
        for (; size > 6; --size) {
            f.setPixelSize(size);
            if (QFontMetrics(f).horizontalAdvance(text) <= room) break;
        }
        return f;
    };
    QFont f("DejaVu Sans");
    // Set before fitting, as bold text is wider and would otherwise be measured too narrow.
    f.setBold(true);
    f = fitted(f, h / 3, name);
    p.setFont(f);
    p.setPen(base.darker(150));
    p.drawText(QRect(s + 20, 4, w - s - 24, h / 2), Qt::AlignLeft | Qt::AlignBottom, name);
    f.setBold(false);
    p.setFont(fitted(f, h / 6, line));
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRect(s + 20, h / 2 + 2, w - s - 24, h / 2 - 6), Qt::AlignLeft | Qt::AlignTop, line);
    return img;
}

// A small office building under a sky, for the "where to find us" pictures.
QImage Building(int w, int h, QColor wall)
{
    QImage img = Canvas(w, h, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(120, 170, 230));
    sky.setColorAt(1, QColor(225, 240, 255));
    p.fillRect(img.rect(), sky);
    p.fillRect(QRect(0, h * 3 / 4, w, h / 4), QColor(110, 160, 90));
    // Reaches 4 pixels below the top of the ground, so that no sky shows under the house.
    const QRect body(w / 5, h / 4, w * 3 / 5, h / 2 + 4);
    QLinearGradient shade(body.topLeft(), body.topRight());
    shade.setColorAt(0, wall.lighter(120));
    shade.setColorAt(1, wall.darker(120));
    p.fillRect(body, shade);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            // Multiplying before dividing keeps the rounding from adding up across the grid of 6
            // by 4 windows.
            const QRect win(body.left() + 8 + col * (body.width() - 16) / 6, body.top() + 8 + row * (body.height() - 16) / 4,
                            (body.width() - 16) / 6 - 6, (body.height() - 16) / 4 - 8);
            QLinearGradient glass(win.topLeft(), win.bottomRight());
            glass.setColorAt(0, QColor(200, 225, 250));
            glass.setColorAt(1, QColor(70, 110, 160));
            p.fillRect(win, glass);
        }
    // QRect::bottom() is the last row inside the rectangle, so a height of 27 from 26 rows above
    // it ends level with the wall.
    p.fillRect(QRect(w / 2 - 10, body.bottom() - 26, 20, 27), QColor(60, 50, 40));
    return img;
}

// A street map with a marker.
QImage Map(int w, int h)
{
    QImage img = Canvas(w, h, QColor(240, 236, 226));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Later shapes cover earlier ones, so the order of the drawing calls decides what crosses over
    // what.
    p.fillRect(QRect(w / 2 + 20, 10, w / 3, h / 3), QColor(200, 225, 180));
    p.setPen(QPen(QColor(255, 255, 255), 9));
    p.drawLine(0, h / 2, w, h / 2 - 20);
    p.drawLine(w / 3, 0, w / 3 + 30, h);
    p.drawLine(w * 2 / 3, h, w, h / 3);
    p.setPen(QPen(QColor(250, 210, 120), 12));
    p.drawLine(0, h - 30, w, h - 60);
    p.setPen(QPen(QColor(150, 190, 230), 14));
    p.drawLine(w - 40, 0, w - 90, h);
    QPainterPath pin;
    const QPointF c(w / 3 + 60, h / 2 - 40);
    pin.moveTo(c + QPointF(0, 30));
    // Goes counterclockwise from the lower right to the lower left and leaves a gap of 60 degrees
    // facing down. The lines to and from the point 30 pixels below the centre close it into a tip.
    pin.arcTo(QRectF(c.x() - 14, c.y() - 14, 28, 28), -60, 300);
    pin.closeSubpath();
    p.setPen(QPen(QColor(120, 0, 0), 2));
    p.setBrush(QColor(210, 30, 30));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 5, 5);
    return img;
}

bool Save(const QString& path, const QByteArray& bytes)
{
    // Its result is not checked, since without the folder the open below fails and reports it.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "tavrel-contact-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

// Encodes in memory so that Save() can write and report these pictures just like the GIFs. A
// quality of -1 is Qt's default.
QByteArray Encoded(const QImage& img, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to exist before text is drawn or measured. It also takes Qt's own options out of argv,
    // so the count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 3 || QString(argv[1]) != "--write") {
        std::fprintf(stderr, "usage: tavrel-contact-art --write FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[2]);
    bool ok = true;
    const QColor sensing(30, 90, 160), displays(200, 90, 20), panels(40, 130, 90), touch(110, 60, 150);

    // &= does not short-circuit, so after a failure the remaining pictures are still written and
    // the exit code is 1.
    ok &= Save(root + "/row0/images/sensing_logo.gif",
               EncodeGif(Logo(300, 110, sensing, QColor(255, 200, 40), "Example Sensing", "Capacitive touch sensors")));
    ok &= Save(root + "/row1/images/displays_logo.png",
               Encoded(Logo(260, 80, displays, QColor(250, 240, 200), "Example Displays", "Touch displays for industry"), "PNG"));
    ok &= Save(root + "/row1/images/displays_office.jpg", Encoded(Building(160, 110, QColor(190, 170, 150)), "JPG", 70));
    ok &= Save(root + "/row2/images/panels_logo.png",
               Encoded(Logo(320, 110, panels, QColor(230, 250, 230), "Example Panels", "Bedienpanels und Touchsysteme"), "PNG"));
    ok &= Save(root + "/row2/images/panels_building.jpg", Encoded(Building(300, 200, QColor(200, 200, 205)), "JPG", 85));
    ok &= Save(root + "/row2/images/panels_map.gif", EncodeGif(Map(300, 200)));
    ok &= Save(root + "/row3/images/touch_logo.gif",
               EncodeGif(Logo(180, 56, touch, QColor(255, 220, 120), "Example Touch", "Touch screens that work")));
    // A one-pixel spacer, transparent, for the page's layout table.
    QImage spacer(1, 1, QImage::Format_RGB32);
    spacer.fill(Qt::white);
    // The picture has a single colour, so index 0 covers its only pixel.
    ok &= Save(root + "/row3/images/spacer.gif", EncodeGif(spacer, 0));
    return ok ? 0 : 1;
}
