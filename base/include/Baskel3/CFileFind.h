// Enumerates the entries of a directory that match a wildcard pattern, through
// the file system that serves the pattern's path.
#pragma once

#include "Baskel3/IFileSystem.h"
#include "Baskel3/flex_string.h"

#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Baskel {

class CFileFind {
public:
    CFileFind();
    virtual ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search ("dir/*.log", "*", "/x*"); true when a first entry was
    // found, which becomes the current entry. A search still open is closed first.
    virtual bool findFile(const char* pattern);
    // Moves to the next entry; false at the end.
    virtual bool findNextFile();
    virtual void close();

    // The current entry's size in bytes.
    virtual uint64_t getFileLength() const;
    virtual flex_string getFileName() const;
    // The pattern's directory part (up to and including its last "/") and the name.
    virtual flex_string getFilePath() const;
    virtual bool isReadOnly() const;
    virtual bool isDirectory() const;
    virtual bool isHidden() const;
    // No attribute at all: a plain, writable, visible file.
    virtual bool isNormal() const;

private:
    struct Search;
    std::unique_ptr<Search> m_search;
};

}  // namespace Baskel
}  // namespace Tavemo
