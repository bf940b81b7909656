#include "KQText.h"

#include <cstring>

#include "KQSoftBase.h"

QString Utf8ToQString(const char* pUtf8)
{
    if (!pUtf8) return QString();
    return QString::fromUtf8(pUtf8, qsizetype(std::strlen(pUtf8)));
}

QString WideToQString(const wchar_t* pWide)
{
    if (!pWide) return QString();
    KQ_SOFT_BASE::CKQStreamConvert conv(pWide, KQ_SOFT_BASE::KQ_CP_UTF8);
    return Utf8ToQString(conv.GetMultiByte());
}

std::wstring QStringToWide(const QString& text) { return text.toStdWString(); }

int KQ_CopyTextOut(const std::wstring& text, wchar_t* pBuffer, int size)
{
    if (!pBuffer || size <= 0) return 0;
    size_t n = text.size();
    if (n > size_t(size - 1)) n = size_t(size - 1);
    if (n) std::memcpy(pBuffer, text.data(), n * sizeof(wchar_t));
    pBuffer[n] = L'\0';
    return int(n);
}

int KQ_CopyTextOut(const QString& text, wchar_t* pBuffer, int size)
{
    return KQ_CopyTextOut(QStringToWide(text), pBuffer, size);
}
