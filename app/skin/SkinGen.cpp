// remuxel-skingen: makes the files that lie beside the program.
//   Skin/<name>    every image of the list, at its size
//   Skin/ip2.ico   the window icon
//   Style.css      copied from the resources
//   <manual>.pdf   the operation manual, named by the language file's text
//                  for the key "Operation Manual.pdf"
// Usage: remuxel-skingen --list skin-images.txt --resources DIR --out DIR
//                        [--language N] [--lang-file Lang_N.xml]
//                        [--contact-sheet sheet.png] [--stamp FILE]
// The build runs it with QT_QPA_PLATFORM=offscreen.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>

#include "SkinArt.h"

namespace {

struct SkinImage {
    QString name;
    QSize size;
};

bool ReadList(const QString& path, std::vector<SkinImage>& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList parts = line.split(QRegularExpression("\\s+"));
        bool okW = false, okH = false;
        const int w = parts.size() >= 3 ? parts[1].toInt(&okW) : 0;
        const int h = parts.size() >= 3 ? parts[2].toInt(&okH) : 0;
        if (!okW || !okH || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            fprintf(stderr, "%s:%d: expected: name width height\n", qPrintable(path), lineNo);
            return false;
        }
        out.push_back({parts[0], QSize(w, h)});
    }
    return true;
}

// The text of the key in a language file (root element, one child per entry
// with "name" and "value"); the key itself when the file or entry is missing.
QString LangText(const QString& langFile, const QString& key)
{
    QString result = key;
    QFile f(langFile);
    if (langFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&f);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2 && xml.attributes().value("name") == key && xml.attributes().hasAttribute("value"))
                result = xml.attributes().value("value").toString();  // a later entry wins
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return result;
}

bool WriteManual(const QString& htmlPath, const QString& pdfPath, const QString& skinDir, bool chinese)
{
    QFile f(htmlPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString html = QString::fromUtf8(f.readAll());
    QPdfWriter writer(pdfPath);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(chinese ? QStringLiteral("Remuxel 操作手册") : QStringLiteral("Remuxel Operation Manual"));
    writer.setCreator(QStringLiteral("Remuxel"));
    QTextDocument doc;
    // Latin text in DejaVu Sans, Chinese in Noto Sans CJK (the CJK font's own
    // Latin glyphs lose their text mapping in the PDF, so the manual would not
    // be searchable for them).
    QFont font;
    font.setFamilies(chinese ? QStringList{"DejaVu Sans", "Noto Sans CJK SC"} : QStringList{"DejaVu Sans"});
    font.setPointSizeF(10.5);
    doc.setDefaultFont(font);
    // Status icons and buttons of the skin, shown next to their explanation.
    QDir skin(skinDir);
    for (const QString& name : skin.entryList({"*.png"}, QDir::Files))
        doc.addResource(QTextDocument::ImageResource, QUrl("skin:" + name), QImage(skin.filePath(name)));
    doc.setHtml(html);
    doc.print(&writer);
    return QFileInfo(pdfPath).size() > 0;
}

// All images on one sheet, each labelled, small ones three times as large
// (pixel for pixel), on a checkerboard that shows transparency, or on the
// accent colour for the title band's white buttons. For looking at the skin;
// the build does not need it.
QImage ContactSheet(const std::vector<SkinImage>& list, const QString& skinDir)
{
    const int cols = 4, cellW = 320, pad = 10;
    auto shown = [&](const QSize& s) {
        if (s.width() > cellW - 2 * pad)
            return s.scaled(cellW - 2 * pad, 2000, Qt::KeepAspectRatio);
        if (s.width() <= 50 && s.height() <= 50)
            return s * 3;
        return s;
    };
    std::vector<int> rowHeights;
    for (size_t i = 0; i < list.size(); i += cols) {
        int h = 0;
        for (size_t j = i; j < std::min(list.size(), i + cols); ++j)
            h = std::max(h, shown(list[j].size).height());
        rowHeights.push_back(h + 2 * pad + 16);
    }
    int total = 0;
    for (int h : rowHeights)
        total += h;
    QImage sheet(cols * cellW, total, QImage::Format_ARGB32);
    sheet.fill(QColor(250, 250, 250));
    QPainter p(&sheet);
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    p.setFont(f);
    int y = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const int col = int(i % cols);
        if (col == 0 && i > 0)
            y += rowHeights[(i - 1) / cols];
        const QImage img(QDir(skinDir).filePath(list[i].name));
        const QRect target(QPoint(col * cellW + pad, y + pad), shown(img.size()));
        const QString& n = list[i].name;
        if (n.startsWith("close-") || n.startsWith("min-") || n.startsWith("fit_") || n.startsWith("about-") ||
            n.startsWith("help-")) {
            p.fillRect(target, QColor(80, 147, 225));
        } else {
            for (int cy = 0; cy < target.height(); cy += 8)
                for (int cx = 0; cx < target.width(); cx += 8)
                    p.fillRect(QRect(target.left() + cx, target.top() + cy, std::min(8, target.width() - cx),
                                     std::min(8, target.height() - cy)),
                               ((cx + cy) / 8) % 2 ? QColor(214, 214, 214) : QColor(255, 255, 255));
        }
        p.drawImage(target, img);
        p.setPen(Qt::black);
        p.drawText(QRect(col * cellW + pad, target.bottom() + 2, cellW - pad, 14), Qt::AlignLeft,
                   QString("%1 %2x%3").arg(n).arg(img.width()).arg(img.height()));
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString listPath, resources, out, langFile, sheetPath, stampPath;
    int language = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--list") listPath = v;
        else if (k == "--resources") resources = v;
        else if (k == "--out") out = v;
        else if (k == "--language") language = v.toInt();
        else if (k == "--lang-file") langFile = v;
        else if (k == "--contact-sheet") sheetPath = v;
        else if (k == "--stamp") stampPath = v;
        else {
            fprintf(stderr, "unknown option %s\n", qPrintable(k));
            return 2;
        }
    }
    if (listPath.isEmpty() || resources.isEmpty() || out.isEmpty()) {
        fprintf(stderr, "usage: remuxel-skingen --list FILE --resources DIR --out DIR [--language N] "
                        "[--lang-file FILE] [--contact-sheet PNG] [--stamp FILE]\n");
        return 2;
    }
    std::vector<SkinImage> list;
    if (!ReadList(listPath, list))
        return 1;
    const QString skinDir = QDir(out).filePath("Skin");
    if (!QDir().mkpath(skinDir)) {
        fprintf(stderr, "cannot make %s\n", qPrintable(skinDir));
        return 1;
    }
    for (const SkinImage& item : list) {
        QString error;
        const QImage img = SkinArt::Draw(item.name, item.size, &error);
        if (img.isNull() || !img.save(QDir(skinDir).filePath(item.name), "PNG")) {
            fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? "cannot write " + item.name : error));
            return 1;
        }
    }
    {
        QFile ico(QDir(skinDir).filePath("ip2.ico"));
        const QByteArray bytes = SkinArt::IcoFile(
            {SkinArt::Logo(16), SkinArt::Logo(24), SkinArt::Logo(32), SkinArt::Logo(48), SkinArt::Logo(256)});
        if (!ico.open(QIODevice::WriteOnly | QIODevice::Truncate) || ico.write(bytes) != bytes.size()) {
            fprintf(stderr, "cannot write ip2.ico\n");
            return 1;
        }
    }
    const QString css = QDir(out).filePath("Style.css");
    QFile::remove(css);
    if (!QFile::copy(QDir(resources).filePath("Style.css"), css)) {
        fprintf(stderr, "cannot copy Style.css\n");
        return 1;
    }
    const bool chinese = language == 1;
    const QString manualName = LangText(langFile, QStringLiteral("Operation Manual.pdf"));
    if (manualName.contains('/') || manualName.startsWith('.')) {
        fprintf(stderr, "the manual's name is not a plain file name: %s\n", qPrintable(manualName));
        return 1;
    }
    if (!WriteManual(QDir(resources).filePath(chinese ? "manual-zh.html" : "manual-en.html"),
                     QDir(out).filePath(manualName), skinDir, chinese)) {
        fprintf(stderr, "cannot write the manual\n");
        return 1;
    }
    if (!sheetPath.isEmpty() && !ContactSheet(list, skinDir).save(sheetPath, "PNG")) {
        fprintf(stderr, "cannot write the contact sheet\n");
        return 1;
    }
    if (!stampPath.isEmpty()) {
        QFile stamp(stampPath);
        if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        stamp.write(manualName.toUtf8() + "\n");
    }
    return 0;
}
