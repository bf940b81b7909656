// KQ_SOFT_BASE: text conversion, calendar time under a fixed TZ, events, threads, mutex
// guards and the system helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "KQSoftBase.h"

using namespace KQ_SOFT_BASE;

namespace {

// "中文 ok" and a character outside the BMP (U+1F600).
const wchar_t kWide[] = {0x4E2D, 0x6587, L' ', L'o', L'k', 0x1F600, 0};
const char kUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87 ok\xF0\x9F\x98\x80";

TEST(KQStreamConvert, Utf8RoundTripsChineseAndNonBmp)
{
    for (uint32_t cp : {uint32_t(KQ_CP_UTF8), uint32_t(KQ_CP_ACP)}) {
        SCOPED_TRACE(cp);
        CKQStreamConvert fromWide(kWide, cp);
        EXPECT_STREQ(fromWide.GetMultiByte(), kUtf8);
        EXPECT_EQ(fromWide.GetStringW(), std::wstring(kWide));
        CKQStreamConvert fromUtf8(kUtf8, cp);
        EXPECT_EQ(fromUtf8.GetStringW(), std::wstring(kWide));
        EXPECT_EQ(std::wcscmp(fromUtf8.GetWideChar(), kWide), 0);
    }
}

TEST(KQStreamConvert, GbkPageAndEdgeCases)
{
    CKQStreamConvert gbk(kWide, KQ_CP_GBK);
    // 中 D6D0, 文 CEC4; U+1F600 has no GBK form and becomes "?".
    EXPECT_EQ(gbk.GetStringA(), std::string("\xD6\xD0\xCE\xC4 ok?"));
    CKQStreamConvert back("\xD6\xD0\xCE\xC4", KQ_CP_GBK);
    EXPECT_EQ(back.GetStringW(), std::wstring(kWide, 2));

    CKQStreamConvert empty(L"", KQ_CP_UTF8);
    ASSERT_NE(empty.GetMultiByte(), nullptr);
    EXPECT_STREQ(empty.GetMultiByte(), "");
    EXPECT_STREQ(empty.GetWideChar(), L"");

    CKQStreamConvert none;
    EXPECT_EQ(none.GetMultiByte(), nullptr);
    EXPECT_EQ(none.GetWideChar(), nullptr);

    // Malformed UTF-8 (a lone continuation byte, a truncated sequence, an overlong form)
    // becomes U+FFFD, one for each byte that starts no valid sequence, never a crash.
    CKQStreamConvert bad("a\x80" "b\xE4\xB8" "c\xC0\xAF", KQ_CP_UTF8);
    EXPECT_EQ(bad.GetStringW(), std::wstring(L"a\xFFFD" L"b\xFFFD\xFFFD" L"c\xFFFD\xFFFD"));

    CKQStreamConvert copy(gbk);
    gbk.Clear();
    EXPECT_EQ(gbk.GetMultiByte(), nullptr);
    EXPECT_EQ(copy.GetStringW(), std::wstring(kWide).substr(0, 5) + wchar_t(0x1F600));
}

class KQDateTimeTz : public ::testing::Test {
protected:
    void SetUp() override { setTz("UTC0"); }
    void TearDown() override { setTz("UTC0"); }
    static void setTz(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
};

TEST_F(KQDateTimeTz, MakeTimeUnderFixedZones)
{
    EXPECT_EQ(CKQDateTime::MakeTime(2020, 1, 1, 0, 0, 0), 1577836800);
    EXPECT_EQ(CKQDateTime::MakeTime(2040, 1, 1, 0, 0, 0), CKQDateTime::MakeTime(2037, 1, 1, 0, 0, 0));
    EXPECT_EQ(CKQDateTime::MakeTime(1899, 12, 31, 0, 0, 0), 0);
    EXPECT_EQ(CKQDateTime::MakeTime(2020, 13, 1, 0, 0, 0), 0);
    EXPECT_EQ(CKQDateTime::MakeTime(2020, 1, -1, 0, 0, 0), 0);
    EXPECT_EQ(CKQDateTime::MakeTime(1960, 1, 1, 0, 0, 0), 0);   // before 1970: negative gives 0

    setTz("CST-8");   // eight hours east, no daylight saving
    EXPECT_EQ(CKQDateTime::MakeTime(2020, 1, 1, 0, 0, 0), 1577836800 - 8 * 3600);

    CKQDateTime dt;
    dt.SetTime(int32_t(1577836800));
    EXPECT_EQ(dt.GetYear(), 2020);
    EXPECT_EQ(dt.GetMonth(), 1);
    EXPECT_EQ(dt.GetDay(), 1);
    EXPECT_EQ(dt.GetHour(), 8);
    EXPECT_EQ(dt.GetTime(), 1577836800);
    dt.Clear();
    EXPECT_EQ(dt.GetYear(), 0);

    dt.GetCurrentTime();
    EXPECT_GE(dt.GetYear(), 2024);
}

TEST(KQEvent, WaitResults)
{
    CKQEvent ev;
    EXPECT_EQ(ev.Wait(0), -1);   // not created
    EXPECT_EQ(ev.Set(), 0);
    EXPECT_EQ(ev.Close(), 1);    // also when nothing was created

    ASSERT_EQ(ev.Create(0, 0), 1);   // automatic reset, not signalled
    EXPECT_EQ(ev.Wait(0), 258);
    EXPECT_EQ(ev.Set(), 1);
    EXPECT_EQ(ev.Wait(0), 0);
    EXPECT_EQ(ev.Wait(0), 258);       // the wait reset it

    CKQEvent manual;
    ASSERT_EQ(manual.Create(1, 1), 1);
    EXPECT_EQ(manual.Wait(0), 0);
    EXPECT_EQ(manual.Wait(0), 0);     // stays signalled
    EXPECT_EQ(manual.Reset(), 1);
    EXPECT_EQ(manual.Wait(10), 258);

    // An infinite wait ends when another thread signals.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.Set();
    });
    EXPECT_EQ(ev.Wait(KQ_INFINITE), 0);
    setter.join();
    EXPECT_EQ(ev.Close(), 1);
    EXPECT_EQ(ev.Wait(0), -1);
}

std::atomic<int> g_runs{0};
uint32_t countRun(void* p)
{
    g_runs++;
    auto* gate = static_cast<CKQEvent*>(p);
    gate->Wait(KQ_INFINITE);
    return 0;
}

TEST(KQThread, CreateTwiceAndWait)
{
    CKQThread thread;
    EXPECT_EQ(thread.WaitForExit(0), -1);
    EXPECT_FALSE(thread.IsRunning());
    CKQEvent gate;
    gate.Create(0, 1);
    uint32_t id = 0;
    ASSERT_EQ(thread.Create(0, countRun, &gate, 0, &id), 1);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(thread.Create(0, countRun, &gate, 0, nullptr), 1);   // no second thread
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.WaitForExit(10), 258);
    gate.Set();
    EXPECT_EQ(thread.WaitForExit(KQ_INFINITE), 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_EQ(thread.WaitForExit(0), -1);
}

struct BlockedThread {
    CKQEvent gate;
    std::atomic<bool> started{false};
    std::atomic<bool> unwound{false};
    std::atomic<bool> returned{false};
};

// Waits on an event that is never set; marks its stack's unwinding.
uint32_t blockOnEvent(void* p)
{
    auto* state = static_cast<BlockedThread*>(p);
    struct Mark {
        std::atomic<bool>& flag;
        ~Mark() { flag = true; }
    } mark{state->unwound};
    state->started = true;
    state->gate.Wait(KQ_INFINITE);
    state->returned = true;
    return 0;
}

bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag;
}

TEST(KQThread, TerminateEndsABlockedThread)
{
    CKQThread thread;
    EXPECT_EQ(thread.Terminate(1), 0);   // no thread
    BlockedThread state;
    ASSERT_EQ(state.gate.Create(0, 1), 1);
    ASSERT_EQ(thread.Create(0, blockOnEvent, &state, 0, nullptr), 1);
    ASSERT_TRUE(waitFor(state.started));
    EXPECT_NE(thread.Terminate(7), 0);
    // The holder is idle at once; the thread unwinds out of its wait without returning.
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.WaitForExit(0), -1);
    EXPECT_EQ(thread.Terminate(7), 0);
    EXPECT_TRUE(waitFor(state.unwound));
    EXPECT_FALSE(state.returned);
    // The holder starts a thread again.
    const int runs = g_runs;
    CKQEvent open;
    open.Create(1, 1);
    ASSERT_EQ(thread.Create(0, countRun, &open, 0, nullptr), 1);
    EXPECT_EQ(thread.WaitForExit(KQ_INFINITE), 0);
    EXPECT_EQ(g_runs - runs, 1);
}

bool lockedElsewhere(CKQMutex& m)
{
    bool got = false;
    std::thread t([&] {
        got = m.TryLock() != 0;
        if (got) m.Unlock();
    });
    t.join();
    return !got;
}

TEST(KQMutex, GuardsUnlockOnceAndRelock)
{
    CKQMutex m;
    {
        CKQAutoMutexLock guard(&m);
        EXPECT_TRUE(lockedElsewhere(m));
        guard.Unlock();
        EXPECT_FALSE(lockedElsewhere(m));
    }   // an early Unlock is not repeated
    EXPECT_FALSE(lockedElsewhere(m));
    {
        CKQAutoMutexLock guard(&m);
        guard.Lock();   // locked twice, released once by the guard
    }
    EXPECT_TRUE(lockedElsewhere(m));
    m.Unlock();
    EXPECT_FALSE(lockedElsewhere(m));
    EXPECT_EQ(m.TryLock(), 1);   // recursive
    EXPECT_EQ(m.TryLock(), 1);
    m.Unlock();
    m.Unlock();

    CKQToolMutex tm;
    {
        CKQToolAutoMutexLock guard(&tm);
        EXPECT_EQ(tm.TryLock(), 1);
        tm.Unlock();
    }
}

TEST(KQSystem, HelpersAreBounded)
{
    EXPECT_EQ(CKQSystem::LoadDll(nullptr), nullptr);
    EXPECT_EQ(CKQSystem::LoadDll("a.DLL"), nullptr);
    EXPECT_EQ(CKQSystem::LoadDll(".dl"), nullptr);
    EXPECT_EQ(CKQSystem::LoadDll("../evil.dll"), nullptr);
    EXPECT_EQ(CKQSystem::LoadDll("kqui_no_such_module.dll"), nullptr);

    char dir[512];
    ASSERT_EQ(CKQSystem::GetModuleDirectory(nullptr, dir, sizeof(dir)), 1);
    size_t n = std::strlen(dir);
    ASSERT_GT(n, 1u);
    EXPECT_EQ(dir[0], '/');
    EXPECT_EQ(dir[n - 1], '/');
    char tiny[4];
    std::memset(tiny, 'x', sizeof(tiny));
    EXPECT_EQ(CKQSystem::GetModuleDirectory(nullptr, tiny, sizeof(tiny)), 1);
    EXPECT_EQ(tiny[3], '\0');

    char buf[4];
    std::memset(buf, 'x', sizeof(buf));
    CKQSystem::StrCopy(buf, sizeof(buf), "abcdef");
    EXPECT_STREQ(buf, "abc");
    CKQSystem::StrCopy(buf, 0, "zz");   // size 0 copies nothing
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(CKQSystem::FormatString(buf, sizeof(buf), "%d", 12345), 5);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(CKQSystem::StrCompare("a", "b"), -1);
    EXPECT_EQ(CKQSystem::StrCompare("b", "a"), 1);
    EXPECT_EQ(CKQSystem::StrCompare("\xFF", "a"), 1);   // byte-wise, unsigned
    EXPECT_EQ(CKQSystem::StrCompare("a", "a"), 0);
    EXPECT_EQ(CKQSystem::OpenWithShell(nullptr), 0);
}

}  // namespace
