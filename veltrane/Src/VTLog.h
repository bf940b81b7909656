// Log lines of the conversion library: module tag VELTRANE, version text
// "Unknown", the short source file name, the object and the calling thread in
// front of every message.
#pragma once

#include "Baskel3/CThread.h"
#include "Baskel3/Log.h"

namespace Tavemo {
namespace Veltrane {

constexpr const char* kLogModule = "VELTRANE";

constexpr const char* ShortFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

}  // namespace Veltrane
}  // namespace Tavemo

// A line about an object: "[file:line] this:%p tid:%d, " and the message.
#define VT_LOG_OBJ(level, object, fmt, ...)                                                              \
    ::Tavemo::Baskel::printLog((level), ::Tavemo::Veltrane::kLogModule,                                  \
                               ::Tavemo::Veltrane::ShortFileName(__FILE__), __PRETTY_FUNCTION__, __LINE__, \
                               "Unknown", "[%s:%d] this:%p tid:%d, " fmt,                                  \
                               ::Tavemo::Veltrane::ShortFileName(__FILE__), __LINE__,                      \
                               static_cast<const void*>(object),                                           \
                               ::Tavemo::Baskel::CThread::currentThreadId(), ##__VA_ARGS__)
