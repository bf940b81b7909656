/*
 * Implements the file system interface on top of POSIX calls and C streams. Most methods pass
 * straight through, with results adapted to the interface's widths and its -1 for failure.
 * Directory searches are the stateful part: findfirst opens a directory, reads to the first match
 * and files the search under an integer handle, findnext reads on from there, and findclose drops
 * it. Streams are opened in two steps, descriptor first, so that the mode letters can be turned
 * into open flags.
 */
#include "Baskel3/FileDefaultOpt.h"

#include "Baskel3/Assertion.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Tavemo {
namespace Baskel {

namespace {

// Owns the open directory, so dropping a search at any point closes it.
struct Search {
    DIR* dir = nullptr;
    std::string directory;    // "" for the current directory, else ending in "/"
    std::string namePattern;
    ~Search()
    {
        if (dir)
            closedir(dir);
    }
};

// Describes the entry `name` of the search's directory; false when it is gone.
bool describeEntry(const Search& search, const char* name, FileInfo* info)
{
    // A name that does not fit with its terminator is refused rather than cut, since a shortened
    // name would denote another file.
    const size_t nameLength = std::strlen(name);
    if (nameLength >= sizeof info->name)
        return false;
    const std::string path = search.directory + name;
    struct stat st;
    // lstat describes a symbolic link itself, so a link to a directory is not reported as a
    // directory.
    if (lstat(path.c_str(), &st) != 0)
        return false;

    std::memset(info, 0, sizeof *info);
    std::memcpy(info->name, name, nameLength + 1);
    uint16_t attributes = 0;
    // Judged by the owner's write bit alone, not by whether this process may write.
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // Names with a leading dot count as hidden, except the entries for the directory itself and
    // its parent.
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    info->attributes = attributes;
    info->creationTime = st.st_ctime;
    info->lastAccessTime = st.st_atime;
    info->lastWriteTime = st.st_mtime;
    info->size = uint64_t(st.st_size);
    return true;
}

// Reads on to the next entry that matches; false at the end.
bool nextMatch(Search& search, FileInfo* info)
{
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(search.dir);
        if (!entry)
            return false;
        // A backslash in the pattern is an ordinary character. Without FNM_PERIOD, "*" also
        // matches names with a leading dot, including "." and "..", so callers have to expect
        // those two.
        if (fnmatch(search.namePattern.c_str(), entry->d_name, FNM_NOESCAPE) != 0)
            continue;
        // An entry that vanished since readdir, or whose name is too long, is passed over and the
        // search goes on.
        if (describeEntry(search, entry->d_name, info))
            return true;
    }
}

// Open flags from the mode letters; false for a text that is not a standard mode.
bool openFlagsOf(const char* mode, int* flags)
{
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')
        return false;
    // Examples: "r" gives 0, which is O_RDONLY on Linux; "r+" gives O_RDWR; "wb" gives O_CREAT,
    // O_WRONLY and O_TRUNC; "a+" gives O_APPEND, O_CREAT and O_RDWR.
    bool read = false, write = false, append = false, plus = false, noInherit = false;
    for (const char* p = mode; *p; ++p) {
        switch (*p) {
        case 'r': read = true; break;
        case 'w': write = true; break;
        case 'a': append = true; break;
        case '+': plus = true; break;
        case 'e': noInherit = true; break;
        case 'b':
        case 'd': break;
        default: return false;
        }
        // The main letter may stand at the front only, so "rw" is refused at its second letter.
        if (p != mode && (*p == 'r' || *p == 'w' || *p == 'a'))
            return false;
    }
    int f = 0;
    if (append)
        f |= O_APPEND;
    if (!read)
        f |= O_CREAT;
    if (plus)
        f |= O_RDWR;
    else if (!read)
        f |= O_WRONLY;
    if (write)
        f |= O_TRUNC;
    if (noInherit)
        f |= O_CLOEXEC;
    *flags = f;
    return true;
}

}  // namespace

// The lock guards the map and the counter, not the searches themselves. Searches are held by
// pointer, so their addresses stay fixed while the map changes.
struct FileDefaultOpt::Searches {
    std::mutex lock;
    std::map<int32_t, std::unique_ptr<Search>> open;
    int32_t nextHandle = 0;
};

FileDefaultOpt::FileDefaultOpt() : m_searches(new Searches) {}

FileDefaultOpt::~FileDefaultOpt() = default;

FileDefaultOpt& FileDefaultOpt::instance()
{
    // Never destroyed: destructors of other static objects may still close or
    // remove files while the process ends.
    static FileDefaultOpt* const opt = new FileDefaultOpt;
    return *opt;
}

FILE* FileDefaultOpt::fopen(const char* path, const char* mode)
{
    BASKEL_ASSERT(mode != NULL);
    const size_t len = std::strlen(mode);
    BASKEL_ASSERT(len > 0);
    int flags = 0;
    if (!path || !openFlagsOf(mode, &flags))
        return nullptr;

    // The letters 'e' and 'd' are accepted above but are left out of the mode for fdopen; 'e' has
    // already taken effect as O_CLOEXEC.
    std::string streamMode;
    for (const char* p = mode; *p; ++p) {
        if (*p != 'e' && *p != 'd')
            streamMode += *p;
    }

    // The process's umask takes its bits away from 0666 when a file is created.
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE* stream = ::fdopen(fd, streamMode.c_str());
    // A failed fdopen leaves the descriptor with the caller, so it must be closed here.
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    ::setvbuf(stream, nullptr, _IOFBF, 16384);
    return stream;
}

int FileDefaultOpt::fclose(FILE* stream) { return ::fclose(stream); }

size_t FileDefaultOpt::fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    return ::fread(buffer, size, count, stream);
}

size_t FileDefaultOpt::fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    return ::fwrite(data, size, count, stream);
}

int FileDefaultOpt::fflush(FILE* stream) { return ::fflush(stream); }

int FileDefaultOpt::fseek(FILE* stream, int32_t offset, int whence) { return ::fseeko(stream, offset, whence); }

int32_t FileDefaultOpt::ftell(FILE* stream)
{
    const off_t position = ::ftello(stream);
    // A position beyond 32 bits is reported as an error instead of being cut. A -1 from ftello
    // passes through unchanged.
    if (position > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return int32_t(position);
}

char* FileDefaultOpt::fgets(char* buffer, int size, FILE* stream) { return ::fgets(buffer, size, stream); }

int FileDefaultOpt::fputs(const char* text, FILE* stream)
{
    const int result = ::fputs(text, stream);
    // Any negative result becomes -1, whatever value the C library uses for EOF.
    return result < 0 ? -1 : result;
}

int FileDefaultOpt::rename(const char* oldPath, const char* newPath) { return ::rename(oldPath, newPath); }

int FileDefaultOpt::remove(const char* path) { return ::remove(path); }

// Returns a handle from 0 upwards, or -1 when the directory cannot be opened or nothing matches.
// On those failures the unique_ptr closes the directory, so the caller has nothing to release.
int32_t FileDefaultOpt::findfirst(const char* pattern, FileInfo* info)
{
    if (!pattern || !info)
        return -1;
    auto search = std::make_unique<Search>();
    const char* slash = std::strrchr(pattern, '/');
    if (slash) {
        search->directory.assign(pattern, size_t(slash - pattern) + 1);
        search->namePattern = slash + 1;
    } else {
        search->namePattern = pattern;
    }
    search->dir = opendir(search->directory.empty() ? "." : search->directory.c_str());
    if (!search->dir || !nextMatch(*search, info))
        return -1;

    Searches& s = *m_searches;
    std::lock_guard<std::mutex> guard(s.lock);
    // Guarantees that the loop below finds a free number.
    if (s.open.size() >= size_t(INT32_MAX))
        return -1;
    // After the counter wraps from INT32_MAX to 0, numbers may still belong to open searches.
    // Moving on past each handle given out also delays the reuse of one just closed.
    while (s.open.count(s.nextHandle))
        s.nextHandle = s.nextHandle == INT32_MAX ? 0 : s.nextHandle + 1;
    const int32_t handle = s.nextHandle;
    s.nextHandle = s.nextHandle == INT32_MAX ? 0 : s.nextHandle + 1;
    s.open[handle] = std::move(search);
    return handle;
}

int FileDefaultOpt::findnext(int32_t handle, FileInfo* info)
{
    if (!info)
        return -1;
    // The pointer is used after the lock is released and stays valid until findclose removes this
    // handle, so the two must not overlap for one handle.
    Search* search = nullptr;
    {
        Searches& s = *m_searches;
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.open.find(handle);
        if (it == s.open.end())
            return -1;
        search = it->second.get();
    }
    // A search handle belongs to one thread: only the map needs the lock.
    return nextMatch(*search, info) ? 0 : -1;
}

int FileDefaultOpt::findclose(int32_t handle)
{
    // Must stay declared before the guard: locals go in reverse order, which puts closedir after
    // the unlock.
    std::unique_ptr<Search> search;
    Searches& s = *m_searches;
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.open.find(handle);
    if (it == s.open.end())
        return -1;
    // The directory is closed when `search` goes, after the lock was released.
    search = std::move(it->second);
    s.open.erase(it);
    return 0;
}

int FileDefaultOpt::mkdir(const char* path) { return ::mkdir(path, 0777); }

int FileDefaultOpt::rmdir(const char* path) { return ::rmdir(path); }

int FileDefaultOpt::statfs(const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree)
{
    struct statvfs st;
    if (!path || ::statvfs(path, &st) != 0)
        return -1;
    // Block counts are in units of f_frsize, with f_bsize as the fallback when that is 0. For
    // example, 1000 blocks of 4096 bytes give 4096000.
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    if (freeToCaller)
        *freeToCaller = uint64_t(st.f_bavail) * unit;
    if (totalBytes)
        *totalBytes = uint64_t(st.f_blocks) * unit;
    if (totalFree)
        *totalFree = uint64_t(st.f_bfree) * unit;
    return 0;
}

int FileDefaultOpt::access(const char* path, int mode) { return ::access(path, mode); }

// Differs from the search results: links are followed, the name is the path as passed, cut to fit,
// and the attributes are the low 16 mode bits instead of FILE_ATTRIBUTE flags.
int FileDefaultOpt::stat(const char* path, FileInfo* info)
{
    struct stat st;
    if (!path || !info || ::stat(path, &st) != 0)
        return -1;
    std::memset(info, 0, sizeof *info);
    // The memset above supplies the terminator when the path is cut.
    std::strncpy(info->name, path, sizeof info->name - 1);
    info->attributes = uint16_t(st.st_mode & 0xFFFF);
    info->creationTime = st.st_ctime;
    info->lastAccessTime = st.st_atime;
    info->lastWriteTime = st.st_mtime;
    info->size = uint64_t(st.st_size);
    return 0;
}

// Always answers -1, whatever the arguments.
int64_t FileDefaultOpt::transfer(int, int64_t, int64_t) { return -1; }

int FileDefaultOpt::fseek64(FILE* stream, int64_t offset, int whence) { return ::fseeko(stream, off_t(offset), whence); }

int64_t FileDefaultOpt::ftell64(FILE* stream) { return ::ftello(stream); }

}  // namespace Baskel
}  // namespace Tavemo
