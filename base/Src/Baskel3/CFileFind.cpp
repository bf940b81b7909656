/*
 * Walks the entries that match a pattern, using the file system resolveFileSystem picks for it.
 * findFile starts a search and fills the shared current record, findNextFile advances it, and the
 * getters read that record, so they describe the latest match. close ends a search; the destructor
 * and each new findFile call it.
 */
#include "Baskel3/CFileFind.h"

#include "Baskel3/FileDefaultOpt.h"

#include <cstring>

namespace Tavemo {
namespace Baskel {

struct CFileFind::Search {
    int32_t handle = -1;
    FileInfo current = {};
    IFileSystem* fs = &FileDefaultOpt::instance();
    flex_string directory;   // including its trailing "/"
};

CFileFind::CFileFind() : m_search(new Search) {}

CFileFind::~CFileFind() { close(); }

bool CFileFind::findFile(const char* pattern)
{
    close();
    Search& s = *m_search;
    if (!pattern)
        return false;
    const char* slash = std::strrchr(pattern, '/');
    if (slash)
        s.directory.assign(pattern, size_t(slash - pattern) + 1);
    else
        s.directory.clear();
    // Kept with the handle, because later findnext and findclose calls must reach the file system
    // that issued it.
    s.fs = resolveFileSystem(pattern);
    s.handle = s.fs->findfirst(pattern, &s.current);
    return s.handle != -1;
}

bool CFileFind::findNextFile()
{
    Search& s = *m_search;
    if (s.handle == -1)
        return false;
    return s.fs->findnext(s.handle, &s.current) != -1;
}

void CFileFind::close()
{
    Search& s = *m_search;
    if (s.handle != -1) {
        s.fs->findclose(s.handle);
        // Makes a second close, or the destructor after one, do nothing.
        s.handle = -1;
    }
}

uint64_t CFileFind::getFileLength() const { return m_search->current.size; }

flex_string CFileFind::getFileName() const { return flex_string(m_search->current.name); }

flex_string CFileFind::getFilePath() const
{
    const Search& s = *m_search;
    const size_t nameLength = std::strlen(s.current.name);
    flex_string path;
    path.reserve(s.directory.size() + nameLength);
    path.append(s.directory);
    path.append(s.current.name, nameLength);
    return path;
}

bool CFileFind::isReadOnly() const { return (m_search->current.attributes & FILE_ATTRIBUTE_READONLY) != 0; }

bool CFileFind::isDirectory() const { return (m_search->current.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool CFileFind::isHidden() const { return (m_search->current.attributes & FILE_ATTRIBUTE_HIDDEN) != 0; }

bool CFileFind::isNormal() const { return m_search->current.attributes == 0; }

}  // namespace Baskel
}  // namespace Tavemo
