/*
 * Reports a failed assertion on stderr and ends the process. Both reporting functions print the
 * expression with its place in the source, then hand over to custom_abort, which ends in
 * std::abort, so neither returns to its caller.
 */
#include "Baskel3/Assertion.h"

#include "Baskel3/Log.h"

#include <cstdio>
#include <cstdlib>

namespace Tavemo {
namespace Baskel {

void assertionFailed(const char* expression, const char* function, const char* file, long line)
{
    std::fprintf(stderr, "***** Internal Program Error - assertion (%s) failed in %s: %s(%ld)\n", expression,
                 function, file, line);
    custom_abort();
}

void assertionFailedWithMessage(const char* expression, const char* message, const char* function,
                                const char* file, long line)
{
    std::fprintf(stderr, "***** Internal Program Error - assertion (%s) failed in %s: %s(%ld): %s\n", expression,
                 function, file, line, message);
    custom_abort();
}

void custom_abort()
{
    // The number is fixed: it names the abort site, not this source line.
    printInfo("custom_abort, line : %d\n", 31);
    // abort() need not flush stdio buffers, so text still waiting in stdout could be lost without
    // this.
    std::fflush(stdout);
    std::abort();
}

}  // namespace Baskel
}  // namespace Tavemo
