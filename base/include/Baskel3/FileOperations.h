// Open flags and the static operations shared by the file classes. Every
// operation resolves the file system from its (first) path and answers true
// when that file system answered 0.
#pragma once

#include "Baskel3/IFileSystem.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

class FileOperations {
public:
    // Open flags.
    enum : uint32_t {
        OPEN_ACCESS_MASK = 0xF,   // 0 read, 1 write, 2 read and write; others are invalid
        OPEN_READ = 0,
        OPEN_WRITE = 1,
        OPEN_READ_WRITE = 2,
        OPEN_NO_INHERIT = 0x80,   // not inherited by child processes
        OPEN_CREATE = 0x1000,
        OPEN_APPEND = 0x2000,
        OPEN_MODE_D = 0x10000,    // the mode letter "d"; CFile only, ignored by the default operations
    };

    static bool rename(const char* oldPath, const char* newPath);
    static bool remove(const char* path);
    static bool makeDirectory(const char* path);
    static bool removeDirectory(const char* path);
    // Bytes free to the caller, total bytes and total free bytes of the file
    // system that holds path; null out-parameters are skipped.
    static bool statFS(const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree);
    static bool access(const char* path, int mode);
    static bool stat(const char* path, FileInfo* info);
    // Makes every missing directory along path; true when the last one was
    // made (false when it existed already).
    static bool makeDirectoryTree(const char* path);
    // Removes everything inside the directory (a symbolic link is removed, never
    // followed), and the directory itself with removeItself. path may end in
    // "/" or "/*".
    static bool removeDirectoryTree(const char* path, bool removeItself);

protected:
    FileOperations() = default;
    ~FileOperations() = default;
};

}  // namespace Baskel
}  // namespace Tavemo
