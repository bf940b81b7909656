// Provisional logger: level filter and plain lines on standard output.
#include "Baskel3/Log.h"

#include <cstdarg>
#include <cstdio>

namespace Tavemo {
namespace Baskel {

namespace {
int g_level = LOG_WARN;

int vprint(int level, const char* format, va_list ap)
{
    if (level > g_level)
        return 0;
    char line[8192] = {};
    int n = std::vsnprintf(line, sizeof line, format, ap);
    std::fputs(line, stdout);
    return n < 0 ? 0 : (n > 8191 ? 8191 : n);
}
}  // namespace

int printLog(int level, const char*, const char*, const char*, int, const char*, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vprint(level, format, ap);
    va_end(ap);
    return n;
}

#define REMUXEL_SHORTCUT(name, lvl)              \
    int name(const char* format, ...)            \
    {                                            \
        va_list ap;                              \
        va_start(ap, format);                    \
        int n = vprint(lvl, format, ap);         \
        va_end(ap);                              \
        return n;                                \
    }
REMUXEL_SHORTCUT(printFatal, LOG_FATAL)
REMUXEL_SHORTCUT(printError, LOG_ERROR)
REMUXEL_SHORTCUT(printWarn, LOG_WARN)
REMUXEL_SHORTCUT(printInfo, LOG_INFO)
REMUXEL_SHORTCUT(printTrace, LOG_TRACE)
REMUXEL_SHORTCUT(printDebug, LOG_DEBUG)

void setPrintLevel(int level) { g_level = level; }
int getPrintLevel() { return g_level; }

}  // namespace Baskel
}  // namespace Tavemo
