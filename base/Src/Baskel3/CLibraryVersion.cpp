#include "Baskel3/CLibraryVersion.h"

#include "Baskel3/Log.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

namespace Tavemo {
namespace Baskel {

namespace {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from *p on, clamped to the int range so that a long revision number
// cannot overflow.
int32_t readDigits(const char*& p)
{
    int64_t value = 0;
    while (isDigit(*p)) {
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Reads one decimal integer the way "%d" does: blanks, an optional sign, at
// least one digit. Leaves p behind the number; false when none follows.
bool readInteger(const char*& p, int32_t& out)
{
    const char* q = p;
    while (*q && std::isspace(static_cast<unsigned char>(*q)))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!isDigit(*q))
        return false;
    int32_t magnitude = readDigits(q);
    out = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

bool isKeywordChar(char c)
{
    return c == '$' || c == ':' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A revision text is either the number itself or a version-control keyword
// such as "$Rev: 1234 $": a run of "$", letters and ":" before the number.
int32_t parseBuildNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    if (isDigit(*p))
        return readDigits(p);
    while (isKeywordChar(*p))
        ++p;
    if (p == text)
        return 0;
    int32_t value = 0;
    return readInteger(p, value) ? value : 0;
}

VersionDate parseDate(const char* text)
{
    VersionDate date{};
    date.month = 13;
    if (!text || strnlen(text, 3) < 3)
        return date;
    for (int i = 0; i < 12; ++i) {
        if (std::memcmp(text, kMonthNames[i], 3) == 0) {
            date.month = i + 1;
            break;
        }
    }
    const char* p = text + 3;
    if (readInteger(p, date.day))
        readInteger(p, date.year);
    return date;
}

struct AppDate {
    std::mutex lock;
    VersionDate date{2000, 1, 1, {0, 0, 0, 0, 0}};
};

AppDate& appDate()
{
    static AppDate instance;
    return instance;
}

}  // namespace

CLibraryVersion::CLibraryVersion(const char* name, int major, int minor, int revision,
                                 const char* revisionText, const char* dateText)
    : m_name{}, m_major(major), m_minor(minor), m_revision(revision), m_build(0), m_buildDate{}
{
    if (name)
        std::memcpy(m_name, name, strnlen(name, MaxNameLength));
    m_build = parseBuildNumber(revisionText);
    m_buildDate = parseDate(dateText);
}

int CLibraryVersion::print() const
{
    return printInfo("[*] %s %d.%d.%d.%d Built in %d/%2d/%2d [*]\n", m_name, m_major, m_minor, m_revision,
                     m_build, m_buildDate.year, m_buildDate.month, m_buildDate.day);
}

void setAppDate(const char* dateText)
{
    VersionDate parsed = parseDate(dateText);
    AppDate& app = appDate();
    std::lock_guard<std::mutex> guard(app.lock);
    app.date.year = parsed.year;
    app.date.month = parsed.month;
    app.date.day = parsed.day;
}

VersionDate getAppDate()
{
    AppDate& app = appDate();
    std::lock_guard<std::mutex> guard(app.lock);
    return app.date;
}

}  // namespace Baskel
}  // namespace Tavemo
