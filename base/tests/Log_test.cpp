/*
 * Runs the logger through its public calls and checks which lines pass the level and module
 * filters, what header they carry, how they are cut or continued, and where they are delivered.
 * Most tests use a fixture that installs a capturing print function, so a test prints, takes the
 * captured lines and compares them with a pattern whose time and thread fields are placeholders.
 * Logger settings, module switches, attached procedures and the open-line state outlive a single
 * test. The fixture resets level, options, mode and the open line, while each test must detach its
 * own procedures and use its own tags for switches.
 */
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Tavemo::Baskel;

namespace {

// Lines handed to the print function (or a procedure) in arrival order.
struct Capture {
    // Needed because the concurrent test prints from several threads into the same capture.
    std::mutex lock;
    std::vector<std::string> lines;

    void add(const char* line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    // Returns the lines gathered since the last call and leaves the list empty, so each table row
    // can check its own output alone.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// A function-local static, so that the plain function capturePrint can reach it without an object.
// It is built on first use and kept until the program ends.
Capture& printed()
{
    static Capture capture;
    return capture;
}

void capturePrint(const char* line)
{
    printed().add(line);
}

// Puts back together output that arrives in several pieces, as a hex dump does.
std::string joined(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

// Standard output redirected into a file for the object's lifetime.
class StdoutCapture {
public:
    // Works at descriptor level, so it catches whatever the process writes to standard output. The
    // original descriptor is duplicated first, since it is the only way back once dup2 has
    // replaced it.
    StdoutCapture()
    {
        // Text still buffered from before must go to the real output. Without the flush it would
        // end up in the capture file.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        std::snprintf(m_path, sizeof m_path, "stdout-XXXXXX");
        // Replaces the Xs in m_path with a unique suffix and creates the file in the current
        // folder, so m_path must be a writable array.
        int fd = mkstemp(m_path);
        dup2(fd, STDOUT_FILENO);
        // Descriptor 1 now keeps the file open, so the extra descriptor can go.
        close(fd);
    }
    // Puts standard output back if text() has not already done so, then removes the file.
    ~StdoutCapture()
    {
        restore();
        unlink(m_path);
    }
    // Ends the redirection before reading: whatever is printed after this call goes to the real
    // output. The file stays until the destructor, so a second call returns the same text.
    std::string text()
    {
        restore();
        std::string out;
        if (FILE* f = std::fopen(m_path, "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                out.append(buffer, n);
            std::fclose(f);
        }
        return out;
    }

private:
    // Runs once per object. Setting m_saved to -1 makes later calls, such as the destructor's
    // after text(), return at once.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Has to come before dup2, or buffered text meant for the file would be written to the
        // restored output.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    char m_path[32];
};

// Leaves just the message in the line, so lengths and contents can be compared exactly. The date,
// millisecond and structured flags stay off from the zero initialisation.
PrintOption noHeader()
{
    PrintOption o{};
    o.noTime = o.noColour = o.noModule = o.noLevel = o.noThreadId = o.noVersion = o.noFunction = o.noFile =
        o.noLine = true;
    return o;
}

// Every test starts from the defaults with lines captured, and leaves them so.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before the bare newline below, because a test may have left the level at a value
        // that drops even fatal lines.
        restoreDefaults();
        setPrintFunction(PrintProc(&capturePrint));
        // A line left open by an earlier test would make the first line here
        // a continuation.
        printFatal("\n");
        // Discards that newline together with anything the previous test left in the capture.
        printed().take();
    }
    // Ends an open line while the capture is still installed, so the newline does not reach
    // standard output. The empty procedure then gives output back to standard output.
    void TearDown() override
    {
        restoreDefaults();
        printFatal("\n");
        setPrintFunction(PrintProc());
    }
    // Does not touch the module switches or the attached procedures, which therefore carry over to
    // later tests unless the test undoes them.
    static void restoreDefaults()
    {
        setPrintLevel(LOG_WARN);
        setPrintOptions(PrintOption{});
        setLogModuleMode(LOG_MODULE_ALL);
    }
};

std::string tidText()
{
    return std::to_string(static_cast<int>(gettid()));
}

// Matches text against an expected line with placeholders: <TIME> hh:mm:ss,
// <MS> hh:mm:ss:mmm (milliseconds blank-padded), <DATE> yyyy-mm-dd, <TID> this
// thread's id, <NUM> any decimal number. Returns the length matched from the
// start of text, or npos.
std::size_t matchPrefix(const std::string& text, const std::string& expected)
{
    // Fixed-width fields: 'd' a digit, 'b' a blank or a digit, others literal.
    struct Field { const char* name; const char* shape; };
    static const Field fields[] = {
        {"<TIME>", "dd:dd:dd"},
        {"<MS>", "dd:dd:dd:bbd"},
        {"<DATE>", "dddd-dd-dd"},
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t t = 0;
    // The loop header advances nothing: each branch moves e past what it consumed in the pattern
    // and t past what it consumed in the text. For "<TIME>|" against "12:34:56|[Q", the field
    // moves e by 6 and t by 8, the bar adds one to each, and the result is 9.
    for (std::size_t e = 0; e < expected.size();) {
        bool field = false;
        for (const Field& f : fields) {
            const std::size_t nameLength = std::strlen(f.name);
            // compare clips at the end of the pattern, so a shorter remainder is simply unequal to
            // the name.
            if (expected.compare(e, nameLength, f.name) != 0)
                continue;
            // Once a placeholder name is recognised its whole shape must fit; there is no second
            // reading of it as literal text.
            for (const char* shape = f.shape; *shape; ++shape, ++t) {
                if (t >= text.size())
                    return std::string::npos;
                const char c = text[t];
                // The millisecond shape "bbd" accepts "  7", " 42" and "123", but not three
                // blanks, since the last place needs a digit.
                const bool ok = *shape == 'd' ? isDigit(c) : *shape == 'b' ? (c == ' ' || isDigit(c)) : c == *shape;
                if (!ok)
                    return std::string::npos;
            }
            e += nameLength;
            field = true;
            break;
        }
        if (field)
            continue;
        // Uses the id of the thread doing the matching, so it fits lines printed by that same
        // thread. Lines from other threads need <NUM>. At this point t is at most text.size(), so
        // compare cannot throw.
        if (expected.compare(e, 5, "<TID>") == 0) {
            const std::string tid = std::to_string(static_cast<int>(gettid()));
            if (text.compare(t, tid.size(), tid) != 0)
                return std::string::npos;
            t += tid.size();
            e += 5;
            continue;
        }
        // Takes as many digits as there are and needs at least one. A literal digit straight after
        // <NUM> in a pattern could therefore never match.
        if (expected.compare(e, 5, "<NUM>") == 0) {
            const std::size_t first = t;
            while (t < text.size() && isDigit(text[t]))
                ++t;
            if (t == first)
                return std::string::npos;
            e += 5;
            continue;
        }
        if (t >= text.size() || text[t] != expected[e])
            return std::string::npos;
        ++t;
        ++e;
    }
    return t;
}

// Requires the whole text to be used up. A mismatch returns npos, which is never equal to a
// string's size, so it gives false.
bool matchesLine(const std::string& text, const std::string& expected)
{
    return matchPrefix(text, expected) == text.size();
}

const char* const kFile = "/home/dev/remuxel/lindqual/Src/StreamAnalzyer/CPSStream.cpp";
const char* const kFunction = "Tavemo::Lindqual::CPSStream::ParseData";

// Runs the same filter through the three ways to print. A line is written when its level number is
// not above the current one, and level 0 is dropped even when the current level is 0. For
// printLevelLog the levels 0 and 7 are dropped even at a current level of 100.
TEST_F(LogTest, LevelFilter)
{
    enum Call { Log, Shortcut, LevelLog };
    struct Case {
        const char* name;
        int current;
        Call call;
        int level;
        bool written;
    };
    const Case cases[] = {
        {"default writes fatal", LOG_WARN, Log, LOG_FATAL, true},
        {"default writes error", LOG_WARN, Log, LOG_ERROR, true},
        {"default writes warn", LOG_WARN, Log, LOG_WARN, true},
        {"default drops info", LOG_WARN, Log, LOG_INFO, false},
        {"default drops trace", LOG_WARN, Log, LOG_TRACE, false},
        {"default drops debug", LOG_WARN, Log, LOG_DEBUG, false},
        {"debug writes debug", LOG_DEBUG, Log, LOG_DEBUG, true},
        {"error drops warn", LOG_ERROR, Log, LOG_WARN, false},
        {"none drops fatal", LOG_NONE, Log, LOG_FATAL, false},
        {"none drops a level-0 line", LOG_NONE, Log, LOG_NONE, false},
        {"shortcut warn at default", LOG_WARN, Shortcut, LOG_WARN, true},
        {"shortcut info at default", LOG_WARN, Shortcut, LOG_INFO, false},
        {"shortcut info at info", LOG_INFO, Shortcut, LOG_INFO, true},
        {"shortcut trace at info", LOG_INFO, Shortcut, LOG_TRACE, false},
        {"shortcut debug at debug", LOG_DEBUG, Shortcut, LOG_DEBUG, true},
        {"shortcut fatal at none", LOG_NONE, Shortcut, LOG_FATAL, false},
        {"level log error", LOG_WARN, LevelLog, LOG_ERROR, true},
        {"level log info", LOG_WARN, LevelLog, LOG_INFO, false},
        {"level log 0 whatever the level", 100, LevelLog, 0, false},
        {"level log 7 whatever the level", 100, LevelLog, 7, false},
    };
    typedef int (*ShortcutCall)(const char*, ...);
    // Indexed by level, from 1 for fatal to 6 for debug. Entry 0 is null because no shortcut
    // exists for level 0, so a Shortcut row must use a level from 1 to 6.
    const ShortcutCall shortcuts[] = {nullptr, printFatal, printError, printWarn, printInfo, printTrace, printDebug};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPrintLevel(c.current);
        EXPECT_EQ(getPrintLevel(), c.current);
        int n = 0;
        switch (c.call) {
        case Log:
            n = printLog(c.level, "QUORREL", kFile, kFunction, 10, "Unknown", "line %d\n", c.level);
            break;
        case Shortcut:
            n = shortcuts[c.level]("line %d\n", c.level);
            break;
        case LevelLog:
            n = printLevelLog(c.level, "SORVANE", "line %d\n", c.level);
            break;
        }
        // Taken for dropped lines too, so an unexpected line fails its own row and does not leak
        // into the next.
        std::vector<std::string> lines = printed().take();
        if (c.written) {
            ASSERT_EQ(lines.size(), 1u);
            // The returned count covers the whole line, header included, not just the message.
            EXPECT_EQ(n, static_cast<int>(lines[0].size()));
            EXPECT_NE(lines[0].find("line " + std::to_string(c.level) + "\n"), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(LogTest, ModuleFilter)
{
    // These entries stay in the switch table after the test, which is why the tags are ones that
    // other tests do not use. FLIP is switched twice to show that the last setting wins.
    setLogModuleSwitch("SWOFF", false);
    setLogModuleSwitch("SWON", true);
    setLogModuleSwitch("FLIP", false);
    setLogModuleSwitch("FLIP", true);

    enum Call { Log, Warn, LevelLog };
    struct Case {
        const char* name;
        int mode;
        Call call;
        const char* module;
        bool written;
    };
    // The by-switch mode blocks a tag just when it was switched off, so unknown and null tags
    // pass. Both that table and the off mode apply to printLog; the shortcuts and printLevelLog
    // write regardless.
    const Case cases[] = {
        {"all: a module switched off is written", LOG_MODULE_ALL, Log, "SWOFF", true},
        {"switch: off", LOG_MODULE_BY_SWITCH, Log, "SWOFF", false},
        {"switch: on", LOG_MODULE_BY_SWITCH, Log, "SWON", true},
        {"switch: switched off then on", LOG_MODULE_BY_SWITCH, Log, "FLIP", true},
        {"switch: never switched", LOG_MODULE_BY_SWITCH, Log, "QUORREL", true},
        {"switch: tags differ by case", LOG_MODULE_BY_SWITCH, Log, "swoff", true},
        {"switch: no module", LOG_MODULE_BY_SWITCH, Log, nullptr, true},
        {"off: printLog silent", LOG_MODULE_OFF, Log, "SWON", false},
        {"off: shortcuts still write", LOG_MODULE_OFF, Warn, nullptr, true},
        {"off: printLevelLog still writes", LOG_MODULE_OFF, LevelLog, "SWON", true},
        {"switch: printLevelLog ignores the table", LOG_MODULE_BY_SWITCH, LevelLog, "SWOFF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLogModuleMode(c.mode);
        EXPECT_EQ(getLogModuleMode(), c.mode);
        int n = 0;
        switch (c.call) {
        case Log:
            n = printLog(LOG_ERROR, c.module, kFile, kFunction, 7, "Unknown", "text\n");
            break;
        case Warn:
            n = printWarn("text\n");
            break;
        case LevelLog:
            n = printLevelLog(LOG_ERROR, c.module, "text\n");
            break;
        }
        EXPECT_EQ(n > 0, c.written);
        EXPECT_EQ(printed().take().size(), c.written ? 1u : 0u);
    }
}

TEST_F(LogTest, HeaderFields)
{
    // Lambdas without captures convert to this plain function type, which lets each row carry its
    // own change to the zeroed options.
    typedef void (*Change)(PrintOption&);
    struct Case {
        const char* name;
        Change change;
        const char* expected;
    };
    // Each row drops or adds one part and expects the rest to stay in place. In the structured
    // form the leading "|T:" remains even without a time, so the next field follows it directly as
    // "|T:M:", and the level is padded as "warn ". The noColour and noLogFile rows expect the
    // default text, since neither flag alters the line given to the print function.
    const Case cases[] = {
        {"defaults", [](PrintOption&) {},
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noTime", [](PrintOption& o) { o.noTime = true; },
         "[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noColour", [](PrintOption& o) { o.noColour = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noModule", [](PrintOption& o) { o.noModule = true; },
         "<TIME>|[ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noLevel", [](PrintOption& o) { o.noLevel = true; },
         "<TIME>|[QUORREL] [ver:Unknown] CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noThreadId", [](PrintOption& o) { o.noThreadId = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 msg 5\n"},
        {"noVersion", [](PrintOption& o) { o.noVersion = true; },
         "<TIME>|[QUORREL] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noFunction", [](PrintOption& o) { o.noFunction = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp 123 tid:<TID> msg 5\n"},
        {"noFile", [](PrintOption& o) { o.noFile = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noLine", [](PrintOption& o) { o.noLine = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData tid:<TID> msg 5\n"},
        {"withDate", [](PrintOption& o) { o.withDate = true; },
         "<DATE> <TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"withMillisecond", [](PrintOption& o) { o.withMillisecond = true; },
         "<MS>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"noLogFile", [](PrintOption& o) { o.noLogFile = true; },
         "<TIME>|[QUORREL] [ver:Unknown] warn CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 123 tid:<TID> msg 5\n"},
        {"structured", [](PrintOption& o) { o.structured = true; },
         "|T:<TIME>|M:QUORREL|V:Unknown|L:warn |F:CPSStream.cpp|f:Tavemo::Lindqual::CPSStream::ParseData|l:123|t:<TID>|m:msg 5\n"},
        {"structured with date and milliseconds",
         [](PrintOption& o) { o.structured = o.withDate = o.withMillisecond = true; },
         "|T:<DATE> <MS>|M:QUORREL|V:Unknown|L:warn |F:CPSStream.cpp|f:Tavemo::Lindqual::CPSStream::ParseData|l:123|t:<TID>|m:msg 5\n"},
        {"structured without time, version, file and thread",
         [](PrintOption& o) { o.structured = o.noTime = o.noVersion = o.noFile = o.noThreadId = true; },
         "|T:M:QUORREL|L:warn |f:Tavemo::Lindqual::CPSStream::ParseData|l:123|m:msg 5\n"},
        {"no header at all", [](PrintOption& o) { o = noHeader(); }, "msg 5\n"},
        {"structured, nothing else", [](PrintOption& o) { o = noHeader(); o.structured = true; }, "|T:m:msg 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOption options{};
        c.change(options);
        setPrintOptions(options);
        PrintOption read{};
        EXPECT_EQ(getPrintOptions(read), 0);
        // Comparing bytes covers each flag without naming it, so one lost between setting and
        // reading shows up. Both objects start zeroed.
        EXPECT_EQ(std::memcmp(&read, &options, sizeof read), 0);

        int n = printLog(LOG_WARN, "QUORREL", kFile, kFunction, 123, "Unknown", "msg %d\n", 5);
        std::vector<std::string> lines = printed().take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(matchesLine(lines[0], c.expected)) << lines[0];
        EXPECT_EQ(n, static_cast<int>(lines[0].size()));
    }
}

TEST_F(LogTest, HeaderOfEachCallForm)
{
    // The rows go as far as debug level, which the default level would drop.
    setPrintLevel(LOG_DEBUG);
    typedef int (*Emit)();
    struct Case {
        const char* name;
        Emit emit;
        const char* expected;
    };
    const Case cases[] = {
        {"fatal", [] { return printLog(LOG_FATAL, "VELTRANE", kFile, kFunction, 9, "Unknown", "m\n"); },
         "<TIME>|[VELTRANE] [ver:Unknown] fatal CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 9 tid:<TID> m\n"},
        {"info", [] { return printLog(LOG_INFO, "VELTRANE", kFile, kFunction, 9, "Unknown", "m\n"); },
         "<TIME>|[VELTRANE] [ver:Unknown] info CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 9 tid:<TID> m\n"},
        {"debug", [] { return printLog(LOG_DEBUG, "VELTRANE", kFile, kFunction, 9, "Unknown", "m\n"); },
         "<TIME>|[VELTRANE] [ver:Unknown] debug CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 9 tid:<TID> m\n"},
        {"null version", [] { return printLog(LOG_ERROR, "SORVANE", kFile, kFunction, 9, nullptr, "m\n"); },
         "<TIME>|[SORVANE] [ver:] error CPSStream.cpp Tavemo::Lindqual::CPSStream::ParseData 9 tid:<TID> m\n"},
        {"line 0: no file, no line", [] { return printLog(LOG_ERROR, "SORVANE", kFile, kFunction, 0, "U", "m\n"); },
         "<TIME>|[SORVANE] [ver:U] error Tavemo::Lindqual::CPSStream::ParseData tid:<TID> m\n"},
        {"backslash path", [] { return printLog(LOG_ERROR, "SORVANE", "C:\\src\\pack.cpp", "f", 3, "U", "m\n"); },
         "<TIME>|[SORVANE] [ver:U] error pack.cpp f 3 tid:<TID> m\n"},
        {"file without folder", [] { return printLog(LOG_ERROR, "SORVANE", "pack.cpp", "f", 3, "U", "m\n"); },
         "<TIME>|[SORVANE] [ver:U] error pack.cpp f 3 tid:<TID> m\n"},
        {"shortcut", [] { return printWarn("m%s\n", "!"); },
         "<TIME>|[Unknown] [ver:] warn  tid:<TID> m!\n"},
        {"level log", [] { return printLevelLog(LOG_TRACE, "QUORREL", "m\n"); },
         "<TIME>|[QUORREL] [ver:] trace  tid:<TID> m\n"},
        {"convenience macro", [] { return BASKEL_LOG_ERROR("QUORREL", "m %d\n", 1); },
         "<TIME>|[QUORREL] [ver:Unknown] error Log_test.cpp "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = c.emit();
        std::vector<std::string> lines = printed().take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(n, static_cast<int>(lines[0].size()));
        const std::string expected = c.expected;
        // A pattern ending in a newline describes the complete line. One without it, as in the
        // macro row, is a prefix, and the rest is checked piecewise.
        if (expected.back() == '\n') {
            EXPECT_TRUE(matchesLine(lines[0], expected)) << lines[0];
        } else {
            // The macro passes the compiler's spelling of the function and the
            // line of the call: check the fields around them.
            const std::string& line = lines[0];
            const std::string tail = " tid:" + tidText() + " m 1\n";
            EXPECT_NE(matchPrefix(line, expected), std::string::npos) << line;
            // GoogleTest builds the test's class name from this word, so it appears in the
            // function name the macro records.
            EXPECT_NE(line.find("HeaderOfEachCallForm"), std::string::npos) << line;
            // Guards the subtraction below, which would wrap round for a line shorter than the
            // tail.
            ASSERT_GT(line.size(), tail.size());
            EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        }
    }
}

// A line holds at most 8191 characters; a longer message is cut, the cut line
// counts as ended, and no terminator reaches any output.
TEST_F(LogTest, LongMessageIsCut)
{
    struct Case {
        const char* name;
        std::size_t messageLength;
        bool newline;
        int returned;
        bool endedAfter;
    };
    // With 8190 characters plus a newline the line is exactly 8191 long and ends normally. 8191
    // characters without a newline also fit and leave the line open. At 8192 one character is
    // lost, and the cut itself ends the line although no newline was written.
    const Case cases[] = {
        {"short line left open", 10, false, 10, false},
        {"exactly 8191 without newline stays open", 8191, false, 8191, false},
        {"exactly 8191 ending in newline", 8190, true, 8191, true},
        {"one more is cut", 8192, false, 8191, true},
        {"far longer is cut", 20000, true, 8191, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each row because the end of the loop body switches the module tag back on.
        // With no header the full 8191 characters are left for the message.
        setPrintOptions(noHeader());
        std::string message(c.messageLength, 'x');
        if (c.newline)
            message += '\n';
        // The same target is used as procedure and as print function, so both deliveries land in
        // one capture and must be identical.
        PrintProc proc(&capturePrint);
        ASSERT_TRUE(attachPrintProc(proc));
        int n = printError("%s", message.c_str());
        // Detached before the follow-up line, which is then expected once instead of twice.
        ASSERT_TRUE(detachPrintProc(proc));
        EXPECT_EQ(n, c.returned);
        std::vector<std::string> lines = printed().take();
        ASSERT_EQ(lines.size(), 2u);   // print function and procedure
        for (const std::string& line : lines) {
            EXPECT_EQ(line.size(), static_cast<std::size_t>(c.returned));
            EXPECT_EQ(line, message.substr(0, c.returned));
        }

        // The next line gets a header only when this one ended.
        PrintOption withModule = noHeader();
        // The module tag serves as the visible sign of a header: "[Unknown] next\n" means that the
        // previous line had ended, "next\n" that it was still open. The newline also closes the
        // line for the next row.
        withModule.noModule = false;
        setPrintOptions(withModule);
        printError("next\n");
        lines = printed().take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.endedAfter ? "[Unknown] next\n" : "next\n");
    }
}

TEST_F(LogTest, CutLineOnStandardOutputHasNoTerminator)
{
    // With an empty print function the line goes to standard output, where a stray terminator
    // would show up as an extra byte.
    setPrintFunction(PrintProc());
    setPrintOptions(noHeader());
    std::string written;
    int n = 0;
    {
        StdoutCapture capture;
        // The temporary string lives until the end of the full expression, so its pointer is valid
        // throughout the call.
        n = printLog(LOG_ERROR, "QUORREL", kFile, kFunction, 1, "Unknown", "%s", std::string(9000, 'y').c_str());
        written = capture.text();
    }
    EXPECT_EQ(n, 8191);
    EXPECT_EQ(written, std::string(8191, 'y'));
    EXPECT_EQ(written.find('\0'), std::string::npos);
}

TEST_F(LogTest, LongHeaderLeavesNoRoomForTheMessage)
{
    // The tag alone is longer than a line can be, so the header uses up all 8191 characters and is
    // cut as well.
    const std::string module(9000, 'M');
    int n = printLog(LOG_ERROR, module.c_str(), kFile, kFunction, 1, "Unknown", "message\n");
    std::vector<std::string> lines = printed().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(n, 8191);
    EXPECT_EQ(lines[0].size(), 8191u);
    EXPECT_EQ(lines[0].find("message"), std::string::npos);
    printError("after\n");
    lines = printed().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0], "after\n");   // a header: the cut line counted as ended
}

TEST_F(LogTest, ContinuationLines)
{
    // The third piece is an info line, which the default level would filter out.
    setPrintLevel(LOG_INFO);
    // No newline, so the line stays open. The open state is shared by the call forms: the next two
    // pieces come from other functions with other modules and levels, yet get no header until
    // "end\n" closes the line.
    printWarn("first part, ");
    printLog(LOG_ERROR, "QUORREL", kFile, kFunction, 3, "Unknown", "second part, ");
    printLevelLog(LOG_INFO, "SORVANE", "end\n");
    printWarn("new line\n");
    std::vector<std::string> lines = printed().take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(matchesLine(lines[0], "<TIME>|[Unknown] [ver:] warn  tid:<TID> first part, "))
        << lines[0];
    EXPECT_EQ(lines[1], "second part, ");
    EXPECT_EQ(lines[2], "end\n");
    EXPECT_TRUE(matchesLine(lines[3], "<TIME>|[Unknown] [ver:] warn  tid:<TID> new line\n"))
        << lines[3];

    // A filtered call leaves the open line open.
    setPrintLevel(LOG_WARN);
    printWarn("open ");
    // Dropped by the level filter, so its newline must not count as the end of the open line; the
    // next piece still arrives without a header.
    EXPECT_EQ(printInfo("x\n"), 0);
    printWarn("closed\n");
    lines = printed().take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "closed\n");
}

// Procedure targets for the attach/detach table.
struct Sink {
    std::vector<std::string> seen;
    void print(const char* line) { seen.push_back(line); }
    // The prefix tells which of the two member functions was called on the same object.
    void printOther(const char* line) { seen.push_back(std::string("other:") + line); }
};

// A plain function has no object to record into, so its lines are kept in this static list. They
// outlast a test, which is why the test clears the list before counting.
std::vector<std::string>& plainSeen()
{
    static std::vector<std::string> seen;
    return seen;
}
void plainProc(const char* line)
{
    plainSeen().push_back(line);
}
// Does nothing; it exists to give the table a second plain function with a different address.
void otherPlainProc(const char*) {}

TEST_F(LogTest, PrintProcAttachDetach)
{
    Sink a, b;
    const PrintProc plain(&plainProc);
    const PrintProc otherPlain(&otherPlainProc);
    // Two procedures are equal when both the function and the object match. memberA2 is built
    // separately yet equals memberA, while memberB and otherMemberA each differ from it in one
    // part.
    const PrintProc memberA(&Sink::print, &a);
    const PrintProc memberA2(&Sink::print, &a);
    const PrintProc memberB(&Sink::print, &b);
    const PrintProc otherMemberA(&Sink::printOther, &a);

    enum Op { Attach, Detach };
    struct Step {
        const char* name;
        Op op;
        const PrintProc* proc;
        bool result;
    };
    // The steps build on each other, so their order must be kept. Attaching returns false when an
    // equal procedure is already in the list, and detaching returns false when none is. An empty
    // procedure follows the same rules.
    const Step steps[] = {
        {"attach plain", Attach, &plain, true},
        {"attach plain again", Attach, &plain, false},
        {"attach other plain", Attach, &otherPlain, true},
        {"attach member of a", Attach, &memberA, true},
        {"equal member binding", Attach, &memberA2, false},
        {"same function, other object", Attach, &memberB, true},
        {"other function, same object", Attach, &otherMemberA, true},
        {"attach empty", Attach, nullptr, true},
        {"attach empty again", Attach, nullptr, false},
        {"detach empty", Detach, nullptr, true},
        {"detach empty again", Detach, nullptr, false},
        {"detach other plain", Detach, &otherPlain, true},
        {"detach other plain again", Detach, &otherPlain, false},
        {"detach b", Detach, &memberB, true},
    };
    const PrintProc empty;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A null pointer in a step stands for the empty procedure.
        const PrintProc& proc = s.proc ? *s.proc : empty;
        EXPECT_EQ(s.op == Attach ? attachPrintProc(proc) : detachPrintProc(proc), s.result);
    }

    // Attached: plain, memberA, otherMemberA, in that order.
    plainSeen().clear();
    printError("one\n");
    ASSERT_EQ(plainSeen().size(), 1u);
    // Two bindings to the same object are separate entries, so one line reaches it twice. The
    // checks below also fix the order: the plain text first, the "other:" one second, as attached.
    EXPECT_EQ(a.seen.size(), 2u);
    EXPECT_TRUE(b.seen.empty());
    EXPECT_EQ(a.seen[0], plainSeen()[0]);
    EXPECT_EQ(a.seen[1], "other:" + plainSeen()[0]);
    EXPECT_EQ(printed().take(), plainSeen());

    // Everything still attached has to be removed here, because the sinks are local and a later
    // line would otherwise call into destroyed objects.
    EXPECT_TRUE(detachPrintProc(plain));
    EXPECT_TRUE(detachPrintProc(memberA2));   // equal to memberA
    EXPECT_TRUE(detachPrintProc(otherMemberA));
    EXPECT_FALSE(detachPrintProc(memberA));
    printError("two\n");
    EXPECT_EQ(plainSeen().size(), 1u);
    EXPECT_EQ(a.seen.size(), 2u);
}

// A procedure that changes the list while a line is being handed out: the
// change applies from the next line.
struct Rewirer {
    Sink* replacement = nullptr;
    int calls = 0;
    void print(const char*)
    {
        ++calls;
        // Both calls are made while the logger is handing out a line, so they must work from
        // inside a procedure. The second attach returns false, which shows that the list itself
        // changes at once even though the line in hand still follows the earlier one.
        EXPECT_TRUE(detachPrintProc(PrintProc(&Rewirer::print, this)));
        EXPECT_TRUE(attachPrintProc(PrintProc(&Sink::print, replacement)));
        EXPECT_FALSE(attachPrintProc(PrintProc(&Sink::print, replacement)));
    }
};

TEST_F(LogTest, PrintProcChangesListFromInsideAProcedure)
{
    Sink after, replacement;
    Rewirer rewirer;
    rewirer.replacement = &replacement;
    ASSERT_TRUE(attachPrintProc(PrintProc(&Rewirer::print, &rewirer)));
    // Attached behind the rewirer, so its turn comes after the list has changed. That makes it the
    // test for whether the line in hand still reaches the remaining procedures.
    ASSERT_TRUE(attachPrintProc(PrintProc(&Sink::print, &after)));

    printError("first\n");
    EXPECT_EQ(rewirer.calls, 1);
    EXPECT_EQ(after.seen.size(), 1u);       // still called for the line in hand
    EXPECT_TRUE(replacement.seen.empty());  // attached for the next line

    printError("second\n");
    EXPECT_EQ(rewirer.calls, 1);
    EXPECT_EQ(after.seen.size(), 2u);
    ASSERT_EQ(replacement.seen.size(), 1u);
    EXPECT_NE(replacement.seen[0].find("second\n"), std::string::npos);

    // The rewirer has removed itself, so these two are what is left to detach before the local
    // sinks go out of scope.
    EXPECT_TRUE(detachPrintProc(PrintProc(&Sink::print, &after)));
    EXPECT_TRUE(detachPrintProc(PrintProc(&Sink::print, &replacement)));
}

TEST_F(LogTest, PrintFunctionReplacesStandardOutput)
{
    EXPECT_TRUE(getPrintFunction() == PrintProc(&capturePrint));
    std::string written;
    {
        StdoutCapture capture;
        printError("to the function\n");
        // Switching in the middle of the capture shows both routes in one test: the first line
        // must be missing from standard output, and the second must be missing from the captured
        // lines.
        EXPECT_EQ(setPrintFunction(PrintProc()), 0);
        EXPECT_TRUE(getPrintFunction().empty());
        printError("to standard output\n");
        written = capture.text();
    }
    std::vector<std::string> lines = printed().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("to the function\n"), std::string::npos);
    EXPECT_EQ(written.find("to the function"), std::string::npos);
    EXPECT_TRUE(matchesLine(written, "<TIME>|[Unknown] [ver:] error  tid:<TID> to standard output\n"))
        << written;
}

TEST_F(LogTest, PrintLogDirect)
{
    // Switched off on purpose: the by-switch row still expects a line, which proves that
    // printLogDirect ignores the table. The off mode and the level filter do apply to it.
    setLogModuleSwitch("DIRECTOFF", false);
    Sink sink;
    // Attached so that the loop can show that nothing arrives here or at the print function; the
    // direct call writes to standard output alone.
    ASSERT_TRUE(attachPrintProc(PrintProc(&Sink::print, &sink)));
    struct Case {
        const char* name;
        int mode;
        int level;
        const char* file;
        const char* expected;   // null: nothing written
    };
    // For "/src/base/" nothing follows the last separator, so the whole path is shown instead of
    // an empty name.
    const Case cases[] = {
        {"written to standard output only", LOG_MODULE_ALL, LOG_ERROR, "/src/base/CThread.cpp",
         "<TIME>|[DIRECTOFF] [ver:v] error CThread.cpp fn 5 tid:<TID> direct\n"},
        {"switch table not consulted", LOG_MODULE_BY_SWITCH, LOG_ERROR, "CThread.cpp",
         "<TIME>|[DIRECTOFF] [ver:v] error CThread.cpp fn 5 tid:<TID> direct\n"},
        {"path ending in a separator kept whole", LOG_MODULE_ALL, LOG_ERROR, "/src/base/",
         "<TIME>|[DIRECTOFF] [ver:v] error /src/base/ fn 5 tid:<TID> direct\n"},
        {"module mode off", LOG_MODULE_OFF, LOG_ERROR, "CThread.cpp", nullptr},
        {"level filtered", LOG_MODULE_ALL, LOG_INFO, "CThread.cpp", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLogModuleMode(c.mode);
        std::string written;
        int n;
        {
            StdoutCapture capture;
            n = printLogDirect(c.level, "DIRECTOFF", c.file, "fn", 5, "v", "direct\n");
            written = capture.text();
        }
        if (c.expected) {
            EXPECT_TRUE(matchesLine(written, c.expected)) << written;
            EXPECT_EQ(n, static_cast<int>(written.size()));
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(written.empty());
        }
        EXPECT_TRUE(printed().take().empty());
        EXPECT_TRUE(sink.seen.empty());
    }
    EXPECT_TRUE(detachPrintProc(PrintProc(&Sink::print, &sink)));
}

// The text of %p differs between C libraries, so the expected addresses are produced at run time
// instead of being written out.
std::string pointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST_F(LogTest, HexDumpLayout)
{
    // The dump is written at trace level, which the default level would drop.
    setPrintLevel(LOG_TRACE);
    setPrintOptions(noHeader());

    // Twenty bytes make one full row of 16 and one of 4. The values sit at the edges of what is
    // shown as text: a blank and 'z' appear as themselves, while 0x00, 0x1f, '{' and 0xff become
    // dots.
    const unsigned char twenty[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                      0x00, 0x1f, ' ', 'z', '{', 0xff, 'Q', 'R', 'S', 'T'};
    printHexDump(twenty, sizeof twenty);
    // The second row lacks 12 bytes at three characters each, hence the 36 blanks that keep its
    // text column lined up with the first row.
    const std::string expected = pointerText(twenty) +
                                 ": 41 42 43 44 45 46 47 48 49 4a 00 1f 20 7a 7b ff   ABCDEFGHIJ.. z..\n" +
                                 pointerText(twenty + 16) + ": 51 52 53 54 " + std::string(36, ' ') + "  QRST\n";
    EXPECT_EQ(joined(printed().take()), expected);

    // An empty line follows every 512 bytes.
    std::vector<unsigned char> block(1040, 'a');
    printHexDump(block.data(), static_cast<int>(block.size()));
    std::string dump = joined(printed().take());
    std::vector<std::string> rows;
    // Splits at newlines and drops them, so an empty line becomes an empty string. Text after the
    // last newline would be left out.
    for (std::size_t start = 0, end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(dump.substr(start, end - start));
    ASSERT_EQ(rows.size(), 65u + 2u);
    EXPECT_EQ(rows[32], "");
    EXPECT_EQ(rows[65], "");
    EXPECT_EQ(rows[33].substr(0, pointerText(block.data() + 512).size() + 2), pointerText(block.data() + 512) + ": ");
    std::string fullRow = pointerText(block.data() + 1024) + ": ";
    for (int i = 0; i < 16; ++i)
        fullRow += "61 ";
    EXPECT_EQ(rows[66], fullRow + "  aaaaaaaaaaaaaaaa");

    // With the default header only the first piece of each dump line is headed.
    setPrintOptions(PrintOption{});
    printHexDump(twenty, 4);
    // The row arrives in several pieces, and the later ones continue an open line. Joining them
    // shows a single header in front of the complete row.
    std::vector<std::string> pieces = printed().take();
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(matchesLine(joined(pieces), ("<TIME>|[Unknown] [ver:] trace  tid:<TID> " +
                                                             pointerText(twenty) + ": 41 42 43 44 " +
                                                             std::string(36, ' ') + "  ABCD\n")));

    // Nothing below trace level, nothing for no bytes.
    setPrintLevel(LOG_INFO);
    printHexDump(twenty, sizeof twenty);
    setPrintLevel(LOG_TRACE);
    // The level is back at trace, so the silence here comes from the zero length and the null
    // pointer, not from the filter.
    printHexDump(twenty, 0);
    printHexDump(nullptr, 16);
    EXPECT_TRUE(printed().take().empty());
}

TEST(LogModuleTag, Format)
{
    struct Case {
        const char* name;
        const char* module;
        unsigned room;
        const char* expected;
    };
    // The brackets and the trailing blank take 3 characters, and the name gets what is left. A
    // room of 6 leaves 3, giving "[QUO] "; 10 just fits the 7 letters of QUORREL; below 3 nothing
    // is written and the result is 0. A null name counts as empty.
    const Case cases[] = {
        {"fits", "QUORREL", 32, "[QUORREL] "},
        {"empty name", "", 32, "[] "},
        {"null name", nullptr, 8, "[] "},
        {"name cut to the room", "QUORREL", 6, "[QUO] "},
        {"exactly the room", "QUORREL", 10, "[QUORREL] "},
        {"room for the brackets only", "QUORREL", 3, "[] "},
        {"no room", "QUORREL", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the biggest room in the table, so buffer[n] below is always inside the
        // array.
        char buffer[40];
        // The fill character makes a write at the position after the tag visible, including a
        // terminating zero.
        std::memset(buffer, '#', sizeof buffer);
        unsigned n = formatModuleTag(c.module, buffer, c.room);
        EXPECT_EQ(std::string(buffer, n), c.expected);
        EXPECT_EQ(buffer[n], '#');   // no terminator, nothing beyond
    }
}

// Counts lines from any thread.
struct CountingSink {
    // Atomic because a sink can be called from more than one writer thread.
    std::atomic<int> lines{0};
    void print(const char*) { lines.fetch_add(1); }
};

// Lines of many threads while procedures come and go: every line arrives
// whole, once, at the print function.
TEST_F(LogTest, ConcurrentLinesAndProcedures)
{
    // Has to stay at 10 or less, since the check below reads the thread number as a single digit.
    const int kThreads = 6;
    const int kLines = 300;
    // Outlive every call: a line in hand may still reach a procedure that has
    // just been detached.
    CountingSink sinks[4];
    std::atomic<bool> stop{false};
    // Each pass attaches all four sinks and then detaches them, and the stop flag is read just
    // between passes. When the thread ends, no sink is left attached, so the local array can be
    // destroyed.
    std::thread rewire([&] {
        while (!stop.load()) {
            for (CountingSink& s : sinks)
                attachPrintProc(PrintProc(&CountingSink::print, &s));
            for (CountingSink& s : sinks)
                detachPrintProc(PrintProc(&CountingSink::print, &s));
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable moves on while the
        // thread runs.
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                printError("thread %d line %d\n", t, i);
        });
    }
    // The writers are joined before the stop flag is set, so the list keeps changing for as long
    // as lines are being printed.
    for (std::thread& w : writers)
        w.join();
    stop.store(true);
    rewire.join();

    std::vector<std::string> lines = printed().take();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> perThread(kThreads, 0);
    // <NUM> instead of <TID>, since the ids belong to the writer threads and not to the one doing
    // the matching.
    const std::string shape = "<TIME>|[Unknown] [ver:] error  tid:<NUM> thread ";
    for (const std::string& line : lines) {
        const std::size_t head = matchPrefix(line, shape);
        ASSERT_NE(head, std::string::npos) << line;
        const int thread = line[head] - '0';
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_TRUE(matchesLine(line.substr(head + 1), " line <NUM>\n")) << line;
        ++perThread[thread];
    }
    // Complements the total of 1800: a line lost by one thread cannot be hidden by a duplicate
    // from another.
    for (int count : perThread)
        EXPECT_EQ(count, kLines);
}

}  // namespace
