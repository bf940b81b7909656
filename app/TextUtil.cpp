#include "TextUtil.h"

#include "Baskel3/PathName.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QString>

namespace Remuxel {

namespace {

constexpr size_t kCutExtensionLimit = 500;

// Qt takes wide characters as they stand: surrogates and values past
// U+10FFFF become U+FFFD first, as for any text that is no character.
std::string ToUtf8(const wchar_t* text, size_t length)
{
    std::wstring valid(text, length);
    for (wchar_t& c : valid) {
        const auto code = static_cast<uint32_t>(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            c = static_cast<wchar_t>(0xFFFD);
    }
    return QString::fromStdWString(valid).toStdString();
}

// Malformed sequences become U+FFFD, one per byte that starts no valid sequence.
std::wstring FromUtf8(const char* text, size_t length)
{
    return QString::fromUtf8(text, static_cast<qsizetype>(length)).toStdWString();
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

template <class Char>
bool ParseDigits(const Char* text, int maxDigits, int& value)
{
    value = 0;
    if (!text)
        return false;
    for (int i = 0; i < maxDigits && text[i]; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<int>(text[i] - '0');
    }
    return true;
}

}  // namespace

std::string CutExtension(const std::string& name)
{
    std::string text = name.substr(0, std::min(kCutExtensionLimit, name.size()));
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return Tavemo::Baskel::PathName::withoutExtension(text);
}

std::string DestinationPath(const std::string& folder, const std::string& base, const std::string& format,
                            int number)
{
    const std::string numbered = number > 0 ? base + "(" + std::to_string(number) + ")" : base;
    // The name always ends with ".format", so it can never be "." or "..".
    return Tavemo::Baskel::PathName::absolute(folder + "/" + numbered + "." + format);
}

int CreateDirectoryRecursive(const std::wstring& path)
{
    const std::string narrow = NarrowText(path);
    if (!narrow.empty() && Exists(narrow))
        return 0;
    // Only absolute paths are created: a relative one would depend on the
    // current directory of the moment.
    if (narrow.empty() || narrow[0] != '/')
        return -1;
    int result = -1;
    for (size_t n = 1; n < narrow.size(); ++n) {
        if (narrow[n] != '/')
            continue;
        const std::string prefix = narrow.substr(0, n);
        if (Exists(prefix))
            continue;
        result = ::mkdir(prefix.c_str(), 0777) == 0 ? 0 : -1;
        if (result != 0)
            break;
    }
    return result;
}

void ToBackslashPath(std::wstring& path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
}

bool IsOutputFolderName(const std::wstring& folder)
{
    return !folder.empty() && folder[0] == L'/';
}

bool PrepareOutputFolder(std::wstring& folder)
{
    // An empty folder names no folder (with the separator added it would be "/").
    if (folder.empty())
        return false;
    if (folder.back() != L'/' && folder.back() != L'\\')
        folder += L'/';
    if (folder[0] == L'\\' || CreateDirectoryRecursive(folder) != 0)
        return false;
    // Every task would fail at its first block in a folder the user cannot write to.
    return ::access(NarrowText(folder).c_str(), W_OK | X_OK) == 0;
}

int FormatWide(wchar_t (&buffer)[500], const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = PrintWideV(buffer, 500, format, args);
    va_end(args);
    return r;
}

int WideFromMultiByte(const char* text, wchar_t* buffer, int bufferLength, unsigned codePage)
{
    (void)codePage;
    if (!text || !buffer || bufferLength <= 0)
        return 0;
    const std::wstring wide = FromUtf8(text, std::strlen(text));
    if (wide.size() + 1 > static_cast<size_t>(bufferLength)) {
        buffer[0] = L'\0';
        return 0;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<int>(wide.size() + 1);
}

int NarrowFromWide(const wchar_t* text, char* buffer, int bufferSize, unsigned codePage)
{
    (void)codePage;
    if (!text || !buffer || bufferSize <= 0)
        return 0;
    const std::string narrow = ToUtf8(text, std::wcslen(text));
    if (narrow.size() + 1 > static_cast<size_t>(bufferSize)) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return static_cast<int>(narrow.size() + 1);
}

void IntToWide(int value, wchar_t* buffer)
{
    std::swprintf(buffer, 12, L"%d", value);
}

std::string NarrowText(const std::wstring& text)
{
    return ToUtf8(text.data(), text.size());
}

std::wstring WideText(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

NarrowString::NarrowString(const wchar_t* text, unsigned codePage)
    : NarrowString(text, text ? std::wcslen(text) : 0, codePage)
{
}

NarrowString::NarrowString(const wchar_t* text, size_t length, unsigned codePage)
    : m_text(text ? ToUtf8(text, length) : std::string()), m_empty(m_text.empty())
{
    (void)codePage;
}

WideString::WideString(const char* text, unsigned codePage)
    : WideString(text, text ? std::strlen(text) : 0, codePage)
{
}

WideString::WideString(const char* text, size_t length, unsigned codePage)
    : m_text(text ? FromUtf8(text, length) : std::wstring()), m_empty(m_text.empty())
{
    (void)codePage;
}

bool FreeDiskSpace(const std::wstring& path, uint64_t& bytes)
{
    struct stat st {};
    struct statvfs fs {};
    std::string narrow = NarrowText(path);
    if (narrow.empty())
        return false;
    if (narrow[0] == '/') {
        // A missing folder is made later on the disk of its nearest existing parent; a
        // parent that is a file (ENOTDIR) or cannot be looked at has no figure.
        narrow = Tavemo::Baskel::PathName::clean(narrow);
        while (::stat(narrow.c_str(), &st) != 0 && errno == ENOENT && narrow != "/")
            narrow = Tavemo::Baskel::PathName::folder(narrow);
    }
    if (::stat(narrow.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::statvfs(narrow.c_str(), &fs) != 0)
        return false;
    bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
    return true;
}

std::wstring FreeSpaceText(uint64_t bytes)
{
    const float gib = static_cast<float>(bytes) / static_cast<float>(1u << 30);
    wchar_t text[50];
    if (gib < 1.0f)
        std::swprintf(text, 50, L"%.2fMB", static_cast<double>(static_cast<float>(bytes) / (1u << 20)));
    else
        std::swprintf(text, 50, L"%.2fGB", static_cast<double>(gib));
    return text;
}

std::string WideToAnsiString(const std::wstring& text)
{
    return NarrowText(text);
}

int PrintWideV(wchar_t* buffer, size_t size, const wchar_t* format, va_list args)
{
    if (!buffer || size == 0)
        return -1;
    const int result = std::vswprintf(buffer, size, format ? format : L"", args);
    // vswprintf leaves the buffer undefined when the text does not fit.
    if (result < 0)
        buffer[size - 1] = L'\0';
    return result;
}

std::wstring FormatReal(double value, int digits)
{
    wchar_t buffer[64];
    PrintWide(buffer, digits == 3 ? L"%0.3f" : L"%0.1f", value);
    return buffer;
}

bool ParseDigitsW(const wchar_t* text, int maxDigits, int& value)
{
    return ParseDigits(text, maxDigits, value);
}

bool ParseDigitsA(const char* text, int maxDigits, int& value)
{
    return ParseDigits(text, maxDigits, value);
}

bool ParseDecimalText(const wchar_t* text, double& value)
{
    value = 0;
    if (!text)
        return false;
    const std::wstring whole(text);
    const size_t dot = whole.find(L'.');
    if (dot != std::wstring::npos && whole.find(L'.', dot + 1) != std::wstring::npos)
        return false;
    const std::wstring integer = whole.substr(0, dot);
    const std::wstring fraction = dot == std::wstring::npos ? std::wstring() : whole.substr(dot + 1);
    if (integer.size() > 9 || fraction.size() > 9)
        return false;
    int high = 0;
    int low = 0;
    if (!ParseDigitsW(integer.c_str(), 9, high) || !ParseDigitsW(fraction.c_str(), 9, low))
        return false;
    double scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
        scale *= 10;
    value = high + low / scale;
    return true;
}

size_t UpperCaseAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text.size();
}

void FreeMemory(void* block)
{
    std::free(block);
}

void CopyTextZeroed(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0)
        return;
    std::memset(buffer, 0, size);
    if (text)
        std::strncpy(buffer, text, size - 1);
}

}  // namespace Remuxel
