// Small helpers of the parsing library: calendar conversions, the packed
// date-time of the maker's formats, byte swaps, tag tests and the split of
// "nks://" locations.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace Tavemo {
namespace Lindqual {

// A wall-clock date as the parsers report it.
struct LQDateTime {
    int32_t year;     // full year
    int32_t month;    // 1..12
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t reserved; // always 0
};

// The pieces of an "nks://user:password@host:port/path" location; the texts
// point into the location.
struct NksLocationParts {
    std::string_view user;
    std::string_view password;
    std::string_view host;
    std::string_view portDigits;
    int32_t port = 0;
    std::string_view path;
};

// The parts of an "nks://user:password@host:port/path" location.
struct NKSLoginRecord {
    std::string user;
    std::string password;
    std::string host;
    int32_t port;
    std::string path;
};

// Thin wrappers of the C run time's calendar functions (64-bit seconds).
bool LocalTime64(int64_t seconds, std::tm* out);
bool GmTime64(int64_t seconds, std::tm* out);
// Local calendar fields to seconds since 1970; -1 when they cannot be
// converted. The fields are normalised in place.
int64_t MakeTime64(std::tm* fields);

// a..z become A..Z in place; null does nothing.
void ToUpperAscii(char* buffer, int length);

// Seconds of an MP4 time field: values below 2082844800 count from 1970,
// larger ones from 1904. Local time; all zero when it cannot be converted.
LQDateTime Mp4TimeToDate(uint64_t seconds);
// Seconds since 1970 as local time; all zero when they cannot be converted.
LQDateTime TimeToDate(int64_t seconds);
// The maker's packed date-time: second bits 0..5, minute 6..11, hour 12..16,
// day 17..21, month 22..25, year - 2000 in 26..31.
LQDateTime UnpackQxTime(uint32_t packed);
// Local calendar seconds of a date record; -1 when it cannot be converted.
int64_t DateToTime(const LQDateTime& date);

// The 8 bytes behind two 32-bit words loaded little-endian, read big-endian.
uint64_t ReadBE64(uint32_t first, uint32_t second);
uint32_t ByteSwap32(uint32_t v);
uint16_t ByteSwap16(uint16_t v);

// 14 (the G.711 A-law codec code) when the text starts with "G711" or
// "g711", else 0.
int IsG711Tag(const char* text, int length);

// The part of a path from its last '.' on; empty without one.
std::string FileExtension(const char* path);

// True when the text starts with "nks://".
bool IsNksLocation(const char* text);

// The one split of "nks://" locations. The first '@' ends the password and
// the first ':' before it ends the user, so a password may hold ':' but not
// '@'; the host runs to the first ':' before the first '/' after the '@', the
// port from there to that '/', the path is the rest. False when the text is
// not of that form, host or port is empty, or the port is not a decimal
// number of at most 65535. User and password may be empty.
bool SplitNksLocation(const char* text, NksLocationParts* parts);

// SplitNksLocation into a login record, which also needs a user, a password
// and a port of at most five digits. False, with the record untouched, when
// one of them is missing or the location does not split.
bool SplitNksUrl(const char* text, NKSLoginRecord* out);

}  // namespace Lindqual
}  // namespace Tavemo
