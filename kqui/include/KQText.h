// Text helpers of the framework. Wide texts are UTF-32 wchar_t here; they reach Qt
// through UTF-8 as the rest of the system does.
#pragma once

#include <string>

#include <QString>

// UTF-8 text up to its terminator; null gives the empty string.
QString Utf8ToQString(const char* pUtf8);
// Wide text through UTF-8 (code page 65001); null gives the empty string.
QString WideToQString(const wchar_t* pWide);
std::wstring QStringToWide(const QString& text);

// Copies a text into a caller's buffer of size characters: at most size - 1 characters
// and a terminating zero. size <= 0 (or a null buffer) copies nothing. Answers the number
// of characters copied. Every text getter of the framework goes through these.
int KQ_CopyTextOut(const QString& text, wchar_t* pBuffer, int size);
int KQ_CopyTextOut(const std::wstring& text, wchar_t* pBuffer, int size);
