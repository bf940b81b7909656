/*
 * Offers path operations that answer true or false, each carried out by the file system that
 * resolveFileSystem picks for the path. Null paths are refused before that lookup. The simple
 * calls map a result of 0 to true, while the two tree operations build on them: one creates a
 * directory with its parents, the other empties a directory by recursion and can then remove it.
 */
#include "Baskel3/FileOperations.h"

#include "Baskel3/CFileFind.h"
#include "Baskel3/Log.h"

#include "FileLogSupport.h"

#include <cstring>
#include <string>

namespace Tavemo {
namespace Baskel {

using FileLog::baseName;
using FileLog::threadId;

bool FileOperations::rename(const char* oldPath, const char* newPath)
{
    // The old path alone selects the file system, which is then given both paths.
    return oldPath && newPath && resolveFileSystem(oldPath)->rename(oldPath, newPath) == 0;
}

bool FileOperations::remove(const char* path) { return path && resolveFileSystem(path)->remove(path) == 0; }

bool FileOperations::makeDirectory(const char* path) { return path && resolveFileSystem(path)->mkdir(path) == 0; }

bool FileOperations::removeDirectory(const char* path) { return path && resolveFileSystem(path)->rmdir(path) == 0; }

bool FileOperations::statFS(const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree)
{
    return path && resolveFileSystem(path)->statfs(path, freeToCaller, totalBytes, totalFree) == 0;
}

bool FileOperations::access(const char* path, int mode)
{
    return path && resolveFileSystem(path)->access(path, mode) == 0;
}

bool FileOperations::stat(const char* path, FileInfo* info)
{
    return path && info && resolveFileSystem(path)->stat(path, info) == 0;
}

bool FileOperations::makeDirectoryTree(const char* path)
{
    if (!path || !*path) {
        BASKEL_LOG_WARN("Unknown", "[%s:%d] tid:%d, the path is unvalid", baseName(__FILE__), __LINE__, threadId());
        return false;
    }
    std::string whole(path);
    // With a trailing slash kept, the loop would already create the last directory, and the final
    // mkdir would then fail on it.
    if (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    IFileSystem* fs = resolveFileSystem(whole.c_str());
    // Every directory along the way; those that exist already answer an error
    // that does not matter here.
    for (size_t slash = whole.find('/'); slash != std::string::npos; slash = whole.find('/', slash + 1)) {
        // A leading "/" would give an empty prefix.
        if (slash == 0)
            continue;
        const std::string prefix = whole.substr(0, slash);
        fs->mkdir(prefix.c_str());
    }
    return fs->mkdir(whole.c_str()) == 0;
}

bool FileOperations::removeDirectoryTree(const char* path, bool removeItself)
{
    if (!path || !*path) {
        BASKEL_LOG_WARN("Unknown", "[%s:%d] tid:%d, the path is unvalid", baseName(__FILE__), __LINE__, threadId());
        return false;
    }
    const size_t length = std::strlen(path);
    std::string pattern(path, length);
    if (pattern.back() == '/')
        pattern += '*';
    else if (length < 2 || pattern.compare(length - 2, 2, "/*") != 0)
        pattern += "/*";

    CFileFind find;
    if (!find.findFile(pattern.c_str())) {
        BASKEL_LOG_WARN("Unknown", "[%s:%d] tid:%d, the path does not exist", baseName(__FILE__), __LINE__,
                        threadId());
        return false;
    }
    do {
        const flex_string name = find.getFileName();
        // Following these would recurse into the same directory again or climb to its parent.
        if (name == "." || name == "..")
            continue;
        const flex_string entry = find.getFilePath();
        // Failures on single entries are not returned; one left behind makes the removal of its
        // directory fail at the end.
        if (find.isDirectory())
            removeDirectoryTree(entry.c_str(), true);
        else
            resolveFileSystem(entry.c_str())->remove(entry.c_str());
    } while (find.findNextFile());
    // The search is closed before its directory is removed.
    find.close();

    if (!removeItself)
        return true;
    pattern.pop_back();   // the final "*": the directory with its trailing "/"
    return removeDirectory(pattern.c_str());
}

}  // namespace Baskel
}  // namespace Tavemo
