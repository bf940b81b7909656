// Log lines of the elementary-stream parsers: warnings of the parsing
// library, prefixed with source file, line and thread id.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "Baskel3/Log.h"

namespace Tavemo {
namespace Lindqual {

inline const char* ESLogFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

inline int ESLogThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

}  // namespace Lindqual
}  // namespace Tavemo

// format must start with "[%s:%d] tid:%d, ".
#define ES_LOG_AT(level, function, format, ...)                                                  \
    ::Tavemo::Baskel::printLog((level), "QUORREL", __FILE__, function, __LINE__, "", format,      \
                               ::Tavemo::Lindqual::ESLogFileName(__FILE__), __LINE__,             \
                               ::Tavemo::Lindqual::ESLogThreadId(), ##__VA_ARGS__)
#define ES_LOG(function, format, ...) ES_LOG_AT(::Tavemo::Baskel::LOG_WARN, function, format, ##__VA_ARGS__)
