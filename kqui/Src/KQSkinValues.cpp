#include "KQSkinValues.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <QStringList>

#include "KQEntry.h"
#include "KQText.h"

namespace {

std::string narrow(const wchar_t* pText)
{
    return pText ? WideToQString(pText).toStdString() : std::string();
}

void scanRect(const char* pText, int v[4])
{
    v[0] = v[1] = v[2] = v[3] = 0;
    if (pText && *pText) std::sscanf(pText, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
}

int hexPair(const char* p)
{
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        char c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

tagRECT ParseRectA(const char* pText)
{
    int v[4];
    scanRect(pText, v);
    tagRECT rc;
    rc.left = v[0];
    rc.top = v[1];
    rc.right = v[0] + v[2];
    rc.bottom = v[1] + v[3];
    return rc;
}

tagRECT ParseRectW(const wchar_t* pText) { return ParseRectA(narrow(pText).c_str()); }

QRect ParseQRectA(const char* pText)
{
    int v[4];
    scanRect(pText, v);
    return QRect(v[0], v[1], v[2], v[3]);
}

QRect ParseQRectW(const wchar_t* pText) { return ParseQRectA(narrow(pText).c_str()); }

QColor ParseColorA(const char* pText)
{
    if (!pText || std::strlen(pText) != 6) return QColor(0, 0, 0, 255);
    return QColor(hexPair(pText), hexPair(pText + 2), hexPair(pText + 4), 255);
}

QColor ParseColorW(const wchar_t* pText) { return ParseColorA(narrow(pText).c_str()); }

QSize ParseSizeQ(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return QSize(0, 0);
    QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() != 2) return QSize(0, 0);
    // A part that does not convert gives 0 (QString::toInt answers 0 then).
    return QSize(parts[0].trimmed().toInt(), parts[1].trimmed().toInt());
}

QSize ParseSizeA(const char* pText) { return ParseSizeQ(Utf8ToQString(pText)); }
QSize ParseSizeW(const wchar_t* pText) { return ParseSizeQ(WideToQString(pText)); }

QRect RectToQRect(const tagRECT& rc) { return QRect(QPoint(rc.left, rc.top), QPoint(rc.right, rc.bottom)); }

tagRECT QRectToRect(const QRect& rc)
{
    tagRECT r;
    r.left = rc.left();
    r.top = rc.top();
    r.right = rc.right();
    r.bottom = rc.bottom();
    return r;
}

QColor ColorFromRGB(uint32_t rgb) { return QColor(GetRedValue(rgb), GetGreenValue(rgb), GetBlueValue(rgb), 255); }

bool ParseStretchMode(const wchar_t* pText) { return pText && std::wstring(pText) == L"stretch"; }

int ParseAlignment(const wchar_t* pText)
{
    if (!pText) return 0;
    std::wstring t(pText);
    if (t == L"center") return 1;
    if (t == L"right") return 2;
    return 0;
}

QString KQ_SkinImagePath(const QString& name) { return KQ_GetSkinPath() + name; }

QPixmap KQ_LoadSkinPixmap(const wchar_t* pName)
{
    if (!pName || !*pName) return QPixmap();
    QPixmap pix;
    if (!pix.load(KQ_SkinImagePath(WideToQString(pName)), "png")) return QPixmap();
    return pix;
}
