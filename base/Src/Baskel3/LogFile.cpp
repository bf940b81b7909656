// The log file: every logged line is appended to it while a log path is set.
// It is either kept as one file that is emptied when it reaches the size limit
// ("old way"), or archived under "<path>_YYYY-MM-DD_N" when the date changes
// or the size limit is reached, with the oldest files of the log's name
// removed beyond a number kept.
#include "LogFile.h"

#include "Baskel3/CFileFind.h"
#include "Baskel3/CSectionMutex.h"
#include "Baskel3/IFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace Tavemo {
namespace Baskel {

namespace {

const char* sourceName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Failures of the log file go straight to standard output: through the log
// they would come back here.
#define LOGFILE_REPORT(format, ...) \
    std::printf("[%s:%d]" format, sourceName(__FILE__), __LINE__, ##__VA_ARGS__)

struct ArchiveKey {
    int year = 0;
    int month = 0;
    int day = 0;
    long sequence = 0;

    bool sameDate(const SystemTime& t) const { return year == t.year && month == t.month && day == t.day; }
    bool operator<(const ArchiveKey& o) const
    {
        return std::tie(year, month, day, sequence) < std::tie(o.year, o.month, o.day, o.sequence);
    }
};

// Reads exactly `width` decimal digits at text[at].
bool readDigits(const std::string& text, std::size_t at, std::size_t width, int& value)
{
    if (at + width > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// True when name is exactly base + "_YYYY-MM-DD_N" (N decimal, 1 to 9 digits);
// nothing else in the directory is ever taken for one of the log's files.
bool parseArchiveName(const std::string& name, const std::string& base, ArchiveKey& key)
{
    static const std::size_t kDateLength = 12;   // "_YYYY-MM-DD_"
    if (name.size() <= base.size() + kDateLength || name.compare(0, base.size(), base) != 0)
        return false;
    const std::size_t at = base.size();
    if (name[at] != '_' || name[at + 5] != '-' || name[at + 8] != '-' || name[at + 11] != '_')
        return false;
    if (!readDigits(name, at + 1, 4, key.year) || !readDigits(name, at + 6, 2, key.month) ||
        !readDigits(name, at + 9, 2, key.day))
        return false;
    const std::size_t digits = name.size() - (at + kDateLength);
    if (digits > 9)
        return false;
    int sequence = 0;
    if (!readDigits(name, at + kDateLength, digits, sequence))
        return false;
    key.sequence = sequence;
    return true;
}

class CLogFile {
public:
    // Never destroyed: objects destroyed at exit may still log.
    static CLogFile& instance()
    {
        static CLogFile& file = *new CLogFile;
        return file;
    }

    int write(const SystemTime& time, const char* line, int length);
    void close();

    void setPath(const char* path);
    void setSizeLimit(int64_t bytes)
    {
        CSectionGuard guard(m_lock);
        m_sizeLimit = bytes > 0 ? bytes : 0;
    }
    void setOldWay()
    {
        CSectionGuard guard(m_lock);
        m_oldWay = true;
    }
    void setByDay(bool byDay, int keep)
    {
        CSectionGuard guard(m_lock);
        m_byDay = byDay;
        m_keep = keep > 0 ? keep : 0;
        m_oldWay = false;
    }
    void setBySize(int keep)
    {
        CSectionGuard guard(m_lock);
        m_keep = keep > 0 ? keep : 0;
        m_oldWay = false;
    }

private:
    CLogFile() = default;

    // The folder part of the path, up to and including its last "/".
    std::string folder() const { return m_path.substr(0, m_path.rfind('/') + 1); }
    std::string baseName() const { return m_path.substr(m_path.rfind('/') + 1); }

    bool open(const SystemTime& time, const char* mode);
    void closeStream();
    void takeOver(const SystemTime& time);
    bool rotate(const SystemTime& time);
    std::string archiveName(const SystemTime& date);
    void prune();

    CSectionMutex m_lock;
    std::string m_path;          // empty: no log file; otherwise holds a "/"
    std::string m_checkedPath;   // the path whose existing file has been taken over
    IFileSystem* m_fs = nullptr; // serves the open file
    FILE* m_stream = nullptr;
    SystemTime m_date{};         // date of the open file: when opened or last rotated
    int64_t m_size = 0;          // bytes in the open file
    int64_t m_sizeLimit = 0;     // 0: none
    bool m_oldWay = true;
    bool m_byDay = false;
    int m_keep = 0;              // 0: no pruning
};

void CLogFile::setPath(const char* path)
{
    std::string text = path ? path : "";
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) {
        LOGFILE_REPORT("logDir is invalid\n");
        text.clear();
    } else if (!text.empty() && text.find('/') == std::string::npos) {
        text = "./" + text;
    }
    CSectionGuard guard(m_lock);
    m_path = text;
}

bool CLogFile::open(const SystemTime& time, const char* mode)
{
    m_fs = resolveFileSystem(m_path.c_str());
    // "e": a program started by systemCall must not inherit the log.
    m_stream = m_fs->fopen(m_path.c_str(), mode);
    if (!m_stream) {
        const int error = errno;
        LOGFILE_REPORT("fopen faild,errno:%d, errmesg:%s\n", error, std::strerror(error));
        return false;
    }
    m_date = time;
    FileInfo info{};
    m_size = m_fs->stat(m_path.c_str(), &info) == 0 ? static_cast<int64_t>(info.size) : 0;
    return true;
}

void CLogFile::closeStream()
{
    if (m_stream) {
        m_fs->fclose(m_stream);
        m_stream = nullptr;
    }
}

// The first line for a log path: an existing file at the path is kept and
// grown in the old way, and archived under the line's date when archiving.
void CLogFile::takeOver(const SystemTime& time)
{
    closeStream();
    m_checkedPath = m_path;
    if (m_oldWay)
        return;
    IFileSystem* fs = resolveFileSystem(m_path.c_str());
    FileInfo info{};
    if (fs->stat(m_path.c_str(), &info) != 0)
        return;
    const std::string archive = archiveName(time);
    if (fs->rename(m_path.c_str(), archive.c_str()) != 0) {
        const int error = errno;
        LOGFILE_REPORT("rename faild,errno:%d, errmesg:%s\n", error, std::strerror(error));
    }
}

// Archives the live file under its own date and starts an empty one. False
// when no file could be opened again.
bool CLogFile::rotate(const SystemTime& time)
{
    const std::string archive = archiveName(m_date);
    closeStream();
    IFileSystem* fs = resolveFileSystem(m_path.c_str());
    if (fs->rename(m_path.c_str(), archive.c_str()) != 0) {
        const int error = errno;
        LOGFILE_REPORT("rename faild,errno:%d, errmesg:%s\n", error, std::strerror(error));
        if (!open(m_date, "a+e"))
            return false;
        return true;
    }
    if (!open(time, "w+e"))
        return false;
    prune();
    return true;
}

// "<path>_YYYY-MM-DD_N" with N one above the highest number the date has
// among the log's archives, 0 for the first.
std::string CLogFile::archiveName(const SystemTime& date)
{
    const std::string base = baseName();
    long next = 0;
    CFileFind find;
    if (find.findFile((folder() + "*").c_str())) {
        do {
            ArchiveKey key;
            if (!find.isDirectory() && parseArchiveName(find.getFileName().c_str(), base, key) &&
                key.sameDate(date))
                next = std::max(next, key.sequence + 1);
        } while (find.findNextFile());
    } else {
        LOGFILE_REPORT("no such logpath\n");
    }
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%04d-%02d-%02d_%ld", date.year, date.month, date.day, next);
    return m_path + suffix;
}

// Keeps at most m_keep files of the log's name, the live one included: the
// archives with the oldest modification times go first (on equal times the
// older date and number). Only the live file and names of the archive form
// count; the live file itself is never removed.
void CLogFile::prune()
{
    if (m_keep <= 0)
        return;
    struct Candidate {
        int64_t modified;
        ArchiveKey key;
        std::string path;
    };
    const std::string dir = folder();
    const std::string base = baseName();
    std::vector<Candidate> archives;
    std::size_t count = 0;
    CFileFind find;
    if (!find.findFile((dir + "*").c_str())) {
        LOGFILE_REPORT("no such logpath\n");
        return;
    }
    IFileSystem* fs = resolveFileSystem(m_path.c_str());
    do {
        if (find.isDirectory())
            continue;
        const std::string name = find.getFileName().c_str();
        ArchiveKey key;
        if (name == base) {
            ++count;
        } else if (parseArchiveName(name, base, key)) {
            ++count;
            FileInfo info{};
            const std::string path = dir + name;
            const int64_t modified = fs->stat(path.c_str(), &info) == 0 ? info.lastWriteTime : 0;
            archives.push_back({modified, key, path});
        }
    } while (find.findNextFile());
    find.close();

    std::sort(archives.begin(), archives.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.modified, a.key) < std::tie(b.modified, b.key);
    });
    for (const Candidate& oldest : archives) {
        if (count <= static_cast<std::size_t>(m_keep))
            break;
        if (fs->remove(oldest.path.c_str()) == 0)
            --count;
    }
}

int CLogFile::write(const SystemTime& time, const char* line, int length)
{
    CSectionGuard guard(m_lock);
    if (m_path.empty())
        return -1;
    if (m_path != m_checkedPath)
        takeOver(time);

    bool openedNow = false;
    if (!m_stream) {
        if (!open(time, "a+e"))
            return -1;
        openedNow = true;
        // A file archived when the path was taken over may leave too many.
        if (!m_oldWay)
            prune();
    }

    bool mustRotate = !m_oldWay && m_byDay && !openedNow &&
                      (time.year != m_date.year || time.month != m_date.month || time.day != m_date.day);
    if (m_sizeLimit > 0 && m_size >= m_sizeLimit) {
        if (m_oldWay) {
            closeStream();
            if (!open(time, "w+e"))
                return -1;
            m_size = 0;
        } else if (!openedNow) {
            mustRotate = true;
        }
    }
    if (mustRotate && !rotate(time))
        return -1;

    // A cut line counts its terminator; the file gets the text only.
    const std::size_t bytes = line && length > 0 ? strnlen(line, static_cast<std::size_t>(length)) : 0;
    const std::size_t written = bytes ? m_fs->fwrite(line, 1, bytes, m_stream) : 0;
    m_size += static_cast<int64_t>(written);
    m_fs->fflush(m_stream);
    return 0;
}

void CLogFile::close()
{
    CSectionGuard guard(m_lock);
    closeStream();
}

// A file operation that logs would come back to the log file on the same
// thread while it is being changed; such a line is not written to the file.
thread_local bool t_insideLogFile = false;

}  // namespace

int writeLogFile(const SystemTime& time, const char* line, int length)
{
    if (t_insideLogFile)
        return -1;
    t_insideLogFile = true;
    const int result = CLogFile::instance().write(time, line, length);
    t_insideLogFile = false;
    return result;
}

void closeLogFile()
{
    CLogFile::instance().close();
}

void setLogPath(const char* path)
{
    CLogFile::instance().setPath(path);
}

void setLogSizeLimit(int64_t bytes)
{
    CLogFile::instance().setSizeLimit(bytes);
}

void setLogSaveOldWay()
{
    CLogFile::instance().setOldWay();
}

void setLogSaveByDay(bool byDay, int keep)
{
    CLogFile::instance().setByDay(byDay, keep);
}

void setLogSaveBySize(int keep)
{
    CLogFile::instance().setBySize(keep);
}

}  // namespace Baskel
}  // namespace Tavemo
