#include "CNKSFile.h"

#include <cstring>

namespace Tavemo {
namespace Lindqual {

namespace {

const char kPrefix[] = "nks://";

bool CopyText(char* dst, size_t capacity, const char* begin, const char* end)
{
    const size_t length = static_cast<size_t>(end - begin);
    if (length >= capacity) {
        return false;
    }
    std::memcpy(dst, begin, length);
    dst[length] = '\0';
    return true;
}

}  // namespace

bool ParseNKSLocation(const char* location, NKSConnectInfo* info)
{
    if (location == nullptr || info == nullptr ||
        std::strncmp(location, kPrefix, sizeof kPrefix - 1) != 0) {
        return false;
    }
    std::memset(info, 0, sizeof *info);
    const char* user = location + sizeof kPrefix - 1;
    const char* at = std::strchr(user, '@');
    if (at == nullptr) {
        return false;
    }
    const char* colon = static_cast<const char*>(std::memchr(user, ':', static_cast<size_t>(at - user)));
    if (colon == nullptr) {
        return false;
    }
    const char* host = at + 1;
    const char* slash = std::strchr(host, '/');
    if (slash == nullptr) {
        return false;
    }
    const char* portSep = static_cast<const char*>(std::memchr(host, ':', static_cast<size_t>(slash - host)));
    if (portSep == nullptr || portSep == host || portSep + 1 == slash) {
        return false;
    }
    int32_t port = 0;
    for (const char* p = portSep + 1; p < slash; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        port = port * 10 + (*p - '0');
        if (port > 65535) {
            return false;
        }
    }
    info->port = port;
    return CopyText(info->user, sizeof info->user, user, colon) &&
           CopyText(info->password, sizeof info->password, colon + 1, at) &&
           CopyText(info->host, sizeof info->host, host, portSep);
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
