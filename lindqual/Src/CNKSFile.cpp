#include "CNKSFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string.h>

#include "Baskel3/Log.h"
#include "Baskel3/ModuleLoader.h"
#include "LQHelpers.h"

namespace Tavemo {
namespace Lindqual {

static_assert(sizeof(NKSLoginBlock) == 136, "the adapter reads a 136-byte login block");

const char kNksAdapterLibrary[] = "libNKSAdapter.so";
const char* const kNksFunctionNames[11] = {
    "nksCreate",   "nksClose",     "nksOpenFile",      "nksRead",          "nksSeek",         "nksTell",
    "nksCloseFile", "isNKSHandleValid", "isNKSFileHandleValid", "nksGetLastError", "nksGetErrorMsg",
};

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

// Wipes a secret so that the compiler cannot drop the stores.
void Wipe(void* data, size_t length)
{
    if (data != nullptr && length != 0)
        ::explicit_bzero(data, length);
}

void WipeString(std::string& s)
{
    if (!s.empty())
        Wipe(&s[0], s.size());
    s.clear();
}

#define NKS_WARN(...)                                                                                        \
    ::Tavemo::Baskel::printLog(::Tavemo::Baskel::LOG_WARN, "QUORREL", __FILE__,                             \
                               "Tavemo::Lindqual::CNKSFile::Init", __LINE__, "", __VA_ARGS__)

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
    const bool ok = CopyText(info->user, sizeof info->user, parts.user) &&
                    CopyText(info->password, sizeof info->password, parts.password) &&
                    CopyText(info->host, sizeof info->host, parts.host);
    if (!ok)
        Wipe(info, sizeof *info);
    return ok;
}

CNKSFile::CNKSFile(const NKSConnectInfo& info)
{
    Init(info);
}

void CNKSFile::Init(const NKSConnectInfo& info)
{
    m_module = Baskel::loadProgramModule(kNksAdapterLibrary);
    if (m_module == nullptr) {
        NKS_WARN("Load NKSAdapter library fail\n");
        return;
    }
    void* found[11];
    for (int i = 0; i < 11; ++i) {
        found[i] = Baskel::moduleSymbol(m_module, kNksFunctionNames[i]);
        // The names are the library's own: nothing of the location is logged.
        if (found[i] == nullptr && i < 9)
            NKS_WARN("NKSAdapter library has no function %s\n", kNksFunctionNames[i]);
    }
    m_create = reinterpret_cast<CreateFn>(found[0]);
    m_close = reinterpret_cast<CloseFn>(found[1]);
    m_openFile = reinterpret_cast<OpenFileFn>(found[2]);
    m_read = reinterpret_cast<ReadFn>(found[3]);
    m_seek = reinterpret_cast<SeekFn>(found[4]);
    m_tell = reinterpret_cast<TellFn>(found[5]);
    m_closeFile = reinterpret_cast<CloseFileFn>(found[6]);
    m_handleValid = reinterpret_cast<ValidFn>(found[7]);
    m_fileHandleValid = reinterpret_cast<ValidFn>(found[8]);
    m_getLastError = found[9];
    m_getErrorMsg = found[10];
    if (m_create == nullptr)
        return;
    // The login block points into a copy that is wiped as soon as the
    // connection is made: no password stays in this object.
    NKSConnectInfo copy = info;
    NKSLoginBlock login;
    std::memset(&login, 0, sizeof login);
    login.host = copy.host;
    login.port = copy.port;
    login.user = copy.user;
    login.password = copy.password;
    m_connection = m_create(&login);
    Wipe(&copy, sizeof copy);
    Wipe(&login, sizeof login);
    m_ready = true;
}

CNKSFile::~CNKSFile()
{
    Close();
    if (m_close != nullptr && m_handleValid != nullptr && m_handleValid(m_connection) != 0) {
        m_close(m_connection);
        m_connection = 0;
    }
    WipeString(m_path);
    if (m_module != nullptr)
        Baskel::freeModule(m_module);
}

bool CNKSFile::FileValid()
{
    return m_ready && m_fileHandleValid != nullptr && m_fileHandleValid(m_file) == 1;
}

bool CNKSFile::Open(const char* path, int mode)
{
    if (!m_ready || m_openFile == nullptr || m_fileHandleValid == nullptr || m_handleValid == nullptr ||
        m_handleValid(m_connection) == 0 || mode != 0 || path == nullptr)
        return false;
    if (FileValid())
        Close();
    WipeString(m_path);
    m_path = path;
    m_size = -1;
    NKSLoginRecord record;
    record.port = 0;
    const bool split = SplitNksUrl(path, &record);
    // Only the path part is used here; the password goes at once.
    WipeString(record.password);
    if (!split)
        return false;
    m_file = m_openFile(m_connection, record.path.c_str(), 1);
    return m_fileHandleValid(m_file) == 1;
}

bool CNKSFile::Close()
{
    if (!m_ready)
        return false;
    if (m_closeFile == nullptr)
        return true;
    if (m_fileHandleValid != nullptr && m_fileHandleValid(m_file) != 0) {
        m_closeFile(m_file);
        m_file = 0;
    }
    return true;
}

bool CNKSFile::IsOpen()
{
    return FileValid();
}

int64_t CNKSFile::Write(const void* /*data*/, int64_t /*length*/)
{
    return 0;
}

int64_t CNKSFile::Read(void* buffer, int64_t length)
{
    if (!m_ready || m_read == nullptr || m_fileHandleValid == nullptr || m_fileHandleValid(m_file) == 0 ||
        buffer == nullptr || length <= 0)
        return 0;
    int64_t got = 0;
    while (got < length) {
        const int64_t ask = std::min<int64_t>(length - got, INT_MAX);
        const int r = m_read(m_file, static_cast<uint8_t*>(buffer) + got, static_cast<int>(ask));
        if (r > 0) {
            got += std::min<int64_t>(r, ask);
        } else if (r == -1) {
            Close();
            break;
        } else {
            // 0 is the end of the file; asking again would wait for ever.
            break;
        }
    }
    return got;
}

int64_t CNKSFile::GetSize()
{
    if (!m_ready)
        return -1;
    if (m_size >= 0)
        return m_size;
    if (m_seek == nullptr || m_tell == nullptr || !FileValid())
        return -1;
    const int64_t position = m_tell(m_file);
    m_seek(m_file, 0, 2);
    const int64_t size = m_tell(m_file);
    m_seek(m_file, position, 0);
    m_size = size;
    return m_size;
}

bool CNKSFile::Seek(int64_t offset, int whence)
{
    if (!m_ready || m_seek == nullptr || !FileValid())
        return false;
    return m_seek(m_file, offset, whence) == 1;
}

const char* CNKSFile::GetPath()
{
    return m_path.c_str();
}

}  // namespace Lindqual
}  // namespace Tavemo
