// Colours by level on a terminal. Standard output is made a pseudo-terminal
// before the first line of this program, since the logger looks at it once.
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace Tavemo::Baskel;

namespace {

// Puts a pseudo-terminal in place of standard output for the object's lifetime. The logger writes
// to the slave side through descriptor 1, take() reads the same bytes from the master side, and
// the destructor puts the earlier output back. Check ok() first, since the constructor reports no
// failure itself.
class TerminalStdout {
public:
    TerminalStdout()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // An early return leaves m_saved at -1, so ok() is false and the destructor restores
        // nothing.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        int slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);   // no "\r\n" for "\n"
        tcsetattr(slave, TCSANOW, &raw);
        // Text still buffered belongs to the old output and must leave before descriptor 1 is
        // redirected.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(slave, STDOUT_FILENO);
        // Descriptor 1 keeps the slave side open, so this extra one is not needed.
        close(slave);
        // Without O_NONBLOCK a read with nothing to deliver could hang the test.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~TerminalStdout()
    {
        if (m_saved >= 0) {
            // Buffered text still goes to the terminal; after the dup2 it would land in the real
            // output.
            std::fflush(stdout);
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        if (m_master >= 0)
            close(m_master);
    }
    bool ok() const { return m_saved >= 0 && isatty(STDOUT_FILENO); }

    // Everything written to the terminal since the last call.
    std::string take()
    {
        // Lines may still sit in the stdio buffer, where poll on the master side cannot see them.
        std::fflush(stdout);
        std::string out;
        char buffer[4096];
        pollfd p{m_master, POLLIN, 0};
        // Ends once 20 ms pass without new bytes, so a case that writes nothing yields an empty
        // string.
        while (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_master = -1;
    int m_saved = -1;
};

void discard(const char*) {}

// Failures are reported once standard output is back: the test framework
// writes them there.
TEST(LogConsole, ColoursOnATerminal)
{
    struct Case {
        const char* name;
        void (*emit)();
        const char* expected;
    };
    // Each expected text is the colour, the level word, the file name without its folder, the line
    // number, the message with its newline, and then the colour reset. Only the colour and the
    // level word differ between the first six.
    const Case cases[] = {
        {"fatal", [] { printLog(LOG_FATAL, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[35mfatal f.cpp 1 x\n\033[0m"},
        {"error", [] { printLog(LOG_ERROR, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[31merror f.cpp 1 x\n\033[0m"},
        {"warn", [] { printLog(LOG_WARN, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[33mwarn f.cpp 1 x\n\033[0m"},
        {"info", [] { printLog(LOG_INFO, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[32minfo f.cpp 1 x\n\033[0m"},
        {"trace", [] { printLog(LOG_TRACE, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[37mtrace f.cpp 1 x\n\033[0m"},
        {"debug", [] { printLog(LOG_DEBUG, "QUORREL", "/src/f.cpp", "", 1, "Unknown", "x\n"); },
         "\033[36mdebug f.cpp 1 x\n\033[0m"},
        {"a line in pieces keeps its first colour until it ends",
         [] {
             // No newline yet, so the line stays open: the later calls add only their text, and
             // neither the word "error" nor its red appears.
             printWarn("a ");
             printError("b ");
             printInfo("c\n");
         },
         "\033[33mwarn a b c\n\033[0m"},
        {"direct line", [] { printLogDirect(LOG_ERROR, "QUORREL", "f.cpp", "", 2, "Unknown", "direct\n"); },
         "\033[31merror f.cpp 2 direct\n\033[0m"},
        {"noColour",
         [] {
             // Switched back within the case, because the next one runs with the same options.
             livePrintOptions().noColour = true;
             printError("plain\n");
             livePrintOptions().noColour = false;
         },
         "error plain\n"},
        {"lines for a print function leave the terminal alone",
         [] {
             setPrintFunction(PrintProc(&discard));
             printError("elsewhere\n");
             // An empty PrintProc takes the function off again.
             setPrintFunction(PrintProc());
         },
         ""},
    };

    std::vector<std::string> written;
    bool terminalOk = false;
    {
        TerminalStdout terminal;
        terminalOk = terminal.ok();
        setPrintLevel(LOG_DEBUG);
        PrintOption bare{};
        // Only the level, file and line fields remain, since time and thread number would change
        // from run to run.
        bare.noTime = bare.noModule = bare.noVersion = bare.noThreadId = bare.noFunction = true;
        setPrintOptions(bare);
        for (const Case& c : cases) {
            c.emit();
            // Emptied after each case, so written[i] holds the output of cases[i] alone.
            written.push_back(terminal.take());
        }
        // Options and level are global to the logger, so they are put back for whatever runs next
        // in this process.
        setPrintOptions(PrintOption{});
        setPrintLevel(LOG_WARN);
    }
    ASSERT_TRUE(terminalOk);
    // The loop below indexes cases by the position in written, so the two must match in length.
    ASSERT_EQ(written.size(), sizeof cases / sizeof cases[0]);
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(written[i], cases[i].expected);
    }
}

}  // namespace
