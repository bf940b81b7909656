#include "AudioCodecLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "AudioCodec.h"

namespace Tavemo {
namespace AudioCodec {

namespace {

std::atomic<Audio_Codec_ReportProc> g_reportProc{nullptr};

void ReportTo(std::FILE* stream, const char* format, va_list args)
{
    const Audio_Codec_ReportProc proc = g_reportProc.load();
    if (proc == nullptr) {
        std::vfprintf(stream, format, args);
        return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    proc(text);
}

}  // namespace

void Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportTo(stderr, format, args);
    va_end(args);
}

void ReportOutput(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportTo(stdout, format, args);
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

extern "C" void Audio_Codec_SetReportProc(Audio_Codec_ReportProc proc)
{
    Tavemo::AudioCodec::g_reportProc.store(proc);
}
