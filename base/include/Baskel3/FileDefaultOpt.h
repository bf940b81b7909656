// The default file operations: the C runtime and POSIX calls of the same meaning.
#pragma once

#include "Baskel3/IFileSystem.h"

#include <memory>

namespace Tavemo {
namespace Baskel {

class FileDefaultOpt : public IFileSystem {
public:
    // The one instance of the process.
    static FileDefaultOpt& instance();

    // Created files get mode 0666 and the user's umask. Only the standard mode
    // texts are accepted: one of "r", "w", "a" first, then any of "b", "+",
    // "e" (not inherited), "d" (ignored); anything else answers null before the
    // file is touched.
    FILE* fopen(const char* path, const char* mode) override;
    int fclose(FILE* stream) override;
    size_t fread(void* buffer, size_t size, size_t count, FILE* stream) override;
    size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) override;
    int fflush(FILE* stream) override;
    int fseek(FILE* stream, int32_t offset, int whence) override;
    int32_t ftell(FILE* stream) override;
    char* fgets(char* buffer, int size, FILE* stream) override;
    int fputs(const char* text, FILE* stream) override;
    int rename(const char* oldPath, const char* newPath) override;
    int remove(const char* path) override;
    // Entries are matched with fnmatch (backslash is an ordinary character) and
    // described as the directory holds them: a symbolic link is not followed.
    // "." and ".." are reported like any other entry.
    int32_t findfirst(const char* pattern, FileInfo* info) override;
    int findnext(int32_t handle, FileInfo* info) override;
    int findclose(int32_t handle) override;
    int mkdir(const char* path) override;
    int rmdir(const char* path) override;
    int statfs(const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree) override;
    int access(const char* path, int mode) override;
    int stat(const char* path, FileInfo* info) override;
    // Not supported: -1.
    int64_t transfer(int descriptor, int64_t argument1, int64_t argument2) override;
    int fseek64(FILE* stream, int64_t offset, int whence) override;
    int64_t ftell64(FILE* stream) override;

private:
    FileDefaultOpt();
    ~FileDefaultOpt() override;
    FileDefaultOpt(const FileDefaultOpt&) = delete;
    FileDefaultOpt& operator=(const FileDefaultOpt&) = delete;

    struct Searches;
    std::unique_ptr<Searches> m_searches;
};

}  // namespace Baskel
}  // namespace Tavemo
