#include "AudioCodecLog.h"

#include <cstdarg>
#include <cstdio>

namespace Tavemo {
namespace AudioCodec {

void Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

const char* ReportLevelWord(int level)
{
    struct Word {
        int level;
        const char* text;
    };
    static constexpr Word kWords[] = {
        {kReportSupporting, "supportting"},
        {kReportWarning, "warning"},
        {kReportInfo, "info"},
        {kReportDebug, "debug"},
        {kReportError, "error"},
    };
    for (const Word& w : kWords) {
        if (w.level == level)
            return w.text;
    }
    return "unknown";
}

void ReportHeader(const char* tag, int level)
{
    Report("[%s] [%s]:\n", tag, ReportLevelWord(level));
}

}  // namespace AudioCodec
}  // namespace Tavemo
