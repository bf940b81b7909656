// The log file in a scratch folder: growth and emptying in the old way,
// archives by day and by size, their names and numbers, pruning that keeps
// the newest files and nothing else, sizes past 4 GiB, and the paths refused.
// The line date comes from an injected clock.
#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"
#include "Baskel3/LogFilter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Tavemo::Baskel;
using remuxel_test::TempDir;

namespace {

// The date that fixedDate hands to the logger; setDate changes it between lines to make days pass.
SystemTime g_date{};

void fixedDate(SystemTime& time)
{
    time = g_date;
}

void setDate(int year, int month, int day)
{
    g_date = SystemTime{};
    g_date.year = year;
    g_date.month = month;
    g_date.day = day;
    // Noon, with the remaining fields zero, keeps the time well away from a change of day.
    g_date.hour = 12;
}

void discard(const char*) {}

// Feeds the words to the filter parser like a command line. The pointers need to stay valid only
// as far as the caller's strings live, which is at least this call.
void command(std::vector<const char*> words)
{
    setLogFilter(static_cast<int>(words.size()), words.data());
}

void setPath(const std::string& path)
{
    command({"-logpath", path.c_str()});
}

// With every header field off a line is exactly its message.
void logText(const std::string& text)
{
    // The text goes through "%s", so a percent sign in it is not taken as a format.
    printLog(LOG_ERROR, "TEST", "t.cpp", "t", 1, "Unknown", "%s", text.c_str());
}

// The length includes the newline: lineOf('a', 100) is 99 letters and "\n". It must be at least 1,
// as 0 would wrap round.
std::string lineOf(char c, std::size_t length)
{
    return std::string(length - 1, c) + "\n";
}

std::string contents(const std::string& path)
{
    std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Gives -1 for a missing file, which differs from the 0 of an empty one.
int64_t sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Lists folders as well as files, without "." and "..". A folder that cannot be opened gives an
// empty set.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

// A file the log must never touch, made to look older than any log file.
void makeDecoy(const std::string& path)
{
    ASSERT_TRUE(remuxel_test::writeFile(path, std::string("decoy")));
    struct utimbuf old = {946684800, 946684800};   // 2000-01-01
    ASSERT_EQ(::utime(path.c_str(), &old), 0);
}

// Gives each test bare lines, an injected date of 2024-03-05 and a silent print function, and
// afterwards resets the logger's global settings. Lines still reach the log file while discard
// swallows the printed copy.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPrintFunction(PrintProc(&discard));
        PrintOption o{};
        o.noTime = o.noColour = o.noModule = o.noLevel = o.noThreadId = o.noVersion = o.noFunction = o.noFile =
            o.noLine = true;
        setPrintOptions(o);
        // Ends a line that earlier code may have left open, so the first line of the test starts
        // fresh.
        printFatal("\n");
        setLogClock(LogClock(&fixedDate));
        setDate(2024, 3, 5);
    }
    void TearDown() override
    {
        // The path is cleared before the file is closed, so no later line can open it again.
        // Limits and saving mode follow, as they would carry over to the next test.
        command({"-logpath", ""});
        closeLogFile();
        command({"-logsize", "0"});
        command({"-logsavesetting", "byday", "off", "0"});
        command({"-logsavesetting", "none"});
        setLogClock(LogClock());
        setPrintOptions(PrintOption{});
        setPrintFunction(PrintProc());
    }
};

TEST_F(LogFileTest, OldWayGrowsAndIsEmptiedAtTheLimit)
{
    TempDir dir("logfile");
    const std::string log = dir.file("app.log");
    setPath(log);
    const std::string line = lineOf('a', 100);
    for (int i = 0; i < 11; ++i)
        logText(line);
    EXPECT_EQ(sizeOf(log), 1100) << "no limit: the file grows";

    // The file holds 1100 bytes, which is over 1024, so the next line empties it first.
    command({"-logsize", "1"});   // 1024 bytes
    logText(lineOf('b', 100));
    EXPECT_EQ(contents(log), lineOf('b', 100)) << "the limit was reached: emptied before the line";
    for (int i = 0; i < 9; ++i)
        logText(line);
    EXPECT_EQ(sizeOf(log), 1000);
    // The check looks at the size before the line: 1000 is below 1024, so the line is added and
    // the file ends at 1100, past the limit. Only the line after that empties it.
    logText(line);
    EXPECT_EQ(sizeOf(log), 1100) << "1000 bytes are below the limit";
    logText(lineOf('c', 100));
    EXPECT_EQ(contents(log), lineOf('c', 100));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"app.log"}) << "the old way never archives";
}

TEST_F(LogFileTest, SizesPast4GiBAreCounted)
{
    struct Case {
        const char* name;
        const char* kilobytes;
        int64_t expected;   // size after one line of 10 bytes
    };
    // Cut to 32 bits, 5 GiB would read as 1 GiB and seem below the 4.5 GiB limit, so the first
    // case would append where it must empty the file.
    const int64_t existing = int64_t(5) << 30;   // a sparse 5 GiB log
    const std::vector<Case> cases = {
        {"limit 4.5 GiB reached: emptied", "4718592", 10},
        {"limit 6 GiB not reached: appended", "6291456", existing + 10},
        {"no limit: appended", "0", existing + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("logbig");
        const std::string log = dir.file("big.log");
        const int fd = ::open(log.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes up hardly any disk space.
        ASSERT_EQ(::ftruncate(fd, existing), 0);
        ::close(fd);
        command({"-logsize", c.kilobytes});
        setPath(log);
        logText(lineOf('x', 10));
        closeLogFile();
        EXPECT_EQ(sizeOf(log), c.expected);
    }
}

TEST_F(LogFileTest, ExistingFileIsKeptOrArchived)
{
    struct Case {
        const char* name;
        std::vector<const char*> saving;
        std::set<std::string> files;
        std::string live;
    };
    // The existing file is dated today, yet the archive is named 2024-03-05, so the date comes
    // from the injected clock. By size, 8 bytes are far below the limit of 100 KiB and the file is
    // archived all the same.
    const std::vector<Case> cases = {
        {"old way appends", {"-logsavesetting", "none"}, {"app.log"}, "earlier\nnew\n"},
        {"by day archives under the line's date",
         {"-logsavesetting", "byday", "on", "0"},
         {"app.log", "app.log_2024-03-05_0"},
         "new\n"},
        {"by size archives too", {"-logsavesetting", "bysize", "100", "0"}, {"app.log", "app.log_2024-03-05_0"},
         "new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("logexisting");
        const std::string log = dir.file("app.log");
        ASSERT_TRUE(remuxel_test::writeFile(log, std::string("earlier\n")));
        // The saving mode is set before the path, so it already applies when the first line meets
        // the existing file.
        command(c.saving);
        setPath(log);
        logText("new\n");
        EXPECT_EQ(namesIn(dir.path()), c.files);
        EXPECT_EQ(contents(log), c.live);
        if (c.files.size() > 1) {
            EXPECT_EQ(contents(log + "_2024-03-05_0"), "earlier\n");
        }
        command({"-logsize", "0"});
    }
}

TEST_F(LogFileTest, DayRotationArchivesAndKeepsTheNewest)
{
    TempDir dir("logday");
    const std::string log = dir.file("log");
    // Names that merely contain the log's name, or look almost like its
    // archives, are not the log's files however old they are.
    const std::vector<std::string> decoys = {"logo.png", "log_backup", "log_2024-03-01_x", "log_2024-3-01_0",
                                             "log.1", "log_2024-03-01_", "xlog_2024-03-01_0"};
    // Dated 2000, the decoys would be the first to go if pruning went by age alone.
    for (const std::string& name : decoys)
        makeDecoy(dir.file(name));
    // Its name has the right form and the oldest date, but a folder is neither removed nor counted
    // among the three.
    ASSERT_EQ(::mkdir(dir.file("log_2020-01-01_0").c_str(), 0755), 0) << "a folder of archive form";

    command({"-logsavesetting", "byday", "on", "3"});
    setPath(log);
    struct Step {
        int day;
        const char* text;
        std::string live;
        std::vector<std::string> archives;   // after the line
    };
    // The first line of a new day archives the file under the day it was written: "c" on day 2
    // moves "a" and "b" to log_2024-03-01_0. On day 4 three archives and the live file would make
    // four, so the archive of day 1 goes.
    const std::vector<Step> steps = {
        {1, "a\n", "a\n", {}},
        {1, "b\n", "a\nb\n", {}},
        {2, "c\n", "c\n", {"log_2024-03-01_0"}},
        {3, "d\n", "d\n", {"log_2024-03-01_0", "log_2024-03-02_0"}},
        {4, "e\n", "e\n", {"log_2024-03-02_0", "log_2024-03-03_0"}},   // three files in all, the live one included
        {5, "f\n", "f\n", {"log_2024-03-03_0", "log_2024-03-04_0"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        setDate(2024, 3, step.day);
        logText(step.text);
        // The whole folder is compared, so a decoy wrongly removed and an archive wrongly kept
        // both fail.
        std::set<std::string> expected(decoys.begin(), decoys.end());
        expected.insert("log");
        expected.insert("log_2020-01-01_0");
        expected.insert(step.archives.begin(), step.archives.end());
        EXPECT_EQ(namesIn(dir.path()), expected);
        EXPECT_EQ(contents(log), step.live);
    }
    EXPECT_EQ(contents(dir.file("log_2024-03-03_0")), "d\n");
    EXPECT_EQ(contents(dir.file("log_2024-03-04_0")), "e\n");
    for (const std::string& name : decoys)
        EXPECT_EQ(contents(dir.file(name)), "decoy") << name;
}

TEST_F(LogFileTest, SizeRotationNumbersTheArchivesOfADay)
{
    TempDir dir("logsize");
    const std::string log = dir.file("app.log");
    // Numbers of another date or another log do not count.
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("app.log_2024-03-04_7"), std::string("other day\n")));
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("app.logx_2024-03-05_9"), std::string("other log\n")));

    command({"-logsavesetting", "bysize", "1", "0"});   // 1024 bytes, nothing pruned
    setPath(log);
    // Each file takes two lines: 600 bytes are below 1024, so the second is added, and at 1200 the
    // third line rotates first. Five lines make archives 0 and 1 and leave the fifth in the live
    // file.
    const std::string lines[] = {lineOf('1', 600), lineOf('2', 600), lineOf('3', 600), lineOf('4', 600),
                                 lineOf('5', 600)};
    for (const std::string& line : lines)
        logText(line);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"app.log", "app.log_2024-03-04_7", "app.logx_2024-03-05_9",
                                                         "app.log_2024-03-05_0", "app.log_2024-03-05_1"}));
    EXPECT_EQ(contents(dir.file("app.log_2024-03-05_0")), lines[0] + lines[1]);
    EXPECT_EQ(contents(dir.file("app.log_2024-03-05_1")), lines[2] + lines[3]);
    EXPECT_EQ(contents(log), lines[4]);

    // A rotation by size names the archive after the file's own date.
    setDate(2024, 3, 6);
    // The live file goes from 600 to 1200 bytes. The new day alone does not rotate it when saving
    // by size.
    logText(lines[0]);   // 1200 bytes
    // Now 1200 bytes are over the limit. The archive takes number 2 of 2024-03-05, not number 0 of
    // the new day.
    logText(lines[1]);   // rotates
    EXPECT_EQ(contents(dir.file("app.log_2024-03-05_2")), lines[4] + lines[0]);
    EXPECT_EQ(contents(log), lines[1]);
}

TEST_F(LogFileTest, NewPathTakesEffectWithTheNextLine)
{
    TempDir dir("logpaths");
    setPath(dir.file("first.log"));
    logText("one\n");
    setPath(dir.file("second.log"));
    logText("two\n");
    command({"-logpath", ""});
    // With an empty path the line goes to neither file, so both keep just their own line.
    logText("three\n");
    EXPECT_EQ(contents(dir.file("first.log")), "one\n");
    EXPECT_EQ(contents(dir.file("second.log")), "two\n");
}

TEST_F(LogFileTest, RefusedAndRelativePaths)
{
    TempDir dir("logrefused");
    struct Case {
        const char* name;
        std::string path;
        std::string printed;    // on standard output, from the command and the line
        std::string created;    // file expected afterwards, empty for none
    };
    const std::vector<Case> cases = {
        {"ends in a slash", dir.path() + "/", "logDir is invalid\n", ""},
        {"ends in a backslash", dir.file("x\\"), "logDir is invalid\n", ""},
        {"missing folder", dir.file("none/app.log"), "fopen faild,errno:2, errmesg:No such file or directory\n",
         ""},
        {"bare name: current folder", "bare.log", "", dir.file("bare.log")},
    };
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // The bare name resolves against the current folder, which belongs to the whole process and is
    // therefore restored before dir is destroyed.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        setPath(c.path);
        logText("line\n");
        // Ordinary lines go to discard, so what is captured here is the log file code's own
        // complaints.
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.printed.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
            // Searching backwards from position 0 can match only at the start, so the complaint
            // must open the output.
            EXPECT_EQ(out.rfind("[LogFile.cpp:", 0), 0u) << out;
        }
        if (!c.created.empty()) {
            EXPECT_EQ(contents(c.created), "line\n");
        }
        // Each case starts without a path or an open file, so a refused path cannot fall back on
        // the one before.
        command({"-logpath", ""});
        closeLogFile();
    }
    ASSERT_EQ(::chdir(saved), 0);
    // Refused paths leave nothing behind, and the missing folder is not created either.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"bare.log"});
}

}  // namespace
