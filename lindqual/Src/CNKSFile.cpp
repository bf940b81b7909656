#include "CNKSFile.h"

#include <cstring>

#include "LQHelpers.h"

namespace Tavemo {
namespace Lindqual {

namespace {

bool CopyText(char* dst, size_t capacity, std::string_view text)
{
    if (text.size() >= capacity) {
        return false;
    }
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return true;
}

}  // namespace

bool ParseNKSLocation(const char* location, NKSConnectInfo* info)
{
    if (info == nullptr || !IsNksLocation(location)) {
        return false;
    }
    // Cleared before the split, so that a location of the wrong shape leaves
    // no stale host or credentials in the record.
    std::memset(info, 0, sizeof *info);
    NksLocationParts parts;
    if (!SplitNksLocation(location, &parts)) {
        return false;
    }
    info->port = parts.port;
    return CopyText(info->user, sizeof info->user, parts.user) &&
           CopyText(info->password, sizeof info->password, parts.password) &&
           CopyText(info->host, sizeof info->host, parts.host);
}

CNKSFile::CNKSFile(const NKSConnectInfo& info) : m_info(info) {}

CNKSFile::~CNKSFile()
{
    // The record holds a password.
    std::memset(&m_info, 0, sizeof m_info);
}

bool CNKSFile::Open(const char* path, int /*mode*/)
{
    m_path = path != nullptr ? path : "";
    // No adapter library is available to reach the location.
    return false;
}

bool CNKSFile::Close()
{
    m_path.clear();
    return false;
}

bool CNKSFile::IsOpen()
{
    return false;
}

int64_t CNKSFile::Write(const void* /*data*/, int64_t /*length*/)
{
    return 0;
}

int64_t CNKSFile::Read(void* /*buffer*/, int64_t /*length*/)
{
    return 0;
}

int64_t CNKSFile::GetSize()
{
    return 0;
}

bool CNKSFile::Seek(int64_t /*offset*/, int /*whence*/)
{
    return false;
}

const char* CNKSFile::GetPath()
{
    return m_path.c_str();
}

}  // namespace Lindqual
}  // namespace Tavemo
