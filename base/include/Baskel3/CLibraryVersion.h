// Version record every library prints once at start-up and hands out from its
// component objects: name, three version numbers, the source revision and the
// build date parsed from the compiler's date text ("Mar 17 2020").
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Baskel {

// Year, month and day; the five further fields stay 0. A month text that names
// no month gives month 13.
struct VersionDate {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t reserved[5];
};

class CLibraryVersion {
public:
    enum { MaxNameLength = 31 };

    // name: cut to 31 characters. revisionText: a plain number ("43924") or a
    // keyword form ("$Rev: 123 $"); 0 when no number can be read. dateText: the
    // month's three-letter English abbreviation, day and year ("Mar 17 2020").
    // Null texts count as empty.
    CLibraryVersion(const char* name, int major, int minor, int revision, const char* revisionText,
                    const char* dateText);

    // "[*] name major.minor.revision.build Built in year/month/day [*]" at info
    // level; returns what the logger returns (0 while info lines are filtered).
    int print() const;

    char m_name[MaxNameLength + 1];
    int32_t m_major;
    int32_t m_minor;
    int32_t m_revision;
    int32_t m_build;
    VersionDate m_buildDate;
};

// Parses a date text as the CLibraryVersion constructor does and stores year,
// month and day as the application date (initially 2000-01-01).
void setAppDate(const char* dateText);
VersionDate getAppDate();

}  // namespace Baskel
}  // namespace Tavemo
