// File-system operations behind the file classes and the directory search, and
// the table that lets another file system serve the paths under a prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Tavemo {
namespace Baskel {

// Attribute bits of a directory entry.
enum FileAttribute : uint16_t {
    FILE_ATTRIBUTE_READONLY = 0x01,   // the owner may not write
    FILE_ATTRIBUTE_HIDDEN = 0x02,     // the name starts with "."
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
};

// One directory entry (findfirst/findnext) or one file's status (stat).
struct FileInfo {
    // Directory entry: the entry's name. stat: the path given, cut to 259 characters.
    char name[260];
    // Directory entry: FileAttribute bits, 0 for a plain file. stat: the mode bits.
    uint16_t attributes;
    int64_t creationTime;    // seconds since 1970; the status-change time here
    int64_t lastAccessTime;
    int64_t lastWriteTime;
    uint64_t size;           // bytes
};

class IFileSystem {
public:
    virtual ~IFileSystem();

    // Mode letters as for the C runtime, plus "e": not inherited by child
    // processes, and "d": accepted and ignored. Null when the file cannot be opened.
    virtual FILE* fopen(const char* path, const char* mode) = 0;
    virtual int fclose(FILE* stream) = 0;
    virtual size_t fread(void* buffer, size_t size, size_t count, FILE* stream) = 0;
    virtual size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) = 0;
    virtual int fflush(FILE* stream) = 0;
    // Offsets and positions that do not fit in 32 bits fail (negative answer).
    virtual int fseek(FILE* stream, int32_t offset, int whence) = 0;
    virtual int32_t ftell(FILE* stream) = 0;
    virtual char* fgets(char* buffer, int size, FILE* stream) = 0;
    virtual int fputs(const char* text, FILE* stream) = 0;
    virtual int rename(const char* oldPath, const char* newPath) = 0;
    virtual int remove(const char* path) = 0;
    // Directory search: pattern = directory part up to the last "/" and a
    // wildcard name. findfirst answers a search handle, -1 when nothing matched;
    // findnext answers 0 while there is an entry, -1 at the end.
    virtual int32_t findfirst(const char* pattern, FileInfo* info) = 0;
    virtual int findnext(int32_t handle, FileInfo* info) = 0;
    virtual int findclose(int32_t handle) = 0;
    virtual int mkdir(const char* path) = 0;
    virtual int rmdir(const char* path) = 0;
    // Bytes free to the caller, total bytes and total free bytes of the file
    // system holding path; 0 or -1.
    virtual int statfs(const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree) = 0;
    // mode: 0 existence, 2 write, 4 read, 6 read and write; 0 when allowed.
    virtual int access(const char* path, int mode) = 0;
    virtual int stat(const char* path, FileInfo* info) = 0;
    // Moves bytes of an open file elsewhere; answers the count moved. Not
    // supported unless a file system says otherwise.
    virtual int64_t transfer(int descriptor, int64_t argument1, int64_t argument2);
    virtual int fseek64(FILE* stream, int64_t offset, int whence);
    virtual int64_t ftell64(FILE* stream);
};

// Lets fs serve every path that starts with prefix (at most 255 characters; 31
// prefixes at most, further ones are ignored). A null fs removes the entry of
// that prefix. Meant for start-up; the file system must outlive its entry.
void registerFileSystem(const char* prefix, IFileSystem* fs);

// The file system whose prefix starts path (the first registered wins), else
// the default file operations.
IFileSystem* resolveFileSystem(const char* path);

}  // namespace Baskel
}  // namespace Tavemo
