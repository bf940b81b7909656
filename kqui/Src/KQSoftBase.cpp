#include "KQSoftBase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include <dlfcn.h>
#include <iconv.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

extern char** environ;

namespace KQ_SOFT_BASE {

struct KQCriticalSection {
    std::recursive_mutex mutex;
};

// ---------------------------------------------------------------- mutexes

CKQToolMutex::CKQToolMutex() : m_pSection(new (std::nothrow) KQCriticalSection) {}
CKQToolMutex::~CKQToolMutex() { delete m_pSection; m_pSection = nullptr; }
void CKQToolMutex::Lock() { if (m_pSection) m_pSection->mutex.lock(); }
void CKQToolMutex::Unlock() { if (m_pSection) m_pSection->mutex.unlock(); }
int CKQToolMutex::TryLock() { return m_pSection && m_pSection->mutex.try_lock() ? 1 : 0; }

CKQToolAutoMutexLock::CKQToolAutoMutexLock(CKQToolMutex* pMutex) : m_pMutex(pMutex), m_bLocked(1)
{
    if (m_pMutex) m_pMutex->Lock();
}
CKQToolAutoMutexLock::~CKQToolAutoMutexLock()
{
    if (m_bLocked == 1 && m_pMutex) m_pMutex->Unlock();
    m_bLocked = 0;
}
void CKQToolAutoMutexLock::Lock() { if (m_pMutex) m_pMutex->Lock(); }
void CKQToolAutoMutexLock::Unlock()
{
    if (m_pMutex) m_pMutex->Unlock();
    m_bLocked = 0;
}

CKQMutex::CKQMutex() : m_pSection(new (std::nothrow) KQCriticalSection) {}
CKQMutex::~CKQMutex() { delete m_pSection; m_pSection = nullptr; }
void CKQMutex::Lock() { if (m_pSection) m_pSection->mutex.lock(); }
void CKQMutex::Unlock() { if (m_pSection) m_pSection->mutex.unlock(); }
int CKQMutex::TryLock() { return m_pSection && m_pSection->mutex.try_lock() ? 1 : 0; }

CKQAutoMutexLock::CKQAutoMutexLock(CKQMutex* pMutex) : m_pMutex(pMutex), m_bLocked(1)
{
    if (m_pMutex) m_pMutex->Lock();
}
CKQAutoMutexLock::~CKQAutoMutexLock()
{
    if (m_bLocked == 1 && m_pMutex) m_pMutex->Unlock();
    m_bLocked = 0;
}
void CKQAutoMutexLock::Lock() { if (m_pMutex) m_pMutex->Lock(); }
void CKQAutoMutexLock::Unlock()
{
    if (m_pMutex) m_pMutex->Unlock();
    m_bLocked = 0;
}

// ---------------------------------------------------------------- events

struct KQEventData {
    int created = 0;
    int manualReset = 0;
    std::mutex mutex;
    std::condition_variable cond;
    bool signalled = false;
};

CKQEvent::CKQEvent() : m_pData(new (std::nothrow) KQEventData) {}
CKQEvent::~CKQEvent() { delete m_pData; }

int CKQEvent::Create(int bInitialState, int bManualReset)
{
    if (!m_pData) return 0;
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    m_pData->signalled = bInitialState != 0;
    m_pData->manualReset = bManualReset;
    m_pData->created = 1;
    return 1;
}

int CKQEvent::Set()
{
    if (!m_pData) return 0;
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    if (!m_pData->created) return 0;
    m_pData->signalled = true;
    if (m_pData->manualReset) m_pData->cond.notify_all();
    else m_pData->cond.notify_one();
    return 1;
}

int CKQEvent::Reset()
{
    if (!m_pData) return 0;
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    if (!m_pData->created) return 0;
    m_pData->signalled = false;
    return 1;
}

int CKQEvent::Wait(uint32_t milliseconds)
{
    if (!m_pData) return KQ_WAIT_FAILED;
    std::unique_lock<std::mutex> lock(m_pData->mutex);
    if (!m_pData->created) return KQ_WAIT_FAILED;
    auto ready = [this] { return m_pData->signalled || !m_pData->created; };
    if (milliseconds == KQ_INFINITE) {
        m_pData->cond.wait(lock, ready);
    } else if (!m_pData->cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return KQ_WAIT_TIMEOUT;
    }
    if (!m_pData->created) return KQ_WAIT_FAILED;   // closed while waiting
    if (!m_pData->manualReset) m_pData->signalled = false;
    return KQ_WAIT_OBJECT_0;
}

int CKQEvent::Close()
{
    if (!m_pData) return 0;
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    if (m_pData->created) {
        m_pData->created = 0;
        m_pData->signalled = false;
        m_pData->cond.notify_all();
    }
    return 1;
}

// ---------------------------------------------------------------- threads

struct KQThreadData {
    int running = 0;
    bool hasHandle = false;
    pthread_t handle{};
};

namespace {
struct ThreadStart {
    KQ_THREAD_START_ROUTINE routine;
    void* param;
};

void* threadTrampoline(void* p)
{
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.routine(start.param);
    return nullptr;
}

std::atomic<uint32_t> g_nextThreadId{1};
}  // namespace

CKQThread::CKQThread() : m_pData(new (std::nothrow) KQThreadData) {}

CKQThread::~CKQThread()
{
    if (m_pData && m_pData->hasHandle) pthread_detach(m_pData->handle);
    delete m_pData;
}

int CKQThread::Create(uint32_t stackSize, KQ_THREAD_START_ROUTINE pfnStart, void* pParam, uint32_t,
                      uint32_t* pThreadId)
{
    if (!m_pData) return 0;
    if (m_pData->running || m_pData->hasHandle) return 1;
    if (!pfnStart) return 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize) pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
    auto* start = new (std::nothrow) ThreadStart{pfnStart, pParam};
    int rc = start ? pthread_create(&m_pData->handle, &attr, threadTrampoline, start) : ENOMEM;
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        m_pData->running = 0;
        return 0;
    }
    m_pData->hasHandle = true;
    m_pData->running = 1;
    if (pThreadId) *pThreadId = g_nextThreadId.fetch_add(1);
    return 1;
}

// The thread is cancelled: it ends at its next cancellation point (a blocking read, a
// sleep, a wait), unwinding its stack. The handle is released at once, as a terminated
// thread's is; the ended thread's resources go with it.
int CKQThread::Terminate(uint32_t)
{
    if (!m_pData || !m_pData->running || !m_pData->hasHandle) return 0;
    if (pthread_cancel(m_pData->handle) != 0) return 0;
    pthread_detach(m_pData->handle);
    m_pData->hasHandle = false;
    m_pData->running = 0;
    return 1;
}

int CKQThread::WaitForExit(uint32_t milliseconds)
{
    if (!m_pData || !m_pData->running || !m_pData->hasHandle) return KQ_WAIT_FAILED;
    int rc;
    if (milliseconds == KQ_INFINITE) {
        rc = pthread_join(m_pData->handle, nullptr);
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += milliseconds / 1000;
        ts.tv_nsec += long(milliseconds % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000L;
        }
        rc = pthread_timedjoin_np(m_pData->handle, nullptr, &ts);
    }
    if (rc == ETIMEDOUT || rc == EBUSY) return KQ_WAIT_TIMEOUT;
    if (rc != 0) return KQ_WAIT_FAILED;
    m_pData->hasHandle = false;
    m_pData->running = 0;
    return KQ_WAIT_OBJECT_0;
}

bool CKQThread::IsRunning() const
{
    return m_pData && (m_pData->running || m_pData->hasHandle);
}

// ---------------------------------------------------------------- text

namespace {

// Qt takes wide characters as they stand: surrogates and values past
// U+10FFFF become U+FFFD first, as for any text that is no character.
std::string wideToUtf8(const std::wstring& text)
{
    std::wstring valid = text;
    for (wchar_t& c : valid) {
        const auto code = uint32_t(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) c = wchar_t(0xFFFD);
    }
    return QString::fromStdWString(valid).toStdString();
}

// Malformed sequences (overlong forms, surrogates, truncated tails) give U+FFFD
// for each byte that starts no valid sequence.
std::wstring utf8ToWide(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdWString();
}

bool isUtf8Page(uint32_t codePage) { return codePage == KQ_CP_ACP || codePage == KQ_CP_UTF8 || codePage == 1; }

std::string iconvName(uint32_t codePage)
{
    if (codePage == KQ_CP_GBK) return "GBK";
    return "CP" + std::to_string(codePage);
}

// Converts through iconv between UTF-8 and another page; bytes it cannot take become
// a question mark (towards the page) or U+FFFD (from it).
std::string iconvConvert(const std::string& in, const char* to, const char* from, const char* bad)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::string();
    std::string out;
    char buf[1024];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof(buf);
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, size_t(dst - buf));
        if (rc == size_t(-1)) {
            if (errno == E2BIG) continue;
            out += bad;   // invalid or unmappable: skip one input byte
            ++src;
            --left;
            if (errno == EILSEQ || errno == EINVAL) {
                // resynchronise on the next UTF-8 lead byte when the input is UTF-8
                if (std::strcmp(from, "UTF-8") == 0) {
                    while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) { ++src; --left; }
                }
            }
        }
    }
    char* dst = buf;
    size_t room = sizeof(buf);
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, size_t(dst - buf));
    iconv_close(cd);
    return out;
}

}  // namespace

std::string CKQStreamConvert::WideToMulti(const std::wstring& text, uint32_t codePage)
{
    std::string utf8 = wideToUtf8(text);
    if (isUtf8Page(codePage)) return utf8;
    return iconvConvert(utf8, iconvName(codePage).c_str(), "UTF-8", "?");
}

std::wstring CKQStreamConvert::MultiToWide(const std::string& text, uint32_t codePage)
{
    if (isUtf8Page(codePage)) return utf8ToWide(text);
    return utf8ToWide(iconvConvert(text, "UTF-8", iconvName(codePage).c_str(), "\xEF\xBF\xBD"));
}

CKQStreamConvert::CKQStreamConvert() : m_bSet(false) {}
CKQStreamConvert::CKQStreamConvert(const wchar_t* pWide, uint32_t codePage) : m_bSet(false)
{
    SetWideString(pWide, codePage);
}
CKQStreamConvert::CKQStreamConvert(const char* pMulti, uint32_t codePage) : m_bSet(false)
{
    SetMultiByteString(pMulti, codePage);
}
CKQStreamConvert::CKQStreamConvert(const CKQStreamConvert& other) = default;
CKQStreamConvert& CKQStreamConvert::operator=(const CKQStreamConvert& other) = default;
CKQStreamConvert::~CKQStreamConvert() = default;

char* CKQStreamConvert::SetWideString(const wchar_t* pWide, uint32_t codePage)
{
    m_strWide = pWide ? std::wstring(pWide) : std::wstring();
    m_strMulti = WideToMulti(m_strWide, codePage);
    m_bSet = true;
    return &m_strMulti[0];
}

wchar_t* CKQStreamConvert::SetMultiByteString(const char* pMulti, uint32_t codePage)
{
    m_strMulti = pMulti ? std::string(pMulti) : std::string();
    m_strWide = MultiToWide(m_strMulti, codePage);
    m_bSet = true;
    return &m_strWide[0];
}

char* CKQStreamConvert::GetMultiByte() { return m_bSet ? &m_strMulti[0] : nullptr; }
wchar_t* CKQStreamConvert::GetWideChar() { return m_bSet ? &m_strWide[0] : nullptr; }
std::string CKQStreamConvert::GetStringA() const { return m_strMulti; }
std::wstring CKQStreamConvert::GetStringW() const { return m_strWide; }

void CKQStreamConvert::Clear()
{
    m_strMulti.clear();
    m_strWide.clear();
    m_bSet = false;
}

// ---------------------------------------------------------------- date and time

void CKQDateTime::Clear()
{
    m_nYear = m_nMonth = m_nDay = m_nHour = m_nMinute = m_nSecond = 0;
}

void CKQDateTime::SetTime(int year, int month, int day, int hour, int minute, int second)
{
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    m_nHour = hour;
    m_nMinute = minute;
    m_nSecond = second;
}

void CKQDateTime::SetTime(int32_t seconds)
{
    time_t t = seconds;
    tm local{};
    if (!localtime_r(&t, &local)) {
        Clear();
        return;
    }
    SetTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void CKQDateTime::GetCurrentTime()
{
    time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local)) {
        Clear();
        return;
    }
    SetTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {
int32_t localToSeconds(int year, int month, int day, int hour, int minute, int second)
{
    if (year > 2037) year = 2037;
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    time_t v = mktime(&t);
    if (v < 0) return 0;
    return int32_t(uint32_t(uint64_t(v)));
}
}  // namespace

int32_t CKQDateTime::GetTime() const
{
    return localToSeconds(m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond);
}

int32_t CKQDateTime::MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1900 || year > 3000 || month < 1 || month > 12 || day < 0 || hour < 0 || minute < 0 ||
        second < 0)
        return 0;
    return localToSeconds(year, month, day, hour, minute, second);
}

// ---------------------------------------------------------------- system

namespace {
std::string programDirectory()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string();
    std::string s(path, size_t(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
}  // namespace

void* CKQSystem::LoadDll(const char* pName)
{
    if (!pName) return nullptr;
    size_t len = std::strlen(pName);
    if (len < 4 || std::strcmp(pName + len - 4, ".dll") != 0) return nullptr;
    std::string stem(pName, len - 4);
    // A folder part would let the name choose what gets loaded: only the program's own folder.
    if (stem.empty() || stem.find('/') != std::string::npos || stem.find('\\') != std::string::npos)
        return nullptr;
    std::string dir = programDirectory();
    if (dir.empty()) return nullptr;
    return dlopen((dir + "lib" + stem + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* CKQSystem::GetDllFunction(void* hModule, const char* pName)
{
    if (!hModule || !pName) return nullptr;
    return dlsym(hModule, pName);
}

int CKQSystem::FreeDll(void* hModule)
{
    if (!hModule) return 0;
    return dlclose(hModule) == 0 ? 1 : 0;
}

int CKQSystem::GetModuleDirectory(void* hModule, char* pBuffer, uint32_t size)
{
    if (!pBuffer || size == 0) return 0;
    std::memset(pBuffer, 0, size);
    std::string path;
    if (!hModule) {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0) return 0;
        path.assign(buf, size_t(n));
    } else {
        link_map* map = nullptr;
        if (dlinfo(hModule, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return 0;
        path = map->l_name;
    }
    size_t copy = std::min<size_t>(path.size(), size - 1);
    std::memcpy(pBuffer, path.data(), copy);
    // Everything after the last separator is cleared; the separator stays.
    char* lastSep = nullptr;
    for (char* p = pBuffer; p < pBuffer + copy; ++p)
        if (*p == '/' || *p == '\\') lastSep = p;
    char* from = lastSep ? lastSep + 1 : pBuffer;
    std::memset(from, 0, size_t(pBuffer + size - from));
    return 1;
}

void* CKQSystem::MemSet(void* p, int value, size_t n) { return n ? std::memset(p, value, n) : p; }
void* CKQSystem::MemCopy(void* dst, const void* src, size_t n) { return n ? std::memcpy(dst, src, n) : dst; }

int CKQSystem::FormatString(char* pBuffer, size_t size, const char* pFormat, ...)
{
    if (!pBuffer || size == 0 || !pFormat) return -1;
    va_list args;
    va_start(args, pFormat);
    int rc = std::vsnprintf(pBuffer, size, pFormat, args);
    va_end(args);
    return rc;
}

char* CKQSystem::StrCopy(char* pDst, size_t size, const char* pSrc)
{
    if (!pDst || size == 0) return pDst;
    size_t n = pSrc ? std::strlen(pSrc) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(pDst, pSrc, n);
    pDst[n] = '\0';
    return pDst;
}

size_t CKQSystem::StrLength(const char* p) { return p ? std::strlen(p) : 0; }

int CKQSystem::StrCompare(const char* a, const char* b)
{
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    int rc = std::strcmp(a, b);
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

void CKQSystem::SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int CKQSystem::OpenWithShell(const char* pPath)
{
    if (!pPath || !*pPath) return 0;
    char prog[] = "xdg-open";
    char* argv[] = {prog, const_cast<char*>(pPath), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return 0;
    // Reap the opener when it ends so that no zombie stays behind.
    std::thread([pid] { int status; waitpid(pid, &status, 0); }).detach();
    return 1;
}

}  // namespace KQ_SOFT_BASE
