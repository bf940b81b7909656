// What the MPEG-2 system-layer parsers share: their log line, the limit on
// the bytes they hold for one frame, big-endian reads of bytes already known
// to be there, and the seven-field date-time they stamp on frames.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "Baskel3/Log.h"
#include "CLogicData.h"

namespace Tavemo {
namespace Lindqual {

inline const char* Mpeg2LogFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}

inline int Mpeg2LogThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// Input held back for one frame, and the largest frame assembled, before the
// parsers give up on it: a stream that never completes a frame must not pile
// up in memory.
constexpr int kMpeg2MaxHeldBytes = 0x500000;

// Validity of a frame that lost its end: the assembly limit or the end of the
// stream cut it short. Converters skip it; the index does not keep it.
constexpr int32_t kTruncatedFrameValidity = 12;

// A frame's presentation minus decoding time in milliseconds, as the
// difference of the two times each cut to milliseconds the way `timestamp`
// is (so that the decoding times derived from it never step back).
inline int32_t Mpeg2CompositionOffsetMs(uint64_t pts, int32_t ptsMinusDts)
{
    if (ptsMinusDts <= 0) {
        return 0;
    }
    const uint64_t delta = static_cast<uint64_t>(ptsMinusDts);
    if (pts < delta) {
        return static_cast<int32_t>(delta / 90);
    }
    return static_cast<int32_t>(pts / 90 - (pts - delta) / 90);
}

inline uint16_t Mpeg2BE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t Mpeg2BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint32_t Mpeg2LE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

inline uint16_t Mpeg2LE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

// Wall-clock date of a frame as the recorders stamp it.
struct Mpeg2DateTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

// Days of the month (Gregorian leap years); a month outside 1..12 never ends.
int Mpeg2DaysInMonth(int year, int month);

// `base` moved on by `ms` milliseconds: every field carries into the next,
// a day past the month's end starts the next month, month 13 the next year.
Mpeg2DateTime Mpeg2AddMilliseconds(const Mpeg2DateTime& base, uint64_t ms);

// Copies the seven fields into a frame record's date-time.
template <typename Record>
void Mpeg2StampDate(Record* r, const Mpeg2DateTime& d)
{
    r->year = d.year;
    r->month = d.month;
    r->day = d.day;
    r->hour = d.hour;
    r->minute = d.minute;
    r->second = d.second;
    r->millisecond = d.millisecond;
}

}  // namespace Lindqual
}  // namespace Tavemo

// level is a Baskel::LogLevel; format must start with "[%s:%d] tid:%d, ".
#define MPEG2_LOG(level, format, ...)                                                                         \
    ::Tavemo::Baskel::printLog((level), "QUORREL", __FILE__, __func__, __LINE__, "", format,                  \
                               ::Tavemo::Lindqual::Mpeg2LogFileName(__FILE__), __LINE__,                      \
                               ::Tavemo::Lindqual::Mpeg2LogThreadId(), ##__VA_ARGS__)
#define MPEG2_WARN(format, ...) MPEG2_LOG(::Tavemo::Baskel::LOG_WARN, format, ##__VA_ARGS__)
