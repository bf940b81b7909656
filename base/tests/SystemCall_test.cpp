// systemCall hands the words of a command line to the program as they stand:
// no shell ever reads them.
#include "Baskel3/Log.h"
#include "Baskel3/SystemCall.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tavemo::Baskel;
using remuxel_test::TempDir;

namespace {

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

TEST(SystemCall, ArgumentsReachTheProgramVerbatim)
{
    if (!remuxel_test::haveProgram("printf"))
        GTEST_SKIP() << "no printf program";
    struct Case {
        const char* name;
        std::string command;
        std::string output;   // what the program printed, one "[word]" per argument
    };
    const std::vector<Case> cases = {
        {"shell metacharacters", "printf [%s]\\n a;b c|d $HOME `id` $(id) * ?x >out <in &&true 'q' ~",
         "[a;b]\n[c|d]\n[$HOME]\n[`id`]\n[$(id)]\n[*]\n[?x]\n[>out]\n[<in]\n[&&true]\n['q']\n[~]\n"},
        {"double quotes group words", "printf [%s]\\n \"two words\" \"\" x\"y z\"w",
         "[two words]\n[]\n[xy zw]\n"},
        {"backslashes escape only double quotes", "printf [%s]\\n a\\\\b \\\"q\\\" \"x\\\\\\\"y\"",
         "[a\\\\b]\n[\"q\"]\n[x\\\"y]\n"},
        {"blanks and tabs between words", "  printf\t[%s]\\n   one\t\ttwo  ", "[one]\n[two]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        const int result = systemCall(c.command.c_str());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, c.output);
    }
}

TEST(SystemCall, NoShellRunsAnything)
{
    // Through a shell each of these would make other files (or none).
    const std::vector<std::string> names = {"a;b", "c|d", "e&f", "g$(id)h", "i`id`j", "k>l", "m<n", "o*", "p q"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempDir dir("syscall");
        const std::string quoted = name.find(' ') != std::string::npos ? "\"" + dir.file(name) + "\""
                                                                        : dir.file(name);
        EXPECT_EQ(systemCall(("touch " + quoted).c_str()), 0);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{name});
    }
}

TEST(SystemCall, RefusedCommands)
{
    TempDir dir("syscallrefused");
    const std::string made = dir.file("made");
    std::string tooLong = "touch " + made;
    tooLong.resize(300, ' ');
    std::string longest = "touch " + made;
    longest.resize(259, ' ');
    struct Case {
        const char* name;
        const char* command;
        int result;
        bool makesFile;
    };
    const std::vector<Case> cases = {
        {"null", nullptr, 1, false},
        {"300 characters", tooLong.c_str(), -1, false},
        {"259 characters", longest.c_str(), 0, true},
        {"empty", "", -1, false},
        {"only blanks", "   \t ", -1, false},
        {"no such program", "remuxel-no-such-program --help", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(made.c_str());
        EXPECT_EQ(systemCall(c.command), c.result);
        struct stat st;
        EXPECT_EQ(::stat(made.c_str(), &st) == 0, c.makesFile);
    }
}

std::vector<std::string> g_lines;

void captureLine(const char* line)
{
    g_lines.push_back(line);
}

// The program gets the URL whole; the log line never shows its password.
TEST(SystemCall, PasswordsInUrlsAreNotLogged)
{
    if (!remuxel_test::haveProgram("printf"))
        GTEST_SKIP() << "no printf program";
    struct Case {
        const char* name;
        std::string command;
        std::string output;
        std::string logged;   // the command as the debug line shows it
        const char* secret;
    };
    const std::vector<Case> cases = {
        {"user and password", "printf [%s] rtsp://admin:pw123@10.0.0.1:554/live", "[rtsp://admin:pw123@10.0.0.1:554/live]",
         "printf [%s] rtsp://admin:***@10.0.0.1:554/live", "pw123"},
        {"two URLs, one quoted", "printf [%s] \"http://u:p%40ss@h/x\" ftp://a:zz9@b",
         "[http://u:p%40ss@h/x][ftp://a:zz9@b]", "printf [%s] \"http://u:***@h/x\" ftp://a:***@b", "zz9"},
        {"no password", "printf [%s] http://user@host/a:b@c", "[http://user@host/a:b@c]",
         "printf [%s] http://user@host/a:b@c", nullptr},
        {"too long: refused and masked", "printf " + std::string(240, 'x') + " rtsp://a:hidden@h", "",
         "", "hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        setPrintLevel(LOG_DEBUG);
        setPrintFunction(PrintProc(&captureLine));
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        systemCall(c.command.c_str());
        const std::string out = ::testing::internal::GetCapturedStdout();
        setPrintFunction(PrintProc());
        setPrintLevel(LOG_WARN);
        EXPECT_EQ(out, c.output);
        bool shown = c.logged.empty();
        for (const std::string& line : g_lines) {
            if (c.secret) {
                EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
            }
            shown = shown || line.find("systemcall command:" + c.logged + "\n") != std::string::npos;
        }
        EXPECT_TRUE(shown);
    }
}

TEST(SystemCall, ProcessId)
{
    EXPECT_EQ(getCurrentProcessId(), static_cast<uint64_t>(::getpid()));
}

}  // namespace
