// Starting a program and waiting for it, and the process id.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Baskel {

// Runs a command line as a child process and waits for it to end. The line
// is split into words as a program's command line is: blanks separate words,
// double quotes group them ("a b"), a backslash escapes a double quote (\").
// Nothing else is special: no shell sees the line, so ";", "|", "$", "*" and
// the like reach the program as they stand. The program is looked up in PATH.
// Answers 0 when the program ran (whatever its exit status), 1 for a null
// command, -1 for a line of 260 characters or more, an empty line or a
// program that cannot be started. The command line is logged at debug level
// with the passwords of URLs ("scheme://user:password@host") masked.
int systemCall(const char* command);

// The operating system's id of the calling process.
uint64_t getCurrentProcessId();

}  // namespace Baskel
}  // namespace Tavemo
