#include "Baskel3/SystemCall.h"

#include "Baskel3/Log.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Tavemo {
namespace Baskel {

namespace {

// Longest command line taken, terminator included.
const std::size_t kMaxCommand = 260;

// Splits a command line into words the way a program's start-up code does:
// blanks and tabs separate words outside double quotes; a double quote
// starts or ends a quoted part and is dropped; 2n backslashes before a
// double quote give n backslashes (the quote still quotes), 2n + 1 give n
// and a literal double quote; other backslashes are plain characters.
std::vector<std::string> splitCommandLine(const char* line)
{
    std::vector<std::string> words;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                std::size_t backslashes = 0;
                while (*p == '\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == '"') {
                    word.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(backslashes, '\\');
                }
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                word += *p++;
            }
        }
        words.push_back(word);
    }
    return words;
}

// The command line as it may be logged: the password of every URL that
// carries one ("scheme://user:password@host") is replaced by "***".
std::string loggable(const char* command)
{
    std::string text = command;
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
        const std::size_t start = at + 3;
        const std::size_t end = text.find_first_of("/ \t\"", start);
        const std::size_t authority = (end == std::string::npos ? text.size() : end) - start;
        const std::size_t atSign = text.rfind('@', start + authority);
        if (atSign == std::string::npos || atSign < start)
            continue;
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos || colon > atSign)
            continue;
        text.replace(colon + 1, atSign - colon - 1, "***");
    }
    return text;
}

}  // namespace

int systemCall(const char* command)
{
    if (!command)
        return 1;
    const std::string shown = loggable(command);
    printDebug("systemcall command:%s\n", shown.c_str());
    if (std::strlen(command) >= kMaxCommand) {
        printError("systemCall's input parameter is too long, command : %s, line: %d \n", shown.c_str(), __LINE__);
        return -1;
    }
    std::vector<std::string> words = splitCommandLine(command);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    pid_t child = -1;
    // The words go to the program as its arguments; no shell reads them.
    const int rc = words.empty() ? EINVAL : posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        printWarn("systemCall CreateProcessA cmd : %s failed, line :  %d\n", shown.c_str(), __LINE__);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

uint64_t getCurrentProcessId()
{
    return static_cast<uint64_t>(getpid());
}

}  // namespace Baskel
}  // namespace Tavemo
