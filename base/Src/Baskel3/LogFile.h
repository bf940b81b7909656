// What the logger hands on after a line has been written: the optional log
// file and the per-module byte statistics. Both are switched on only by the
// log filter commands; until then they do nothing.
#pragma once

#include "Baskel3/CTime.h"

namespace Tavemo {
namespace Baskel {

// Appends the line's length bytes to the log file; time is the local time the
// line was stamped with (it decides the day of rotation). 0 written, -1 when no log
// path is set or the file cannot be opened.
int writeLogFile(const SystemTime& time, const char* line, int length);

// Closes the open log file; the next line opens it again.
void closeLogFile();

// True while per-module byte statistics are collected.
bool moduleStatisticsEnabled();

// Adds a line's length to the module's byte count.
void updateModuleStatistics(const char* module, int length);

}  // namespace Baskel
}  // namespace Tavemo
