// The "logfilter" commands, one row per command: the words given and what
// they change in the logger.
#include "Baskel3/Log.h"
#include "Baskel3/LogFilter.h"

#include "../Src/Baskel3/LogFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

// Guards g_lines, which capture appends to and takeLines empties.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

// Installed as the print function by SetUp. The text is copied into a string, so a kept line does
// not depend on the logger's buffer after the call.
void capture(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.push_back(line);
}

// Swapping hands over the collected lines and leaves g_lines empty under one lock, so a call
// returns just what arrived since the previous one. Tests also call it to throw away earlier
// output.
std::vector<std::string> takeLines()
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    std::vector<std::string> lines;
    lines.swap(g_lines);
    return lines;
}

// The list starts at the option word itself, with no program name in front: {"-loglevel", "6"} is
// passed as a count of 2, and {} as a count of 0.
void command(std::vector<const char*> words)
{
    setLogFilter(static_cast<int>(words.size()), words.data());
}

// Whether a printLog line of this module gets through at the error level.
bool moduleWritten(const char* module)
{
    // Lines left from earlier calls are dropped first, otherwise they would make a filtered probe
    // look written.
    takeLines();
    printLog(LOG_ERROR, module, "f.cpp", "f", 1, "Unknown", "probe\n");
    return !takeLines().empty();
}

// Compared character for character with standard output, so spacing and spelling here are part of
// the expectation. Adjacent literals join without a break: "set log " and "level\n" form the end
// of one printed line.
const char* const kUsageText =
    "logfilter command usage:\n"
    "logfilter -loglevel [levelnum](0-no printlevel, 1-fatal, 2-error, 3-warn, 4-info, 5-trace, 6-debug): set log "
    "level\n"
    "logfilter -logmodule [modulename] [on/off] #turn module's log on/off\n"
    "logfilter -logmodule [on/off] #turn ALL module's log on/off\n"
    "logfilter -logpath [logpath/] #logger module's log to logpath or cancel logger(by set path to )\n"
    "logfilter -logmodulestatistics  [on/off] #turn ALL module's logstatistics func on/off\n"
    "logfiter -logsize [logsize] #log file max size limited to logsize Kbytes\n"
    "logfiter -logsavesetting bysize [logsize] [maxnumber]#(logsize-log will save as a new file if log's size "
    "reaches to logsize),(maxnumber-total log file)\n"
    "logfiter -logsavesetting byday [on/off] [maxnumber] #(on-log will save as a new file if date changes),"
    "(maxnumber-total log file)\n"
    "logfiter -logsavesetting none #log file save in the old way\n";

class LogFilterTest : public ::testing::Test {
protected:
    // The order matters. The defaults come back first so that a fatal line passes the level
    // filter, then the capture is installed, then the bare newline ends any line an earlier test
    // left open. That newline is itself captured, so it is discarded last.
    void SetUp() override
    {
        restore();
        setPrintFunction(PrintProc(&capture));
        printFatal("\n");
        takeLines();
    }
    void TearDown() override
    {
        restore();
        setPrintFunction(PrintProc());
    }
    // Resets the settings that the commands in these tests change, but not the per-module switches
    // or the byte counts. A tag switched off by one row therefore stays off in the table, and a
    // check that needs a never-switched tag must use one that no row has switched.
    static void restore()
    {
        setPrintLevel(LOG_WARN);
        setPrintOptions(PrintOption{});
        setLogModuleMode(LOG_MODULE_ALL);
        setModuleStatistics(false);
    }
};

// One command and its expected result. An empty usage means that the command must print nothing on
// standard output, which also holds for unknown or incomplete commands.
struct Row {
    const char* name;
    std::vector<const char*> words;
    std::string usage;                 // what standard output must show
    std::function<void()> check;       // the effect, from the defaults
};

TEST_F(LogFilterTest, CommandTable)
{
    // Expects the values set by restore(). Of the print options it reads the four flags that the
    // header commands in the table can change.
    auto unchanged = [] {
        EXPECT_EQ(getPrintLevel(), LOG_WARN);
        EXPECT_EQ(getLogModuleMode(), LOG_MODULE_ALL);
        PrintOption o{};
        getPrintOptions(o);
        EXPECT_FALSE(o.noTime || o.noThreadId || o.noVersion || o.noFunction);
        EXPECT_FALSE(moduleStatisticsEnabled());
    };
    // Builds a check for one flag, chosen by a pointer to member. The returned lambda captures by
    // value because the parameters are gone by the time the row runs it. The flags are negative,
    // so "off" is expected to make noTime true.
    auto option = [](bool PrintOption::*flag, bool value) {
        return [flag, value] {
            PrintOption o{};
            getPrintOptions(o);
            EXPECT_EQ(o.*flag, value);
        };
    };
    const std::vector<Row> rows = {
        {"no words prints the usage", {}, kUsageText, unchanged},
        {"-h alone prints the usage", {"-h"}, kUsageText, unchanged},
        {"-h with a word is unknown", {"-h", "x"}, "", unchanged},
        {"unknown word", {"-logcolour", "on"}, "", unchanged},
        {"words are case-sensitive", {"-LOGLEVEL", "6"}, "", unchanged},
        {"-loglevel", {"-loglevel", "6"}, "", [] { EXPECT_EQ(getPrintLevel(), 6); }},
        {"-loglevel 0 writes nothing", {"-loglevel", "0"}, "",
         [] {
             EXPECT_EQ(getPrintLevel(), 0);
             EXPECT_FALSE(moduleWritten("QUORREL"));
         }},
        {"-loglevel reads a number as atoi does", {"-loglevel", "5abc"}, "", [] { EXPECT_EQ(getPrintLevel(), 5); }},
        {"-loglevel without its level is ignored", {"-loglevel"}, "", unchanged},
        {"-loglevel with extra words", {"-loglevel", "4", "x"}, "", [] { EXPECT_EQ(getPrintLevel(), 4); }},
        {"-logmodule TAG off", {"-logmodule", "QUORREL", "off"}, "",
         [] {
             // Naming a tag does two things: it records the switch and moves the mode to
             // by-switch. Without the mode change the switch would have no effect, since the
             // all-modules mode writes switched-off tags too.
             EXPECT_EQ(getLogModuleMode(), LOG_MODULE_BY_SWITCH);
             EXPECT_FALSE(moduleWritten("QUORREL"));
             EXPECT_TRUE(moduleWritten("quorrel")) << "tags differ by case";
             EXPECT_TRUE(moduleWritten("SORVANE")) << "a tag never switched is on";
         }},
        {"-logmodule TAG ON", {"-logmodule", "VELTRANE", "ON"}, "",
         [] {
             // Switching a tag on selects the by-switch mode as well. The upper-case ON shows that
             // the on/off word ignores case, unlike the option words and the tags.
             EXPECT_EQ(getLogModuleMode(), LOG_MODULE_BY_SWITCH);
             EXPECT_TRUE(moduleWritten("VELTRANE"));
         }},
        {"-logmodule off", {"-logmodule", "OFF"}, "",
         [] {
             EXPECT_EQ(getLogModuleMode(), LOG_MODULE_OFF);
             EXPECT_FALSE(moduleWritten("SORVANE"));
         }},
        {"-logmodule on", {"-logmodule", "on"}, "", [] { EXPECT_EQ(getLogModuleMode(), LOG_MODULE_ALL); }},
        {"-logmodule other word", {"-logmodule", "maybe"}, "", [] { EXPECT_EQ(getLogModuleMode(), LOG_MODULE_ALL); }},
        {"-logmodule alone is ignored", {"-logmodule"}, "", unchanged},
        {"-logtime off", {"-logtime", "off"}, "", option(&PrintOption::noTime, true)},
        {"-logtime anything but on", {"-logtime", "no"}, "", option(&PrintOption::noTime, true)},
        {"-logtime On", {"-logtime", "On"}, "", option(&PrintOption::noTime, false)},
        {"-logtime without its word is ignored", {"-logtime"}, "", unchanged},
        {"-logthread off", {"-logthread", "off"}, "", option(&PrintOption::noThreadId, true)},
        {"-logthread without its word is ignored", {"-logthread"}, "", unchanged},
        {"-logversion off", {"-logversion", "off"}, "", option(&PrintOption::noVersion, true)},
        {"-logversion without its word is ignored", {"-logversion"}, "", unchanged},
        {"-logfunction off", {"-logfunction", "off"}, "", option(&PrintOption::noFunction, true)},
        {"-logfunction without its word is ignored", {"-logfunction"}, "", unchanged},
        {"-logsize without its size is ignored", {"-logsize"}, "", unchanged},
        {"-logpath without its path is ignored", {"-logpath"}, "", unchanged},
        {"-logmodulestatistics on", {"-logmodulestatistics", "ON"}, "",
         [] { EXPECT_TRUE(moduleStatisticsEnabled()); }},
        {"-logmodulestatistics with two words is ignored", {"-logmodulestatistics", "on", "x"}, "", unchanged},
        {"-logsavesetting with three words is ignored", {"-logsavesetting", "byday", "on"}, "", unchanged},
        {"null words are ignored", {"-loglevel", nullptr}, "", unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the defaults, so its check sees the effect of its own command and
        // not that of the row before.
        restore();
        ::testing::internal::CaptureStdout();
        // The capture spans this call alone and is read back before the check runs, so usage
        // covers just what the command printed.
        command(row.words);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.usage);
        row.check();
    }
}

TEST_F(LogFilterTest, HeaderCommandsChangeTheLine)
{
    // Switches off the header parts that have no command in this test, leaving time, thread,
    // version and function to the commands below.
    setPrintOptions([] {
        PrintOption o{};
        o.noColour = o.noModule = o.noLevel = o.noFile = o.noLine = true;
        return o;
    }());
    // Each command must change its own flag and keep the others. If one of them reset the options,
    // part of the header would come back and the line would no longer be just "bare\n".
    command({"-logtime", "off"});
    command({"-logthread", "off"});
    command({"-logversion", "off"});
    command({"-logfunction", "off"});
    printLog(LOG_ERROR, "QUORREL", "a.cpp", "fn", 3, "1.0", "bare\n");
    EXPECT_EQ(takeLines(), std::vector<std::string>{"bare\n"});
    command({"-logfunction", "on"});
    printLog(LOG_ERROR, "QUORREL", "a.cpp", "fn", 3, "1.0", "with function\n");
    EXPECT_EQ(takeLines(), std::vector<std::string>{"fn with function\n"});
}

TEST_F(LogFilterTest, ModuleStatisticsCountBytesPerModule)
{
    command({"-logmodulestatistics", "on"});
    // Calls without a module, such as printError, are counted under "Unknown". That entry may
    // already hold bytes from elsewhere, so its difference is checked, while the STAT tags belong
    // to this test and are compared as totals.
    std::map<std::string, uint64_t> before;
    getModuleStatistics(before);
    // The returned lengths are the expected counts, so header bytes are counted along with the
    // message.
    const int a = printLog(LOG_ERROR, "STAT.A", "a.cpp", "fn", 3, "Unknown", "one\n");
    const int b = printLog(LOG_ERROR, "STAT.A", "a.cpp", "fn", 3, "Unknown", "two lines\n");
    const int c = printLevelLog(LOG_ERROR, "STAT.B", "three\n");
    const int d = printError("shortcut\n");
    command({"-logmodulestatistics", "off"});
    // Written while counting is off, so it must not add to STAT.A.
    printLog(LOG_ERROR, "STAT.A", "a.cpp", "fn", 3, "Unknown", "not counted\n");

    std::map<std::string, uint64_t> after;
    getModuleStatistics(after);
    EXPECT_EQ(after["STAT.A"], static_cast<uint64_t>(a + b));
    EXPECT_EQ(after["STAT.B"], static_cast<uint64_t>(c));
    EXPECT_EQ(after["Unknown"] - before["Unknown"], static_cast<uint64_t>(d));
}

TEST(LogModuleStatistics, CountStopsAt32Bits)
{
    // Two additions of 2147483647 give 4294967294, and adding 1 reaches 4294967295, the largest
    // 32-bit value. The following 5 must leave the count there instead of wrapping it round to a
    // small number.
    updateModuleStatistics("STAT.BIG", INT_MAX);
    updateModuleStatistics("STAT.BIG", INT_MAX);
    updateModuleStatistics("STAT.BIG", 1);
    updateModuleStatistics("STAT.BIG", 5);
    // An empty or null module must be ignored and must not create an entry with an empty name.
    updateModuleStatistics("", 5);
    updateModuleStatistics(nullptr, 5);
    std::map<std::string, uint64_t> counts;
    getModuleStatistics(counts);
    EXPECT_EQ(counts["STAT.BIG"], 4294967295u);
    EXPECT_EQ(counts.count(""), 0u);
}

}  // namespace
