// Records of the multi-channel play-progress time line: the segments and channels the
// owner fills, and the per-channel day pages the model builds from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One recorded segment; times are seconds since 1970-01-01 00:00 UTC, shown in local time.
struct PlayProgressRecordInfo {
    int nRecordID = 0;
    int nStartTime = 0;
    int nEndTime = 0;
    int nRecordType = 0;   // 2, 4 and 8 have their own colours; the type filter reads it as bits
};

struct PlayProgressChannelInfo {
    int nChannelID = 0;
    std::wstring strName;
    std::vector<PlayProgressRecordInfo> vecRecords;
    std::vector<PlayProgressRecordInfo> vecOther;   // kept with the record, never read
};

// A local calendar date; ordered chronologically.
struct KQDate {
    int nYear = 1970;
    int nMonth = 1;
    int nDay = 1;
    bool operator<(const KQDate& o) const
    {
        if (nYear != o.nYear) return nYear < o.nYear;
        if (nMonth != o.nMonth) return nMonth < o.nMonth;
        return nDay < o.nDay;
    }
    bool operator==(const KQDate& o) const { return nYear == o.nYear && nMonth == o.nMonth && nDay == o.nDay; }
    bool operator!=(const KQDate& o) const { return !(*this == o); }
};

// A channel's day page: its current date and its segments listed under the dates they
// touch (pointers into the panel's copy of the channel).
struct PlayProgressDayInfo {
    KQDate current;
    std::map<KQDate, std::vector<const PlayProgressRecordInfo*>> mapDays;
};
