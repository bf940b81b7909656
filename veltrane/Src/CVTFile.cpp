#include "CVTFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace Tavemo {
namespace Veltrane {

namespace {

using Baskel::FileOperations;

// Every file of the library is kept from child processes.
constexpr uint32_t kModeFlags[] = {
    FileOperations::OPEN_NO_INHERIT | FileOperations::OPEN_READ,
    FileOperations::OPEN_NO_INHERIT | FileOperations::OPEN_WRITE,
    FileOperations::OPEN_NO_INHERIT | FileOperations::OPEN_READ_WRITE,
    FileOperations::OPEN_NO_INHERIT | FileOperations::OPEN_CREATE | FileOperations::OPEN_READ_WRITE,
    FileOperations::OPEN_NO_INHERIT | FileOperations::OPEN_CREATE | FileOperations::OPEN_WRITE,
};

}  // namespace

CVTFile::CVTFile() = default;

CVTFile::~CVTFile() { close(); }

bool CVTFile::Note(bool ok)
{
    if (!ok && m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return ok;
}

bool CVTFile::open(const char* path, int mode)
{
    m_path = path ? path : "";
    m_error = 0;
    if (m_file.isOpen())
        m_file.close();
    if (!path || mode < 0 || mode >= int(sizeof kModeFlags / sizeof kModeFlags[0]))
        return m_file.isOpen();
    m_file.open(path, kModeFlags[mode]);
    return m_file.isOpen();
}

bool CVTFile::close()
{
    m_path.clear();
    if (!m_file.isOpen())
        return true;
    errno = 0;
    return Note(m_file.close());
}

bool CVTFile::flush()
{
    if (!m_file.isOpen())
        return false;
    errno = 0;
    return Note(m_file.flush());
}

bool CVTFile::isOpen() const { return m_file.isOpen(); }

int64_t CVTFile::write(const void* data, int64_t length)
{
    if (!m_file.isOpen() || !data || length <= 0)
        return 0;
    errno = 0;
    const int64_t written = m_file.write(data, static_cast<size_t>(length));
    Note(written == length);
    return written > 0 ? written : 0;
}

int64_t CVTFile::read(void* buffer, int64_t length)
{
    if (!m_file.isOpen() || !buffer || length <= 0)
        return 0;
    const int64_t got = m_file.read(buffer, static_cast<size_t>(length));
    return got > 0 ? got : 0;
}

bool CVTFile::seek(int64_t offset, int origin)
{
    if (!m_file.isOpen())
        return false;
    if (origin < 0 || origin > 2)
        return true;
    // Seeking writes out what the stream buffers: a full disk shows here.
    errno = 0;
    return Note(m_file.seek(offset, origin) >= 0);
}

int64_t CVTFile::length() { return m_file.isOpen() ? m_file.getLength() : 0; }

int64_t CVTFile::position() const { return m_file.isOpen() ? m_file.getPosition() : 0; }

bool CVTFile::SameFile(const char* a, const char* b)
{
    struct stat first {};
    struct stat second {};
    return a && b && ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace Veltrane
}  // namespace Tavemo
