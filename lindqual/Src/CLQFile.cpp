#include "CLQFile.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Base-file flags by mode; 0x80 keeps the handle from child processes.
struct ModeFlags {
    int mode;
    uint32_t flags;
};

constexpr ModeFlags kModeFlags[] = {
    {0, 0x80},    // read
    {1, 0x81},    // write
    {2, 0x82},    // read and write
    {3, 0x1082},  // read and write, created when missing
    {4, 0x1081},  // write, created when missing
};

}  // namespace

CLQFile::~CLQFile()
{
    Close();
}

bool CLQFile::Open(const char* path, int mode)
{
    m_path = path != nullptr ? path : "";
    if (m_file.isOpen()) {
        m_file.close();
    }
    if (path == nullptr) {
        return false;
    }
    for (const ModeFlags& row : kModeFlags) {
        if (row.mode == mode) {
            m_file.open(path, row.flags);
            break;
        }
    }
    return m_file.isOpen();
}

bool CLQFile::Close()
{
    m_path.clear();
    CLQAutoMutexLock guard(m_lock);
    if (!m_file.isOpen()) {
        return false;
    }
    m_file.close();
    return true;
}

bool CLQFile::IsOpen()
{
    return m_file.isOpen();
}

int64_t CLQFile::Write(const void* data, int64_t length)
{
    if (!m_file.isOpen() || data == nullptr || length <= 0) {
        return 0;
    }
    const int64_t written = m_file.write(data, static_cast<size_t>(length));
    return written > 0 ? written : 0;
}

int64_t CLQFile::Read(void* buffer, int64_t length)
{
    if (!m_file.isOpen() || buffer == nullptr || length <= 0) {
        return 0;
    }
    const int64_t got = m_file.read(buffer, static_cast<size_t>(length));
    return got > 0 ? got : 0;
}

int64_t CLQFile::GetSize()
{
    return m_file.isOpen() ? m_file.getLength() : 0;
}

bool CLQFile::Seek(int64_t offset, int whence)
{
    if (!m_file.isOpen()) {
        return false;
    }
    int64_t base = 0;
    switch (whence) {
    case 0:
        base = 0;
        break;
    case 1:
        base = m_file.getPosition();
        break;
    case 2:
        base = m_file.getLength();
        break;
    default:
        // An origin the file does not know must not pass for a seek.
        return false;
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
        return false;
    }
    return m_file.seek(offset, whence) == target;
}

const char* CLQFile::GetPath()
{
    return m_path.c_str();
}

}  // namespace Lindqual
}  // namespace Tavemo
