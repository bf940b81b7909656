// The one logging call of every library, its shortcuts and its run-time
// switches. Lines go to standard output (or to an installed print function),
// then to every attached print procedure, then to the log file when one is set.
#pragma once

#include "Baskel3/TFunction.h"

namespace Tavemo {
namespace Baskel {

struct SystemTime;

// A line is written when its level, 1 or more, is at most the current level
// (default LOG_WARN). LOG_NONE as the current level writes nothing.
enum LogLevel { LOG_NONE = 0, LOG_FATAL = 1, LOG_ERROR = 2, LOG_WARN = 3, LOG_INFO = 4, LOG_TRACE = 5, LOG_DEBUG = 6 };

// Module modes: off writes no printLog line at all; by-switch consults the
// module switch table (a module never switched counts as on); all writes every
// module. The shortcuts and printLevelLog ignore the module mode.
enum LogModuleMode { LOG_MODULE_OFF = 0, LOG_MODULE_BY_SWITCH = 1, LOG_MODULE_ALL = 2 };

// Header fields and outputs of every line; all false by default, which gives
// time, module, version, level, file, function, line and thread id in plain
// form, coloured on a terminal, and the log file when a log path is set.
struct PrintOption {
    bool noTime;
    bool noColour;
    bool noModule;
    bool noLevel;
    bool noThreadId;
    bool noVersion;
    bool noFunction;
    bool noFile;
    bool noLine;
    bool withDate;
    bool withMillisecond;
    bool structured;   // "|T:time|M:module|V:version|L:level|F:file|f:function|l:line|t:tid|m:message"
    bool noLogFile;
};

// Receives each finished line (header and message, terminated).
typedef TFunction1<void, const char*> PrintProc;

// Writes header and message as one line. file is cut behind its last "/" (or
// backslash); version may be null. Returns the length of the line written
// (at most 8191 characters: a longer message is cut), 0 when filtered out.
// A message that does not end in "\n" leaves the line open: the next output
// of any thread continues it without a header (a cut line counts as ended).
int printLog(int level, const char* module, const char* file, const char* function, int line,
             const char* version, const char* format, ...) __attribute__((format(printf, 7, 8)));

// printLog without file, function, line and version, for levels 1..6 only; not
// filtered by module.
int printLevelLog(int level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The base runtime's own notices, module "Unknown", not filtered by module.
int printFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hex and character dump of length bytes at trace level, 16 bytes a line, an
// empty line after every 512 bytes.
void printHexDump(const void* data, int length);

// Like printLog, but straight to standard output: no print function, print
// procedures, log file or statistics, and no module switch table.
int printLogDirect(int level, const char* module, const char* file, const char* function, int line,
                   const char* version, const char* format, ...) __attribute__((format(printf, 7, 8)));

void setPrintLevel(int level);
int getPrintLevel();

void setPrintOptions(PrintOption options);
int getPrintOptions(PrintOption& options);
// The live record: a change shows from the next line on. Change it only while
// no other thread logs.
PrintOption& livePrintOptions();

// Replaces standard output as the destination of lines; an empty callback
// returns to standard output. Returns 0.
int setPrintFunction(const PrintProc& function);
PrintProc getPrintFunction();

// Every attached procedure also receives each line, in order of attachment.
// attach: false when an equal procedure is attached already. detach: removes
// the first equal one, false when there is none. Both may be called from
// inside a procedure; the change applies from the next line.
bool attachPrintProc(const PrintProc& proc);
bool detachPrintProc(const PrintProc& proc);

void setLogModuleMode(int mode);
int getLogModuleMode();
// Switches one module tag (compared case-sensitively) on or off.
void setLogModuleSwitch(const char* module, bool on);

// Fills in the local time that stamps a line and decides the day of the log
// file's rotation.
typedef TFunction1<void, SystemTime&> LogClock;
// Replaces the clock that stamps lines (tests fix the date with it); an empty
// callback returns to the system's local time.
void setLogClock(const LogClock& clock);

// Writes "[", at most room - 3 characters of name, "]" and a blank into buffer
// (room bytes, no terminator) and returns the number of characters written;
// 0 when room is below 3.
unsigned formatModuleTag(const char* name, char* buffer, unsigned room);

}  // namespace Baskel
}  // namespace Tavemo

// Logging with the call site filled in; the format follows the module:
//   BASKEL_LOG(Tavemo::Baskel::LOG_WARN, "QUORREL", "[%s:%d] tid:%d, bad size %u\n", ...)
#define BASKEL_LOG(level, module, ...) \
    ::Tavemo::Baskel::printLog((level), (module), __FILE__, __PRETTY_FUNCTION__, __LINE__, "Unknown", __VA_ARGS__)
#define BASKEL_LOG_FATAL(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_FATAL, module, __VA_ARGS__)
#define BASKEL_LOG_ERROR(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_ERROR, module, __VA_ARGS__)
#define BASKEL_LOG_WARN(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_WARN, module, __VA_ARGS__)
#define BASKEL_LOG_INFO(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_INFO, module, __VA_ARGS__)
#define BASKEL_LOG_TRACE(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_TRACE, module, __VA_ARGS__)
#define BASKEL_LOG_DEBUG(module, ...) BASKEL_LOG(::Tavemo::Baskel::LOG_DEBUG, module, __VA_ARGS__)
