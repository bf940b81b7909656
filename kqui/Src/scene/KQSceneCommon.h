// Pieces the scene widgets and the focus-value curve share: Create, the number labels and
// the angle conversions.
#pragma once

#include <QString>

#include "KQWinTypes.h"

class QWidget;

namespace KQScene {

// The value of pi the scene geometry is defined with.
constexpr double kPi = 3.1415926535;
inline double Rad(double deg) { return deg * kPi / 180.0; }
inline double Deg(double rad) { return rad / kPi * 180.0; }

// Create of a scene: parent, title (UTF-8 of text), geometry with inclusive right and
// bottom, shown only with the visible style bit. Answers 1.
int CreateWidget(QWidget* pWidget, const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent);

// A number formatted with a wide printf format (one double) into a 200-character buffer;
// a text that does not fit gives the empty string.
QString Number(const wchar_t* pFormat, double dValue);

}  // namespace KQScene
