// Run-time switches of the logger, given as the words of a "logfilter"
// command line, and the optional log file that they set up:
//
//   const char* argv[] = {"-logsavesetting", "byday", "on", "7"};
//   setLogFilter(4, argv);                  // a new file each day, 7 files kept
//   const char* path[] = {"-logpath", "/var/log/remuxel/remuxel.log"};
//   setLogFilter(2, path);                  // every line from now on also goes there
//
// Archived files are named after the live one: "<log path>_YYYY-MM-DD_N",
// N counting the archives of one day from 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Tavemo {
namespace Baskel {

// Interprets one command: argv[0] is the option word (compared exactly),
// the rest its arguments ("on", "off", "none", "byday" and "bysize" in any
// case). No words, or "-h" alone, prints the usage text on standard output.
// An unknown word, or one given a number of arguments it does not take,
// changes nothing.
//
//   -loglevel N                       level (0 none .. 6 debug)
//   -logmodule TAG on|off             one module's switch; consults the switches from now on
//   -logmodule off|on                 no module at all / every module
//   -logtime|-logthread|-logversion|-logfunction on|off   header fields
//   -logpath PATH                     log file ("" stops it; a path ending in "/" is refused)
//   -logsize KB                       size limit (0 or less: none)
//   -logmodulestatistics on|off       per-module byte counts
//   -logsavesetting none              one file, emptied when it reaches the size limit
//   -logsavesetting byday on|off N    a new file when the date changes; N files kept in all
//   -logsavesetting bysize KB N       a new file when the size limit is reached; N files kept
void setLogFilter(int argc, const char** argv);

// Closes the open log file; the next line opens it again.
void closeLogFile();

// Bytes logged per module tag while statistics are on (each count stops at
// 4294967295).
void getModuleStatistics(std::map<std::string, uint64_t>& statistics);

}  // namespace Baskel
}  // namespace Tavemo
