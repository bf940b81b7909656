// Small helpers for the log lines of the file classes and the directory search.
#pragma once

#include <cstring>
#include <unistd.h>

namespace Tavemo {
namespace Baskel {
namespace FileLog {

// Source file names in log lines are cut at the last "/".
inline const char* baseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

inline int threadId() { return int(::gettid()); }

}  // namespace FileLog
}  // namespace Baskel
}  // namespace Tavemo
