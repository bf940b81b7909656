// What the logger hands on after a line has been written: the optional log
// file and the per-module byte statistics. Both are switched on only by the
// log filter commands; until then they do nothing.
#pragma once

#include "Baskel3/CTime.h"
#include "Baskel3/LogFilter.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

// Appends the line's length bytes to the log file; time is the local time the
// line was stamped with (it decides the day of rotation). 0 written, -1 when no log
// path is set or the file cannot be opened.
int writeLogFile(const SystemTime& time, const char* line, int length);

// True while per-module byte statistics are collected.
bool moduleStatisticsEnabled();
void setModuleStatistics(bool on);

// Adds a line's length to the module's byte count.
void updateModuleStatistics(const char* module, int length);

// Settings of the log file, changed by the log filter commands.
// An empty path switches the file off; a path ending in a separator is refused
// (and switches it off); a bare name is taken in the current directory.
void setLogPath(const char* path);
// Bytes; 0 for no limit.
void setLogSizeLimit(int64_t bytes);
// One file, emptied whenever it reaches the size limit.
void setLogSaveOldWay();
// Archive the file instead: when the date changes (while byDay is on) and
// when it reaches the size limit. keep: at most that many files of the log's
// name, the live one included (0 keeps all).
void setLogSaveByDay(bool byDay, int keep);
// As above, leaving the day rule as it was.
void setLogSaveBySize(int keep);

}  // namespace Baskel
}  // namespace Tavemo
