// A directory search by a file-name pattern ("/rec/*.mvq"): the entries of
// one folder whose names match the pattern's last part, one after another,
// with "." and ".." as a search of the whole folder reports them. The walk
// itself is base's CFileFind; this adds the wide names and the thread's error.
#pragma once

#include <cstdint>
#include <string>

#include "Baskel3/CFileFind.h"

namespace Remuxel {

class CKQFileFind {
public:
    // Throws std::runtime_error("Memory is not enough!") when the buffers
    // cannot be had.
    CKQFileFind();
    ~CKQFileFind();
    CKQFileFind(const CKQFileFind&) = delete;
    CKQFileFind& operator=(const CKQFileFind&) = delete;

    // Starts a search and moves to the first match. A pattern of 260 or more
    // characters, a folder that cannot be read, or no match: false, with the
    // system's error code as the thread's last error.
    bool FindFile(const std::wstring& pattern);
    // The next match; false at the end or without a search.
    bool FindNextFile();

    std::wstring GetFileName() const;
    // Root, a "/" when the root does not end with one, and the name.
    std::wstring GetFilePath() const;
    // The name without its extension, and the extension (without the dot).
    std::wstring GetFileTitle() const;
    std::wstring GetFileExt() const;
    std::wstring GetRoot() const { return m_root; }

    bool IsDirectory() const { return m_found && m_find.isDirectory(); }
    bool IsDots() const;
    // The size of a file; 0 for a folder.
    uint64_t GetLength() const { return IsDirectory() || !m_found ? 0 : m_find.getFileLength(); }

    void Close();

private:
    Tavemo::Baskel::CFileFind m_find;
    std::wstring m_root;
    bool m_found = false;
};

}  // namespace Remuxel
