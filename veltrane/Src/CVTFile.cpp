/*
 * Puts an optional write-gathering layer in front of a large file. With gathering on, write copies
 * small blocks behind the m_runUsed bytes already in m_run, or just counts a block built in memory
 * lent by space; writeRun later sends them out as one write. The file's own position lags by
 * m_runUsed meanwhile, so position adds it and read, length and most seeks empty the run first.
 */
#include "CVTFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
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

// Gathered writes go out once this much has collected; a block at least this
// large goes out on its own, without a copy.
constexpr uint64_t kRunBytes = 1 << 20;
// No block lent memory is larger than this (a picture of a few megabytes is).
constexpr uint64_t kLendLimit = 64u << 20;

}  // namespace

CVTFile::CVTFile() = default;

CVTFile::~CVTFile() { close(); }

bool CVTFile::Note(bool ok)
{
    // Callers clear errno before the operation: a short write may not set it, and an old value
    // would be recorded in its place.
    if (!ok && m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return ok;
}

bool CVTFile::inRun(const void* p) const
{
    // Compared as integers because ordering pointers into different arrays is unspecified.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(m_run.get());
    return m_run && at >= start && at - start < m_runCapacity;
}

// A new block replaces the old one without copying, so no bytes may be waiting in it. Blocks hold
// at least kRunBytes, so write's requests for kRunBytes keep an existing run: asking for 5,000
// gives 1,048,576, asking for 3,000,000 gives 3,000,000.
bool CVTFile::runStorage(uint64_t length)
{
    if (m_run && m_runCapacity >= length)
        return true;
    const uint64_t capacity = std::max(length, kRunBytes);
    m_run.reset(new (std::nothrow) uint8_t[capacity]);
    m_runCapacity = m_run ? capacity : 0;
    return m_run != nullptr;
}

bool CVTFile::writeRun()
{
    if (m_runUsed == 0)
        return true;
    const int64_t length = static_cast<int64_t>(m_runUsed);
    // Cleared before the write, so a run that fails is dropped and a later call does not send it
    // again.
    m_runUsed = 0;
    errno = 0;
    return Note(m_file.write(m_run.get(), static_cast<size_t>(length)) == length);
}

uint8_t* CVTFile::space(uint32_t length)
{
    if (!m_gather || !m_file.isOpen() || length == 0 || length > kLendLimit)
        return nullptr;
    if (m_run && m_runUsed + length <= m_runCapacity)
        return m_run.get() + m_runUsed;
    // The run must go out before runStorage, which may free the block holding it.
    if (!writeRun() || !runStorage(length))
        return nullptr;
    return m_run.get();
}

bool CVTFile::open(const char* path, int mode)
{
    m_path = path ? path : "";
    m_error = 0;
    if (m_file.isOpen()) {
        writeRun();
        m_file.close();
    }
    m_runUsed = 0;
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
    const bool written = writeRun();
    errno = 0;
    // The close comes first in the expression, so it happens even when the last run could not be
    // written.
    return Note(m_file.close()) && written;
}

bool CVTFile::flush()
{
    if (!m_file.isOpen())
        return false;
    if (!writeRun())
        return false;
    errno = 0;
    return Note(m_file.flush());
}

bool CVTFile::isOpen() const { return m_file.isOpen(); }

int64_t CVTFile::write(const void* data, int64_t length)
{
    if (!m_file.isOpen() || !data || length <= 0)
        return 0;
    if (m_gather) {
        const uint64_t n = static_cast<uint64_t>(length);
        // The block lent by space: it is in place already.
        if (m_run && data == m_run.get() + m_runUsed && m_runUsed + n <= m_runCapacity) {
            m_runUsed += n;
            return length;
        }
        // Lent memory that a write-out left behind the run goes out as it is.
        const bool lent = inRun(data);
        // With 900,000 bytes waiting, 200,000 more would pass 1,048,576, so the run goes out first
        // and the new block starts the next one. A block of 2,000,000 follows the run straight to
        // the file, which keeps the byte order.
        if (!lent && m_runUsed + n <= kRunBytes && runStorage(kRunBytes)) {
            std::memcpy(m_run.get() + m_runUsed, data, static_cast<size_t>(n));
            m_runUsed += n;
            return length;
        }
        if (!writeRun())
            return 0;
        // Without storage the block is still written, directly below.
        if (!lent && n < kRunBytes && runStorage(kRunBytes)) {
            std::memcpy(m_run.get(), data, static_cast<size_t>(n));
            m_runUsed = n;
            return length;
        }
    }
    errno = 0;
    const int64_t written = m_file.write(data, static_cast<size_t>(length));
    Note(written == length);
    return written > 0 ? written : 0;
}

int64_t CVTFile::read(void* buffer, int64_t length)
{
    if (!m_file.isOpen() || !buffer || length <= 0 || !writeRun())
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
    if (m_runUsed) {
        // Where the collected bytes end: the next write continues the run.
        const int64_t end = m_file.getPosition() + static_cast<int64_t>(m_runUsed);
        // With the file at 1,000 and 500 bytes waiting, end is 1,500. Other targets need the run
        // written, which also moves the file to 1,500 so that a relative offset counts from there.
        if ((origin == 0 && offset == end) || (origin == 1 && offset == 0))
            return true;
        if (!writeRun())
            return false;
    }
    // Seeking writes out what the stream buffers: a full disk shows here.
    errno = 0;
    return Note(m_file.seek(offset, origin) >= 0);
}

int64_t CVTFile::length()
{
    if (!m_file.isOpen())
        return 0;
    writeRun();
    return m_file.getLength();
}

int64_t CVTFile::position() const
{
    return m_file.isOpen() ? m_file.getPosition() + static_cast<int64_t>(m_runUsed) : 0;
}

bool CVTFile::SameFile(const char* a, const char* b)
{
    // stat follows symbolic links, and device plus inode identify the file; a path that cannot be
    // examined gives false.
    struct stat first {};
    struct stat second {};
    return a && b && ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace Veltrane
}  // namespace Tavemo
