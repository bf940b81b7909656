// Diagnostics of the audio codecs: one line per problem on standard error
// (the codec libraries' own few on standard output), or to the report
// procedure a caller set. The codecs are plain C-style libraries below the
// base runtime and do not use its logger.
#pragma once

namespace Tavemo {
namespace AudioCodec {

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A codec library's line that goes to standard output.
void ReportOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Level words of the adapters' headers.
enum ReportLevel {
    kReportSupporting = 0,
    kReportWarning = 1,
    kReportInfo = 2,
    kReportDebug = 3,
    kReportError = -1
};

// "[tag] [level]:" line that an adapter writes before each of its error lines.
void ReportHeader(const char* tag, int level);

const char* ReportLevelWord(int level);

}  // namespace AudioCodec
}  // namespace Tavemo
