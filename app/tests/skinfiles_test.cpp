// The files the build puts beside the program: every skin image at the size
// of its control, with a real drawing; the frame and combo images big enough
// for the pieces the windows cut out of them; the window icon; the style
// sheet; and the operation manual, which a PDF reader opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "TestSupport.h"

namespace {

const QString kBin = QString::fromUtf8(REMUXEL_BIN_DIR);

std::map<QString, QSize> SkinList()
{
    std::map<QString, QSize> list;
    QFile f(QString::fromUtf8(REMUXEL_SKIN_LIST));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList parts = line.split(QRegularExpression("\\s+"));
        list[parts[0]] = QSize(parts[1].toInt(), parts[2].toInt());
    }
    return list;
}

QImage SkinImage(const QString& name)
{
    return QImage(kBin + "/Skin/" + name);
}

TEST(SkinFiles, EveryImageHasItsSizeAndARealDrawing)
{
    const auto list = SkinList();
    ASSERT_GT(list.size(), 100u);
    for (const auto& [name, size] : list) {
        SCOPED_TRACE(name.toStdString());
        const QImage img = SkinImage(name);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), size);
        // Not a placeholder: several colours, and a visible share of the area.
        QSet<QRgb> colours;
        int visible = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                colours.insert(c);
                if (qAlpha(c) > 0)
                    ++visible;
            }
        EXPECT_GE(colours.size(), 3) << "uniform image";
        EXPECT_GE(visible * 50, img.width() * img.height()) << "almost nothing drawn";
    }
}

TEST(SkinFiles, EveryNameTheWindowsLoadIsThere)
{
    // The windows' own list of the skin names they load, where the tree has it.
    QFile names(QFileInfo(QString::fromUtf8(REMUXEL_SKIN_LIST)).dir().filePath("../resources/skin-names.txt"));
    if (!names.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "no list of the windows' skin names in this tree";
    int count = 0;
    while (!names.atEnd()) {
        const QString line = QString::fromUtf8(names.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString name = line.split(QRegularExpression("\\s+"))[0];
        ++count;
        QImageReader reader(kBin + "/Skin/" + name);
        EXPECT_FALSE(reader.read().isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
    }
    EXPECT_GT(count, 80);
}

TEST(SkinFiles, PiecesCutOutOfImagesLieInsideThem)
{
    // The rectangles (x, y, w, h) that the windows' skin records cut out of
    // the images; a piece outside its image would draw nothing.
    struct Piece {
        const char* image;
        QRect rect;
    };
    const Piece pieces[] = {
        // dialog frame: corners, edges, and the close-button pieces
        {"Frame.png", {0, 0, 10, 30}},     {"Frame.png", {30, 0, 1, 30}},     {"Frame.png", {138, 0, 10, 30}},
        {"Frame.png", {0, 27, 1, 80}},     {"Frame.png", {0, 110, 1, 20}},    {"Frame.png", {0, 139, 10, 1}},
        {"Frame.png", {10, 139, 1, 1}},    {"Frame.png", {138, 139, 10, 1}},  {"Frame.png", {147, 110, 1, 20}},
        {"Frame.png", {147, 27, 1, 80}},   {"Frame.png", {11, 41, 23, 14}},   {"Frame.png", {71, 41, 23, 14}},
        // main window frame
        {"FrameMain.png", {0, 0, 10, 1}},  {"FrameMain.png", {138, 0, 10, 1}}, {"FrameMain.png", {0, 65, 1, 1}},
        {"FrameMain.png", {10, 139, 30, 1}}, {"FrameMain.png", {147, 65, 1, 1}},
        // combo box: closed, open below, open above
        {"ComboBox_small.png", {0, 0, 88, 21}}, {"ComboBox_small.png", {0, 66, 88, 22}},
        {"ComboBox_small.png", {0, 44, 88, 22}},
        // device list skin
        {"ListCtrlnew.png", {0, 0, 1, 27}}, {"ListCtrlnew.png", {20, 34, 14, 13}},
        {"ListCtrlnew.png", {34, 20, 13, 14}}, {"ListCtrlnew.png", {34, 34, 13, 13}},
    };
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(std::string(piece.image) + " " + std::to_string(piece.rect.x()) + "," +
                     std::to_string(piece.rect.y()));
        const QImage img = SkinImage(piece.image);
        EXPECT_TRUE(img.rect().contains(piece.rect));
    }
    // The borders are drawn where the frame's edge pieces are taken from, and
    // the dialog's title band differs from its body.
    const QImage frame = SkinImage("Frame.png");
    EXPECT_NE(frame.pixel(0, 60), frame.pixel(60, 60));
    EXPECT_NE(frame.pixel(147, 60), frame.pixel(60, 60));
    EXPECT_NE(frame.pixel(60, 139), frame.pixel(60, 100));
    EXPECT_NE(frame.pixel(60, 10), frame.pixel(60, 100));
    // The combo box's closed and open bands look different.
    const QImage combo = SkinImage("ComboBox_small.png");
    EXPECT_NE(combo.copy(0, 0, 88, 21), combo.copy(0, 66, 88, 21));
}

TEST(SkinFiles, WindowIconHoldsEverySize)
{
    QImageReader reader(kBin + "/Skin/ip2.ico", "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::set<int> sizes;
    do {
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(img.width(), img.height());
        sizes.insert(img.width());
    } while (reader.jumpToNextImage());
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
}

TEST(SkinFiles, StyleSheetIsBeside)
{
    QFile css(kBin + "/Style.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(css.readAll());
    EXPECT_EQ(text.count('{'), text.count('}'));
    EXPECT_TRUE(text.contains("QToolTip"));
}

TEST(SkinFiles, ManualOpensInAPdfReader)
{
    // The generator notes the manual's name (the language text of the key
    // "Operation Manual.pdf") in its stamp.
    std::ifstream stamp(REMUXEL_SKIN_STAMP);
    std::string name;
    ASSERT_TRUE(std::getline(stamp, name));
    ASSERT_FALSE(name.empty());
    const std::string pdf = kBin.toStdString() + "/" + name;
    ASSERT_TRUE(remuxel_test::haveProgram("pdfinfo")) << "poppler-utils missing (scripts/install-deps.sh)";
    const auto info = remuxel_test::runProcess({"pdfinfo", pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::regex pages("Pages:\\s+([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.out, m, pages)) << info.out;
    EXPECT_GE(std::stoi(m[1]), 2);
    EXPECT_LE(std::stoi(m[1]), 6);
    const auto text = remuxel_test::runProcess({"pdftotext", "-enc", "UTF-8", pdf, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The text is real, searchable text (Latin words and digits inside the
    // Chinese manual too), and the manual explains the numbered names.
    for (const char* word : {"Remuxel", "MP4", "name(1).mp4", "F1"})
        EXPECT_NE(text.out.find(word), std::string::npos) << word;
}

}  // namespace
