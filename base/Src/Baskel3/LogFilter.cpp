// The "logfilter" command interpreter: one table row per option word.
#include "Baskel3/LogFilter.h"

#include "Baskel3/Log.h"
#include "LogFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace Tavemo {
namespace Baskel {

namespace {

const char* const kUsage[] = {
    "logfilter command usage:\n",
    "logfilter -loglevel [levelnum](0-no printlevel, 1-fatal, 2-error, 3-warn, 4-info, 5-trace, 6-debug): set log "
    "level\n",
    "logfilter -logmodule [modulename] [on/off] #turn module's log on/off\n",
    "logfilter -logmodule [on/off] #turn ALL module's log on/off\n",
    "logfilter -logpath [logpath/] #logger module's log to logpath or cancel logger(by set path to )\n",
    "logfilter -logmodulestatistics  [on/off] #turn ALL module's logstatistics func on/off\n",
    "logfiter -logsize [logsize] #log file max size limited to logsize Kbytes\n",
    "logfiter -logsavesetting bysize [logsize] [maxnumber]#(logsize-log will save as a new file if log's size "
    "reaches to logsize),(maxnumber-total log file)\n",
    "logfiter -logsavesetting byday [on/off] [maxnumber] #(on-log will save as a new file if date changes),"
    "(maxnumber-total log file)\n",
    "logfiter -logsavesetting none #log file save in the old way\n",
};

void printUsage()
{
    for (const char* line : kUsage)
        std::fputs(line, stdout);
}

bool isWord(const char* text, const char* word)
{
    return strcasecmp(text, word) == 0;
}

// The leading decimal number of text, as atoll reads it (0 when there is
// none), held within the range of long long.
long long numberOf(const char* text)
{
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return errno == ERANGE ? (value < 0 ? LLONG_MIN : LLONG_MAX) : value;
}

int intOf(const char* text)
{
    const long long value = numberOf(text);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Kilobytes to bytes; 0 and below mean no limit.
int64_t bytesOfKilobytes(const char* text)
{
    const long long kilobytes = numberOf(text);
    if (kilobytes <= 0)
        return 0;
    return kilobytes > LLONG_MAX / 1024 ? LLONG_MAX : kilobytes * 1024;
}

// Each command sees all words (argv[0] its own) and checks their count itself.
void logLevel(int argc, const char** argv)
{
    if (argc >= 2)
        setPrintLevel(intOf(argv[1]));
}

void logModule(int argc, const char** argv)
{
    if (argc >= 3) {
        setLogModuleSwitch(argv[1], isWord(argv[2], "on"));
        setLogModuleMode(LOG_MODULE_BY_SWITCH);
    } else if (argc == 2) {
        setLogModuleMode(isWord(argv[1], "off") ? LOG_MODULE_OFF : LOG_MODULE_ALL);
    }
}

// The header commands name the field shown; the option record says what is left out.
template <bool PrintOption::*flag>
void headerField(int argc, const char** argv)
{
    if (argc >= 2)
        livePrintOptions().*flag = !isWord(argv[1], "on");
}

void logPath(int argc, const char** argv)
{
    if (argc >= 2)
        setLogPath(argv[1]);
}

void logSize(int argc, const char** argv)
{
    if (argc >= 2)
        setLogSizeLimit(bytesOfKilobytes(argv[1]));
}

void logModuleStatistics(int argc, const char** argv)
{
    if (argc == 2)
        setModuleStatistics(isWord(argv[1], "on"));
}

void logSaveSetting(int argc, const char** argv)
{
    if (argc == 2) {
        if (isWord(argv[1], "none"))
            setLogSaveOldWay();
    } else if (argc == 4) {
        if (isWord(argv[1], "byday")) {
            setLogSaveByDay(isWord(argv[2], "on"), intOf(argv[3]));
        } else if (isWord(argv[1], "bysize")) {
            setLogSizeLimit(bytesOfKilobytes(argv[2]));
            setLogSaveBySize(intOf(argv[3]));
        }
    }
}

struct Command {
    const char* word;
    void (*run)(int argc, const char** argv);
};

const Command kCommands[] = {
    {"-loglevel", &logLevel},
    {"-logmodule", &logModule},
    {"-logtime", &headerField<&PrintOption::noTime>},
    {"-logthread", &headerField<&PrintOption::noThreadId>},
    {"-logversion", &headerField<&PrintOption::noVersion>},
    {"-logfunction", &headerField<&PrintOption::noFunction>},
    {"-logpath", &logPath},
    {"-logsize", &logSize},
    {"-logmodulestatistics", &logModuleStatistics},
    {"-logsavesetting", &logSaveSetting},
};

}  // namespace

void setLogFilter(int argc, const char** argv)
{
    if (argc <= 0) {
        printUsage();
        return;
    }
    if (!argv)
        return;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            return;
    }
    if (argc == 1 && std::strcmp(argv[0], "-h") == 0) {
        printUsage();
        return;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[0], command.word) == 0) {
            command.run(argc, argv);
            return;
        }
    }
}

}  // namespace Baskel
}  // namespace Tavemo
