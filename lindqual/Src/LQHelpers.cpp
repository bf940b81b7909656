#include "LQHelpers.h"

#include <cstring>

namespace Tavemo {
namespace Lindqual {

namespace {

// Seconds from 1904-01-01 (the MP4 epoch) to 1970-01-01.
constexpr uint32_t kMp4EpochOffset = 2082844800u;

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

LQDateTime Mp4TimeToDate(uint32_t seconds)
{
    const int64_t since1970 = seconds < kMp4EpochOffset ? seconds : static_cast<int64_t>(seconds) - kMp4EpochOffset;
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

bool SplitNksUrl(const char* text, NKSLoginRecord* out)
{
    static const char kPrefix[] = "nks://";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (!text || !out || std::strncmp(text, kPrefix, kPrefixLength) != 0)
        return false;
    const std::string s(text);
    const size_t c1 = s.find(':', kPrefixLength);
    const size_t at = s.rfind('@');
    const size_t c2 = s.rfind(':');
    if (c1 == std::string::npos || at == std::string::npos || c2 == std::string::npos)
        return false;
    const size_t slash = s.find('/', c2);
    if (slash == std::string::npos)
        return false;
    // user (prefix..c1), password (c1..at), host (at..c2), port (c2..slash),
    // each non-empty and in this order.
    if (!(kPrefixLength < c1 && c1 + 1 < at && at + 1 < c2 && c2 + 1 < slash))
        return false;
    const std::string portText = s.substr(c2 + 1, slash - c2 - 1);
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long port = std::stol(portText);
    if (port > 65535)
        return false;
    out->user = s.substr(kPrefixLength, c1 - kPrefixLength);
    out->password = s.substr(c1 + 1, at - c1 - 1);
    out->host = s.substr(at + 1, c2 - at - 1);
    out->port = static_cast<int32_t>(port);
    out->path = s.substr(slash + 1);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
