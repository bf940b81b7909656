// The one logging call of every library. (Provisional: the full implementation
// with filters, header fields, print procedures and colours replaces this.)
#pragma once

namespace Tavemo {
namespace Baskel {

enum LogLevel { LOG_NONE = 0, LOG_FATAL = 1, LOG_ERROR = 2, LOG_WARN = 3, LOG_INFO = 4, LOG_TRACE = 5, LOG_DEBUG = 6 };

int printLog(int level, const char* module, const char* file, const char* function, int line,
             const char* version, const char* format, ...) __attribute__((format(printf, 7, 8)));

int printFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

void setPrintLevel(int level);
int getPrintLevel();

}  // namespace Baskel
}  // namespace Tavemo
