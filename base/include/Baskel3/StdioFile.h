// A stdio stream that closes itself, opened and closed through the file system
// that serves its path (resolveFileSystem), as the libraries open their own files.
#pragma once

#include <cstdio>
#include <string>

#include "Baskel3/IFileSystem.h"

namespace Tavemo {
namespace Baskel {

class StdioFile {
public:
    // Mode letters as for IFileSystem::fopen; get() is null when the file
    // cannot be opened (errno tells why).
    StdioFile(const std::string& path, const char* mode)
        : m_fs(resolveFileSystem(path.c_str())), m_file(m_fs->fopen(path.c_str(), mode))
    {
    }
    ~StdioFile() { close(); }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    FILE* get() const { return m_file; }
    // False when the bytes still buffered could not be written (a full disk);
    // the stream is closed either way, and a second close answers true.
    bool close()
    {
        FILE* file = m_file;
        m_file = nullptr;
        return !file || m_fs->fclose(file) == 0;
    }

private:
    IFileSystem* m_fs;
    FILE* m_file;
};

}  // namespace Baskel
}  // namespace Tavemo
