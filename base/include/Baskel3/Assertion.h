// A broken invariant inside the runtime ends the process. The message goes to
// standard error, not through the log, so it is written whatever the log level.
#pragma once

namespace Tavemo {
namespace Baskel {

// Writes "***** Internal Program Error - assertion (...) failed in ..." and
// ends the process through custom_abort.
[[noreturn]] void assertionFailed(const char* expression, const char* function, const char* file, long line);
[[noreturn]] void assertionFailedWithMessage(const char* expression, const char* message, const char* function,
                                             const char* file, long line);
// Ends the process abnormally (abort).
[[noreturn]] void custom_abort();

}  // namespace Baskel
}  // namespace Tavemo

#define BASKEL_ASSERT(expr)                                                                         \
    ((expr) ? static_cast<void>(0)                                                                  \
            : ::Tavemo::Baskel::assertionFailed(#expr, __PRETTY_FUNCTION__, __FILE__, __LINE__))

#define BASKEL_ASSERT_MSG(expr, message)                                                            \
    ((expr) ? static_cast<void>(0)                                                                  \
            : ::Tavemo::Baskel::assertionFailedWithMessage(#expr, (message), __PRETTY_FUNCTION__,    \
                                                           __FILE__, __LINE__))
