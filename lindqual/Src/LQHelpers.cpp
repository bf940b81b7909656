#include "LQHelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Lindqual {

namespace {

// Seconds from 1904-01-01 (the MP4 epoch) to 1970-01-01.
constexpr uint32_t kMp4EpochOffset = 2082844800u;

const char kNksPrefix[] = "nks://";
constexpr size_t kNksPrefixLength = sizeof kNksPrefix - 1;

LQDateTime FromTm(const std::tm& t)
{
    return LQDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace

bool LocalTime64(int64_t seconds, std::tm* out)
{
    if (!out)
        return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, out) != nullptr;
}

bool GmTime64(int64_t seconds, std::tm* out)
{
    if (!out)
        return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    return gmtime_r(&t, out) != nullptr;
}

int64_t MakeTime64(std::tm* fields)
{
    if (!fields)
        return -1;
    return static_cast<int64_t>(std::mktime(fields));
}

void ToUpperAscii(char* buffer, int length)
{
    if (!buffer)
        return;
    for (int i = 0; i < length; ++i)
        if (buffer[i] >= 'a' && buffer[i] <= 'z')
            buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
}

LQDateTime Mp4TimeToDate(uint64_t seconds)
{
    const int64_t s = static_cast<int64_t>(std::min<uint64_t>(seconds, INT64_MAX));
    const int64_t since1970 = s < kMp4EpochOffset ? s : s - kMp4EpochOffset;
    return TimeToDate(since1970);
}

LQDateTime TimeToDate(int64_t seconds)
{
    std::tm t{};
    if (!LocalTime64(seconds, &t))
        return LQDateTime{};
    return FromTm(t);
}

LQDateTime UnpackQxTime(uint32_t packed)
{
    LQDateTime d{};
    d.second = static_cast<int32_t>(packed & 0x3F);
    d.minute = static_cast<int32_t>((packed >> 6) & 0x3F);
    d.hour = static_cast<int32_t>((packed >> 12) & 0x1F);
    d.day = static_cast<int32_t>((packed >> 17) & 0x1F);
    d.month = static_cast<int32_t>((packed >> 22) & 0x0F);
    d.year = static_cast<int32_t>(packed >> 26) + 2000;
    return d;
}

int64_t DateToTime(const LQDateTime& date)
{
    std::tm t{};
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    t.tm_hour = date.hour;
    t.tm_min = date.minute;
    t.tm_sec = date.second;
    t.tm_isdst = -1;   // let the time zone rules decide
    return MakeTime64(&t);
}

uint64_t ReadBE64(uint32_t first, uint32_t second)
{
    return (static_cast<uint64_t>(ByteSwap32(first)) << 32) | ByteSwap32(second);
}

uint32_t ByteSwap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

uint16_t ByteSwap16(uint16_t v)
{
    return __builtin_bswap16(v);
}

int IsG711Tag(const char* text, int length)
{
    if (!text || length < 4)
        return 0;
    return (std::strncmp(text, "G711", 4) == 0 || std::strncmp(text, "g711", 4) == 0) ? 14 : 0;
}

std::string FileExtension(const char* path)
{
    if (!path)
        return std::string();
    const char* dot = std::strrchr(path, '.');
    return dot ? std::string(dot) : std::string();
}

bool IsNksLocation(const char* text)
{
    return text && std::strncmp(text, kNksPrefix, kNksPrefixLength) == 0;
}

bool SplitNksLocation(const char* text, NksLocationParts* parts)
{
    if (!parts || !IsNksLocation(text))
        return false;
    const std::string_view s(text + kNksPrefixLength);
    const size_t at = s.find('@');
    const size_t colon = s.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at)
        return false;
    const size_t slash = s.find('/', at + 1);
    if (slash == std::string_view::npos)
        return false;
    const size_t portSep = s.find(':', at + 1);
    if (portSep == std::string_view::npos || portSep > slash || portSep == at + 1 || portSep + 1 == slash)
        return false;
    const std::string_view digits = s.substr(portSep + 1, slash - portSep - 1);
    int32_t port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        // Checked digit by digit, so that no run of digits can overflow.
        port = port * 10 + (c - '0');
        if (port > 65535)
            return false;
    }
    parts->user = s.substr(0, colon);
    parts->password = s.substr(colon + 1, at - colon - 1);
    parts->host = s.substr(at + 1, portSep - at - 1);
    parts->portDigits = digits;
    parts->port = port;
    parts->path = s.substr(slash + 1);
    return true;
}

bool SplitNksUrl(const char* text, NKSLoginRecord* out)
{
    NksLocationParts parts;
    if (!out || !SplitNksLocation(text, &parts))
        return false;
    if (parts.user.empty() || parts.password.empty() || parts.portDigits.size() > 5)
        return false;
    out->user = std::string(parts.user);
    out->password = std::string(parts.password);
    out->host = std::string(parts.host);
    out->port = parts.port;
    out->path = std::string(parts.path);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
