// KQ_SOFT_BASE: the small operating-system wrappers shared by the framework and the
// application: recursive mutexes with scope guards, manual/automatic events, a thread
// holder, a text kept in a multibyte and a wide form, a calendar time record and static
// system helpers. They know nothing of the framework or of Qt.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KQWinTypes.h"

namespace KQ_SOFT_BASE {

// Results of CKQEvent::Wait and CKQThread::WaitForExit, as the Windows waits answer them.
enum : int { KQ_WAIT_OBJECT_0 = 0, KQ_WAIT_TIMEOUT = 258, KQ_WAIT_FAILED = -1 };
// A wait of this many milliseconds never times out.
constexpr uint32_t KQ_INFINITE = 0xFFFFFFFFu;

// Code pages understood by CKQStreamConvert. The system "ANSI" code page is UTF-8 here.
enum : uint32_t { KQ_CP_ACP = 0, KQ_CP_GBK = 936, KQ_CP_UTF8 = 65001 };

struct KQCriticalSection;

// Re-entrant critical section; the same thread may lock it again.
class CKQToolMutex {
public:
    CKQToolMutex();
    virtual ~CKQToolMutex();
    CKQToolMutex(const CKQToolMutex&) = delete;
    CKQToolMutex& operator=(const CKQToolMutex&) = delete;
    void Lock();
    void Unlock();
    // Non-zero when the section was entered; 0 when it is held elsewhere or missing.
    int TryLock();

private:
    KQCriticalSection* m_pSection;
};

class CKQToolAutoMutexLock {
public:
    explicit CKQToolAutoMutexLock(CKQToolMutex* pMutex);
    virtual ~CKQToolAutoMutexLock();
    CKQToolAutoMutexLock(const CKQToolAutoMutexLock&) = delete;
    CKQToolAutoMutexLock& operator=(const CKQToolAutoMutexLock&) = delete;
    // Locks once more; the guard still unlocks only once at its end.
    void Lock();
    // Unlocks now; the destructor then leaves the mutex alone.
    void Unlock();

private:
    CKQToolMutex* m_pMutex;
    int m_bLocked;
};

class CKQMutex {
public:
    CKQMutex();
    virtual ~CKQMutex();
    CKQMutex(const CKQMutex&) = delete;
    CKQMutex& operator=(const CKQMutex&) = delete;
    void Lock();
    void Unlock();
    int TryLock();

private:
    KQCriticalSection* m_pSection;
};

class CKQAutoMutexLock {
public:
    explicit CKQAutoMutexLock(CKQMutex* pMutex);
    virtual ~CKQAutoMutexLock();
    CKQAutoMutexLock(const CKQAutoMutexLock&) = delete;
    CKQAutoMutexLock& operator=(const CKQAutoMutexLock&) = delete;
    void Lock();
    void Unlock();

private:
    CKQMutex* m_pMutex;
    int m_bLocked;
};

struct KQEventData;

// Manual- or automatic-reset event (mutex and condition variable).
class CKQEvent {
public:
    CKQEvent();
    virtual ~CKQEvent();
    CKQEvent(const CKQEvent&) = delete;
    CKQEvent& operator=(const CKQEvent&) = delete;
    // 1 on success; creating again replaces the previous event.
    int Create(int bInitialState, int bManualReset);
    int Set();     // 1, or 0 when not created
    int Reset();   // 1, or 0 when not created
    // 0 signalled, 258 timed out, -1 not created. An automatic-reset event is reset by the
    // wait that sees it signalled.
    int Wait(uint32_t milliseconds);
    // 1 (also when nothing was created).
    int Close();

private:
    KQEventData* m_pData;
};

struct KQThreadData;

typedef uint32_t (*KQ_THREAD_START_ROUTINE)(void* pParam);

// Holder of one thread.
class CKQThread {
public:
    CKQThread();
    virtual ~CKQThread();
    CKQThread(const CKQThread&) = delete;
    CKQThread& operator=(const CKQThread&) = delete;
    // 1 when the thread runs (also when it already did); 0 on failure. The creation flags
    // are not used. pThreadId, when given, receives a process-unique number.
    int Create(uint32_t stackSize, KQ_THREAD_START_ROUTINE pfnStart, void* pParam, uint32_t flags,
               uint32_t* pThreadId);
    // Ends a running thread: non-zero when it was cancelled (it ends at its next blocking
    // call or wait, and the holder is idle at once), 0 when no thread runs or the system
    // refused. The exit code is not used. A thread that never blocks is not ended.
    int Terminate(uint32_t exitCode);
    // 0 when the thread ended (its handle is released), 258 on time-out, -1 when no
    // thread is held.
    int WaitForExit(uint32_t milliseconds);
    bool IsRunning() const;
    void* GetThreadData() const { return m_pData; }

private:
    KQThreadData* m_pData;
};

// A text held as multibyte bytes and as wide characters at once, converted through a
// code page: 0 and 65001 are UTF-8, 936 is GBK (through iconv); other pages through iconv
// as "CP<n>". Invalid input becomes U+FFFD (or "?" where the page cannot hold it).
class CKQStreamConvert {
public:
    CKQStreamConvert();
    CKQStreamConvert(const wchar_t* pWide, uint32_t codePage);
    CKQStreamConvert(const char* pMulti, uint32_t codePage);
    CKQStreamConvert(const CKQStreamConvert& other);
    CKQStreamConvert& operator=(const CKQStreamConvert& other);
    virtual ~CKQStreamConvert();

    // Null input is taken as the empty text. Each returns the other form.
    char* SetWideString(const wchar_t* pWide, uint32_t codePage);
    wchar_t* SetMultiByteString(const char* pMulti, uint32_t codePage);

    // Null until a text was set.
    char* GetMultiByte();
    wchar_t* GetWideChar();
    std::string GetStringA() const;
    std::wstring GetStringW() const;
    void Clear();

    // The conversions themselves.
    static std::string WideToMulti(const std::wstring& text, uint32_t codePage);
    static std::wstring MultiToWide(const std::string& text, uint32_t codePage);

private:
    bool m_bSet;
    std::string m_strMulti;
    std::wstring m_strWide;
};

// Calendar time in local time, six plain ints.
class CKQDateTime {
public:
    CKQDateTime() { Clear(); }
    int GetYear() const { return m_nYear; }
    int GetMonth() const { return m_nMonth; }
    int GetDay() const { return m_nDay; }
    int GetHour() const { return m_nHour; }
    int GetMinute() const { return m_nMinute; }
    int GetSecond() const { return m_nSecond; }
    void Clear();
    void SetTime(int year, int month, int day, int hour, int minute, int second);
    // Fills the fields from the local time of a seconds value since 1970.
    void SetTime(int32_t seconds);
    // Fills this record from the current local time.
    void GetCurrentTime();
    // Seconds since 1970 of the local time held (daylight saving decided by the system);
    // years after 2037 count as 2037, a negative result gives 0.
    int32_t GetTime() const;
    // 0 for a year outside 1900..3000, a month outside 1..12 or a negative day, hour,
    // minute or second; otherwise as GetTime.
    static int32_t MakeTime(int year, int month, int day, int hour, int minute, int second);

private:
    int m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond;
};

class CKQSystem {
public:
    CKQSystem() {}
    virtual ~CKQSystem() {}
    // Loads lib<stem>.so from the program's own folder for a name "<stem>.dll" (exact lower
    // case suffix, no folder part); any other name gives null.
    static void* LoadDll(const char* pName);
    static void* GetDllFunction(void* hModule, const char* pName);
    // Non-zero on success.
    static int FreeDll(void* hModule);
    // The folder of the module (null: the program) with its trailing "/", in at most
    // size - 1 bytes and terminated; the rest of the buffer is zero. 0 on failure.
    static int GetModuleDirectory(void* hModule, char* pBuffer, uint32_t size);
    static void* MemSet(void* p, int value, size_t n);
    static void* MemCopy(void* dst, const void* src, size_t n);
    // Formats into at most size - 1 bytes and terminates; answers vsnprintf's result.
    static int FormatString(char* pBuffer, size_t size, const char* pFormat, ...);
    // Copies at most size - 1 bytes and terminates; size 0 copies nothing.
    static char* StrCopy(char* pDst, size_t size, const char* pSrc);
    static size_t StrLength(const char* p);
    // Byte-wise compare: -1, 0 or 1.
    static int StrCompare(const char* a, const char* b);
    static void SleepMs(uint32_t milliseconds);
    // Opens a file or folder with the desktop's default handler (xdg-open, argv only).
    // Non-zero when the handler could be started.
    static int OpenWithShell(const char* pPath);
};

}  // namespace KQ_SOFT_BASE
