// Log lines of the packaging library: module tag SORVANE, the short source
// file name and the calling thread in front of every message.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "Baskel3/Log.h"

namespace Tavemo {
namespace Sorvane {

constexpr const char* kLogModule = "SORVANE";
constexpr const char* kLogVersion = "1.3.33.43796";

constexpr const char* ShortFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

inline int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

}  // namespace Sorvane
}  // namespace Tavemo

#define SV_LOG(level, fmt, ...)                                                                     \
    ::Tavemo::Baskel::printLog((level), ::Tavemo::Sorvane::kLogModule,                              \
                               ::Tavemo::Sorvane::ShortFileName(__FILE__), __func__, __LINE__,      \
                               ::Tavemo::Sorvane::kLogVersion, "[%s:%d] tid:%d, " fmt,              \
                               ::Tavemo::Sorvane::ShortFileName(__FILE__), __LINE__,                \
                               ::Tavemo::Sorvane::CurrentThreadId(), ##__VA_ARGS__)

#define SV_LOG_ERROR(fmt, ...) SV_LOG(::Tavemo::Baskel::LOG_ERROR, fmt, ##__VA_ARGS__)
#define SV_LOG_WARN(fmt, ...) SV_LOG(::Tavemo::Baskel::LOG_WARN, fmt, ##__VA_ARGS__)
#define SV_LOG_INFO(fmt, ...) SV_LOG(::Tavemo::Baskel::LOG_INFO, fmt, ##__VA_ARGS__)

// The argument checks of the writers.
#define SV_LOG_NULL(expr) SV_LOG_WARN("Pointer %s is NULL.\n", expr)
#define SV_LOG_ZERO(expr) SV_LOG_WARN("Size %s is zero.\n", expr)
