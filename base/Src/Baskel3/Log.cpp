// Line logger: level and module filters, the line header, the 8191-character
// line, and the hand-over to standard output or the print function, the print
// procedures, the log file and the module statistics.
#include "Baskel3/Log.h"

#include "Baskel3/CSectionMutex.h"
#include "Baskel3/CThread.h"
#include "Baskel3/CTime.h"
#include "LogFile.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace Tavemo {
namespace Baskel {

namespace {

// Each line is built in the caller's buffer; header and message take at most
// kLineRoom characters so that the text is always terminated.
constexpr std::size_t kLineBuffer = 8192;
constexpr std::size_t kLineRoom = kLineBuffer - 1;

const char* const kShortcutModule = "Unknown";

struct LevelStyle {
    const char* name;     // with its trailing blank
    const char* colour;   // ANSI foreground, null for none
};

const LevelStyle kLevelStyles[] = {
    {"", nullptr},
    {"fatal ", "\033[35m"},   // magenta
    {"error ", "\033[31m"},   // red
    {"warn ", "\033[33m"},    // yellow
    {"info ", "\033[32m"},    // green
    {"trace ", "\033[37m"},   // grey
    {"debug ", "\033[36m"},   // cyan
};
const char* const kColourReset = "\033[0m";

const LevelStyle& styleOf(int level)
{
    static const LevelStyle none = {"", nullptr};
    if (level < LOG_NONE || level > LOG_DEBUG)
        return none;
    return kLevelStyles[level];
}

// Settings. Constant-initialised, so they hold their defaults before any
// constructor of the process runs.
std::atomic<int> g_level{LOG_WARN};
std::atomic<int> g_moduleMode{LOG_MODULE_ALL};
PrintOption g_options{};

// Shared by every thread without a lock: a line left open by one thread is
// continued by the next output of any thread.
std::atomic<bool> g_lineEnded{true};
std::atomic<bool> g_colourRestored{true};

// Asked for every line: standard output may be redirected while the program runs.
bool stdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

// The containers below are never destroyed: objects destroyed at exit may
// still log from their destructors.
struct ModuleSwitches {
    std::mutex lock;
    std::map<std::string, bool, std::less<>> table;
};

ModuleSwitches& moduleSwitches()
{
    static ModuleSwitches& switches = *new ModuleSwitches;
    return switches;
}

bool moduleSwitchedOff(const char* module)
{
    ModuleSwitches& switches = moduleSwitches();
    std::lock_guard<std::mutex> guard(switches.lock);
    auto it = switches.table.find(std::string_view(module));
    return it != switches.table.end() && !it->second;
}

struct PrintFunctionSlot {
    std::mutex lock;
    PrintProc function;
    std::atomic<bool> installed{false};
};

PrintFunctionSlot& printFunctionSlot()
{
    static PrintFunctionSlot& slot = *new PrintFunctionSlot;
    return slot;
}

struct PrintProcList {
    CSectionMutex lock;
    std::vector<PrintProc> procs;
    std::atomic<std::size_t> count{0};   // lets a line skip the lock while none is attached
};

PrintProcList& printProcList()
{
    static PrintProcList& list = *new PrintProcList;
    return list;
}

struct LogClockSlot {
    std::mutex lock;
    LogClock clock;
    std::atomic<bool> installed{false};
};

LogClockSlot& logClockSlot()
{
    static LogClockSlot& slot = *new LogClockSlot;
    return slot;
}

void readLogClock(SystemTime& time)
{
    LogClockSlot& slot = logClockSlot();
    if (slot.installed.load()) {
        LogClock clock;
        {
            std::lock_guard<std::mutex> guard(slot.lock);
            clock = slot.clock;
        }
        if (!clock.empty()) {
            clock(time);
            return;
        }
    }
    CTime::getCurrentSystemTime(time);
}

// Appends to a buffer of room + 1 bytes; what does not fit is cut.
void appendf(char* buffer, std::size_t room, std::size_t& length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void appendf(char* buffer, std::size_t room, std::size_t& length, const char* format, ...)
{
    if (length >= room)
        return;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer + length, room + 1 - length, format, ap);
    va_end(ap);
    if (n > 0)
        length = std::min(room, length + static_cast<std::size_t>(n));
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// The part of a path behind its last separator ("/", or a backslash in paths
// written on other systems); the whole text when it has none.
const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

struct CallSite {
    int level;
    const char* module;
    const char* file;
    const char* function;
    int line;
    const char* version;
};

// Builds the header into buffer (room + 1 bytes) and returns its length. The
// time is read on every call, a continuation included, for the log file.
std::size_t formatLogHeader(char* buffer, std::size_t room, const CallSite& site, const PrintOption& options,
                            bool toStdout, SystemTime& time)
{
    readLogClock(time);
    if (!g_lineEnded.load())
        return 0;

    if (!options.noColour && toStdout && stdoutIsTerminal()) {
        if (const char* colour = styleOf(site.level).colour) {
            std::fputs(colour, stdout);
            g_colourRestored.store(false);
        }
    }

    const bool tagged = options.structured;
    std::size_t n = 0;
    if (tagged)
        appendf(buffer, room, n, "|T:");
    if (options.withDate)
        appendf(buffer, room, n, "%04d-%02d-%02d ", time.year, time.month, time.day);
    if (!options.noTime) {
        if (options.withMillisecond)
            appendf(buffer, room, n, "%02d:%02d:%02d:%3d|", time.hour, time.minute, time.second, time.millisecond);
        else
            appendf(buffer, room, n, "%02d:%02d:%02d|", time.hour, time.minute, time.second);
    }
    if (!options.noModule)
        appendf(buffer, room, n, tagged ? "M:%s|" : "[%s] ", orEmpty(site.module));
    if (!options.noVersion)
        appendf(buffer, room, n, tagged ? "V:%s|" : "[ver:%s] ", orEmpty(site.version));
    if (!options.noLevel)
        appendf(buffer, room, n, tagged ? "L:%s|" : "%s", styleOf(site.level).name);
    if (site.line > 0 && !options.noFile)
        appendf(buffer, room, n, tagged ? "F:%s|" : "%s ", orEmpty(site.file));
    if (!options.noFunction)
        appendf(buffer, room, n, tagged ? "f:%s|" : "%s ", orEmpty(site.function));
    if (site.line > 0 && !options.noLine)
        appendf(buffer, room, n, tagged ? "l:%d|" : "%d ", site.line);
    if (!options.noThreadId)
        appendf(buffer, room, n, tagged ? "t:%d|" : "tid:%d ", CThread::currentThreadId());
    if (tagged)
        appendf(buffer, room, n, "m:");
    return n;
}

// Resets the terminal colour once a coloured line has ended.
void restoreColour()
{
    if (g_lineEnded.load() && !g_colourRestored.exchange(true))
        std::fputs(kColourReset, stdout);
}

void emitLogLine(const char* line)
{
    PrintFunctionSlot& slot = printFunctionSlot();
    PrintProc function;
    if (slot.installed.load()) {
        std::lock_guard<std::mutex> guard(slot.lock);
        function = slot.function;
    }
    if (!function.empty())
        function(line);
    else
        std::fputs(line, stdout);

    PrintProcList& list = printProcList();
    if (list.count.load() == 0)
        return;
    // Called on a copy, outside the lock: a procedure may attach or detach
    // procedures (the change applies from the next line) or log itself.
    std::vector<PrintProc> procs;
    {
        CSectionGuard guard(list.lock);
        procs = list.procs;
    }
    for (const PrintProc& proc : procs)
        proc(line);
}

enum class Route { AllOutputs, StdoutOnly };

// Header, message, outputs. Returns the length of the line: at most 8191
// characters, never counting the terminator.
int writeLine(const CallSite& site, const char* statisticsModule, Route route, const char* format, va_list ap)
{
    char line[kLineBuffer] = {};
    const PrintOption options = g_options;
    const bool toStdout = route == Route::StdoutOnly || !printFunctionSlot().installed.load();

    SystemTime time{};
    std::size_t length = formatLogHeader(line, kLineRoom, site, options, toStdout, time);

    bool cut = false;
    if (format) {
        const std::size_t room = kLineRoom - length;
        int n = std::vsnprintf(line + length, room + 1, format, ap);
        if (n < 0) {
            line[length] = '\0';
        } else if (static_cast<std::size_t>(n) > room) {
            cut = true;
            length = kLineRoom;
        } else {
            length += static_cast<std::size_t>(n);
        }
    }
    // A cut line ends here: the next output starts a new line with a header.
    g_lineEnded.store(cut || (length > 0 && line[length - 1] == '\n'));

    if (route == Route::StdoutOnly)
        std::fputs(line, stdout);
    else
        emitLogLine(line);
    restoreColour();

    if (route == Route::AllOutputs) {
        if (!options.noLogFile)
            writeLogFile(time, line, static_cast<int>(length));
        if (moduleStatisticsEnabled())
            updateModuleStatistics(statisticsModule, static_cast<int>(length));
    }
    return static_cast<int>(length);
}

// Levels below 1 name no line; as the current level 0 writes nothing.
bool levelWritten(int level)
{
    return level >= LOG_FATAL && level <= g_level.load(std::memory_order_relaxed);
}

int vprintShortcut(int level, const char* format, va_list ap)
{
    if (!levelWritten(level))
        return 0;
    const CallSite site = {level, kShortcutModule, "", "", -1, ""};
    return writeLine(site, kShortcutModule, Route::AllOutputs, format, ap);
}

}  // namespace

int printLog(int level, const char* module, const char* file, const char* function, int line, const char* version,
             const char* format, ...)
{
    if (!levelWritten(level))
        return 0;
    const int mode = g_moduleMode.load(std::memory_order_relaxed);
    if (mode == LOG_MODULE_OFF)
        return 0;
    if (mode == LOG_MODULE_BY_SWITCH && module && moduleSwitchedOff(module))
        return 0;

    const CallSite site = {level, module, baseName(orEmpty(file)), function, line,
                           (version && !g_options.noVersion) ? version : ""};
    va_list ap;
    va_start(ap, format);
    int n = writeLine(site, module, Route::AllOutputs, format, ap);
    va_end(ap);
    return n;
}

int printLevelLog(int level, const char* module, const char* format, ...)
{
    if (level < LOG_FATAL || level > LOG_DEBUG || !levelWritten(level))
        return 0;
    const CallSite site = {level, module, "", "", -1, ""};
    va_list ap;
    va_start(ap, format);
    int n = writeLine(site, module, Route::AllOutputs, format, ap);
    va_end(ap);
    return n;
}

#define BASKEL_DEFINE_SHORTCUT(name, level)               \
    int name(const char* format, ...)                     \
    {                                                     \
        va_list ap;                                       \
        va_start(ap, format);                             \
        int n = vprintShortcut(level, format, ap);        \
        va_end(ap);                                       \
        return n;                                         \
    }
BASKEL_DEFINE_SHORTCUT(printFatal, LOG_FATAL)
BASKEL_DEFINE_SHORTCUT(printError, LOG_ERROR)
BASKEL_DEFINE_SHORTCUT(printWarn, LOG_WARN)
BASKEL_DEFINE_SHORTCUT(printInfo, LOG_INFO)
BASKEL_DEFINE_SHORTCUT(printTrace, LOG_TRACE)
BASKEL_DEFINE_SHORTCUT(printDebug, LOG_DEBUG)
#undef BASKEL_DEFINE_SHORTCUT

int printLogDirect(int level, const char* module, const char* file, const char* function, int line,
                   const char* version, const char* format, ...)
{
    if (!levelWritten(level) || g_moduleMode.load(std::memory_order_relaxed) == LOG_MODULE_OFF)
        return 0;
    // A path that ends in a separator names no file: it is kept whole.
    const char* path = orEmpty(file);
    const char* base = baseName(path);
    if (*base == '\0')
        base = path;
    const CallSite site = {level, module, base, function, line, (version && !g_options.noVersion) ? version : ""};
    va_list ap;
    va_start(ap, format);
    int n = writeLine(site, module, Route::StdoutOnly, format, ap);
    va_end(ap);
    return n;
}

void printHexDump(const void* data, int length)
{
    if (!data || length <= 0 || !levelWritten(LOG_TRACE))
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const int kGroup = 16;
    for (int offset = 0; offset < length; offset += kGroup) {
        const int count = std::min(kGroup, length - offset);
        // "%p: " + 16 x "xx " + blanks + 16 characters + newline.
        char text[64 + 3 * kGroup + 2 + kGroup + 2];
        std::size_t n = 0;
        const std::size_t room = sizeof text - 1;
        appendf(text, room, n, "%p: ", static_cast<const void*>(bytes + offset));
        for (int i = 0; i < count; ++i)
            appendf(text, room, n, "%02x ", bytes[offset + i]);
        for (int i = count; i < kGroup; ++i)
            appendf(text, room, n, "   ");
        appendf(text, room, n, "  ");
        for (int i = 0; i < count; ++i) {
            const unsigned char c = bytes[offset + i];
            appendf(text, room, n, "%c", (c < 32 || c > 122) ? '.' : static_cast<char>(c));
        }
        appendf(text, room, n, "\n");
        printTrace("%s", text);
        if (count == kGroup && offset % 512 == 512 - kGroup)
            printTrace("\n");
    }
}

void setPrintLevel(int level)
{
    g_level.store(level);
}

int getPrintLevel()
{
    return g_level.load();
}

void setPrintOptions(PrintOption options)
{
    g_options = options;
}

int getPrintOptions(PrintOption& options)
{
    options = g_options;
    return 0;
}

PrintOption& livePrintOptions()
{
    return g_options;
}

int setPrintFunction(const PrintProc& function)
{
    PrintFunctionSlot& slot = printFunctionSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.function = function;
    slot.installed.store(!function.empty());
    return 0;
}

PrintProc getPrintFunction()
{
    PrintFunctionSlot& slot = printFunctionSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    return slot.function;
}

bool attachPrintProc(const PrintProc& proc)
{
    PrintProcList& list = printProcList();
    CSectionGuard guard(list.lock);
    for (const PrintProc& attached : list.procs) {
        if (attached == proc)
            return false;
    }
    list.procs.push_back(proc);
    list.count.store(list.procs.size());
    return true;
}

bool detachPrintProc(const PrintProc& proc)
{
    PrintProcList& list = printProcList();
    CSectionGuard guard(list.lock);
    for (auto it = list.procs.begin(); it != list.procs.end(); ++it) {
        if (*it == proc) {
            list.procs.erase(it);
            list.count.store(list.procs.size());
            return true;
        }
    }
    return false;
}

void setLogModuleMode(int mode)
{
    g_moduleMode.store(mode);
}

int getLogModuleMode()
{
    return g_moduleMode.load();
}

void setLogModuleSwitch(const char* module, bool on)
{
    if (!module)
        return;
    ModuleSwitches& switches = moduleSwitches();
    std::lock_guard<std::mutex> guard(switches.lock);
    switches.table[module] = on;
}

void setLogClock(const LogClock& clock)
{
    LogClockSlot& slot = logClockSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.clock = clock;
    slot.installed.store(!clock.empty());
}

unsigned formatModuleTag(const char* name, char* buffer, unsigned room)
{
    if (!buffer || room < 3)
        return 0;
    const std::size_t nameLength = name ? strnlen(name, room - 3) : 0;
    buffer[0] = '[';
    if (nameLength)
        std::memcpy(buffer + 1, name, nameLength);
    buffer[1 + nameLength] = ']';
    buffer[2 + nameLength] = ' ';
    return static_cast<unsigned>(nameLength + 3);
}

}  // namespace Baskel
}  // namespace Tavemo
