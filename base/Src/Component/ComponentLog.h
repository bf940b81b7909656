// Log lines of the component framework: module "Unknown", the message
// beginning "[file:line] tid:n, ".
#pragma once

#include "Baskel3/CThread.h"
#include "Baskel3/Log.h"

#include <cstring>

namespace Tavemo {
namespace Component {
namespace Detail {

inline const char* sourceName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo

#define COMPONENT_LOG(level, fmt, ...)                                                            \
    BASKEL_LOG(level, "Unknown", "[%s:%d] tid:%d, " fmt, ::Tavemo::Component::Detail::sourceName(__FILE__), \
               __LINE__, ::Tavemo::Baskel::CThread::currentThreadId(), ##__VA_ARGS__)
