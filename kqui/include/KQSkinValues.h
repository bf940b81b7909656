// Parsers of skin values, shared by every window and control, and the skin image loader.
//   rectangle "x,y,w,h" (read as "%d,%d,%d,%d"; missing numbers are 0; empty: all zero)
//   colour    "RRGGBB"  (exactly six characters, else opaque black; each pair read as hex
//                        up to its first non-hex character)
//   size      "w,h"     (trimmed, split at ","; exactly two parts, else 0 x 0)
//   mode      "stretch" (exact) stretches, anything else tiles
//   alignment "left" 0, "center" 1, "right" 2, anything else 0
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include "KQWinTypes.h"

tagRECT ParseRectA(const char* pText);
tagRECT ParseRectW(const wchar_t* pText);
QRect ParseQRectA(const char* pText);
QRect ParseQRectW(const wchar_t* pText);
QColor ParseColorA(const char* pText);
QColor ParseColorW(const wchar_t* pText);
QSize ParseSizeA(const char* pText);
QSize ParseSizeW(const wchar_t* pText);
QSize ParseSizeQ(const QString& text);
// Edge by edge: left, top, right, bottom copied as they are.
QRect RectToQRect(const tagRECT& rc);
tagRECT QRectToRect(const QRect& rc);
// 0x00BBGGRR to an opaque colour.
QColor ColorFromRGB(uint32_t rgb);
inline int GetRedValue(uint32_t rgb) { return int(rgb & 0xFF); }
inline int GetGreenValue(uint32_t rgb) { return int((rgb >> 8) & 0xFF); }
inline int GetBlueValue(uint32_t rgb) { return int((rgb >> 16) & 0xFF); }
bool ParseStretchMode(const wchar_t* pText);
int ParseAlignment(const wchar_t* pText);

// The skin directory followed directly by the name (no separator is added).
QString KQ_SkinImagePath(const QString& name);
// Loads a PNG skin image; an empty name or a failed load gives a null pixmap.
QPixmap KQ_LoadSkinPixmap(const wchar_t* pName);
