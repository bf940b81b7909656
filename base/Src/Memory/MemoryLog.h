// Where-prefix of the memory code's log lines: "[file:line] tid:N, ".
#pragma once

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tavemo {
namespace Memory {

inline const char* memoryLogFile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

inline int memoryLogThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

}  // namespace Memory
}  // namespace Tavemo

// Arguments for a format that begins "[%s:%d] tid:%d, ".
#define MEMORY_LOG_WHERE ::Tavemo::Memory::memoryLogFile(__FILE__), __LINE__, ::Tavemo::Memory::memoryLogThreadId()
