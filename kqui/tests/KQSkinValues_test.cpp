// Skin value parsers, the skin image loader and the text-out helper.
#include <gtest/gtest.h>

#include <QDir>

#include "KQEntry.h"
#include "KQSkinValues.h"
#include "KQText.h"
#include "KQTestApp.h"

namespace {

TEST(KQSkinValues, RectanglesColoursSizes)
{
    tagRECT r = ParseRectW(L"10,20,30,40");
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(ParseQRectW(L"10,20,30,40"), QRect(10, 20, 30, 40));
    EXPECT_EQ(ParseQRectA("0,0,-1,-1"), QRect(0, 0, -1, -1));   // negative size is kept
    EXPECT_EQ(ParseQRectW(L""), QRect(0, 0, 0, 0));
    EXPECT_EQ(ParseQRectW(nullptr), QRect(0, 0, 0, 0));
    EXPECT_EQ(ParseQRectW(L"5,6"), QRect(5, 6, 0, 0));   // missing numbers read as 0
    tagRECT e = ParseRectA("");
    EXPECT_EQ(e.left | e.top | e.right | e.bottom, 0);

    struct ColourRow {
        const wchar_t* text;
        QColor expect;
    } colours[] = {
        {L"FF8000", QColor(255, 128, 0)}, {L"ff8000", QColor(255, 128, 0)}, {L"FcFcFc", QColor(252, 252, 252)},
        {L"FF80", QColor(0, 0, 0)},       {L"FF800000", QColor(0, 0, 0)},   {L"GG0000", QColor(0, 0, 0)},
        {L"1G2H3I", QColor(1, 2, 3)},     {L"", QColor(0, 0, 0)},
    };
    for (const ColourRow& c : colours) {
        SCOPED_TRACE(QString::fromWCharArray(c.text).toStdString());
        QColor got = ParseColorW(c.text);
        EXPECT_EQ(got.rgb(), c.expect.rgb());
        EXPECT_EQ(got.alpha(), 255);
    }

    struct SizeRow {
        const wchar_t* text;
        QSize expect;
    } sizes[] = {
        {L" 1000,700 ", QSize(1000, 700)}, {L"1000;700", QSize(0, 0)}, {L"1,2,3", QSize(0, 0)},
        {L"", QSize(0, 0)},                {L"x,5", QSize(0, 5)},        {L"6,6", QSize(6, 6)},
    };
    for (const SizeRow& s : sizes) {
        SCOPED_TRACE(QString::fromWCharArray(s.text).toStdString());
        EXPECT_EQ(ParseSizeW(s.text), s.expect);
    }

    EXPECT_TRUE(ParseStretchMode(L"stretch"));
    EXPECT_FALSE(ParseStretchMode(L"Stretch"));
    EXPECT_FALSE(ParseStretchMode(L"tile"));
    EXPECT_EQ(ParseAlignment(L"center"), 1);
    EXPECT_EQ(ParseAlignment(L"right"), 2);
    EXPECT_EQ(ParseAlignment(L"Center"), 0);

    EXPECT_EQ(ColorFromRGB(0x00FF8040u).rgb(), QColor(0x40, 0x80, 0xFF).rgb());
    tagRECT back = QRectToRect(RectToQRect(tagRECT{1, 2, 10, 20}));
    EXPECT_EQ(back.right, 10);
    EXPECT_EQ(RectToQRect(tagRECT{1, 2, 10, 20}).width(), 10);
}

TEST(KQSkinValues, SkinImagesComeFromTheSkinFolderAsNamed)
{
    kqTestApp();
    QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/skinvalues/Skin/";
    QDir().mkpath(dir);
    ASSERT_TRUE(kqWriteSolidPng(dir + "a.png", 3, 2, Qt::red));
    KQ_SetSkinPath(QStringToWide(dir).c_str());
    QPixmap pix = KQ_LoadSkinPixmap(L"a.png");
    ASSERT_FALSE(pix.isNull());
    EXPECT_EQ(pix.size(), QSize(3, 2));
    EXPECT_TRUE(KQ_LoadSkinPixmap(L"").isNull());
    EXPECT_TRUE(KQ_LoadSkinPixmap(L"missing.png").isNull());
    KQ_SetSkinPath(QStringToWide(dir.chopped(1)).c_str());   // no separator is added
    EXPECT_TRUE(KQ_LoadSkinPixmap(L"a.png").isNull());
}

TEST(KQText, CopyTextOutCopiesAtMostSizeMinusOne)
{
    struct Row {
        int size;
        const wchar_t* expect;
        int count;
    } rows[] = {{10, L"abc\x4E2D", 4}, {5, L"abc\x4E2D", 4}, {4, L"abc", 3}, {1, L"", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        wchar_t buf[12];
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(KQ_CopyTextOut(QString::fromWCharArray(L"abc\x4E2D"), buf, r.size), r.count);
        EXPECT_STREQ(buf, r.expect);
        EXPECT_EQ(buf[r.size], L'#');   // nothing past the given size
    }
    wchar_t untouched[2] = {L'#', L'#'};
    EXPECT_EQ(KQ_CopyTextOut(QString("abc"), untouched, 0), 0);
    EXPECT_EQ(KQ_CopyTextOut(QString("abc"), untouched, -3), 0);
    EXPECT_EQ(untouched[0], L'#');
    EXPECT_EQ(KQ_CopyTextOut(QString("abc"), nullptr, 5), 0);

    // Wide text reaches Qt through UTF-8, the non-BMP character as a surrogate pair.
    QString q = WideToQString(L"\x4E2D\x1F600");
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(QStringToWide(q), std::wstring(L"\x4E2D\x1F600"));
    EXPECT_TRUE(WideToQString(nullptr).isEmpty());
}

}  // namespace
