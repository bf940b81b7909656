// Packets with the default packet manager (one system allocation per packet):
// sizes and capacities, the extension area, windows, wrapped caller buffers
// and adopted storage, sharing between copies and threads.
#include "Memory/CPacket.h"
#include "Memory/CPacketManager.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Baskel3/Log.h"
#include "TestSupport.h"

using Tavemo::Memory::CPacket;
using Tavemo::Memory::CPacketManager;
using Tavemo::Memory::PacketAdoptReleaseProc;
using Tavemo::Memory::PacketReleaseProc;

namespace {

// Records every call of a release callback.
struct ReleaseLog {
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> calls;
    void onRelease(void* data, size_t size)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.emplace_back(data, size);
    }
    PacketReleaseProc proc() { return PacketReleaseProc(&ReleaseLog::onRelease, this); }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
};

// Lines the logger writes while `fn` runs, at info level.
template <class F>
std::string logOf(F fn)
{
    const int level = Tavemo::Baskel::getPrintLevel();
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_INFO);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    Tavemo::Baskel::setPrintLevel(level);
    return out;
}

TEST(Packet, ManagerPacketSizesAndCapacities)
{
    struct Case {
        size_t size;
        size_t extSize;
        size_t capacity;   // the size rounded up to the default alignment of 4
    };
    const std::vector<Case> cases = {
        {100, 8, 100}, {0, 0, 0}, {1, 0, 4}, {101, 255, 104}, {4096, 1, 4096}, {102400, 16, 102400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " ext " + std::to_string(c.extSize));
        CPacket p(c.size, c.extSize);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.size(), c.size);
        EXPECT_EQ(p.capacity(), c.capacity);
        EXPECT_EQ(p.getExtSize(), c.extSize);
        EXPECT_EQ(p.getExtBuffer() == nullptr, c.extSize == 0);
        ASSERT_NE(p.getBuffer(), nullptr);
        // Data and extension areas are fully writable and leave the storage
        // record intact (ASan reports any byte outside the block).
        std::memset(p.getBuffer(), 0xEE, p.capacity());
        if (c.extSize)
            std::memset(p.getExtBuffer(), 0xDD, c.extSize);
        EXPECT_EQ(p.size(), c.size);
        EXPECT_EQ(p.capacity(), c.capacity);
        EXPECT_EQ(p.getExtSize(), c.extSize);
        if (c.capacity) {
            EXPECT_EQ(p.getBuffer()[p.capacity() - 1], 0xEE);
        }
    }
}

TEST(Packet, PutBufferTakesWhatFitsAndResizeKeepsWithinCapacity)
{
    CPacket p(100, 8);
    const std::vector<uint8_t> bytes = remuxel_test::Rng(5).bytes(150);
    EXPECT_EQ(p.putBuffer(bytes.data(), bytes.size()), 0u);   // full: size == capacity
    ASSERT_TRUE(p.resize(0));
    EXPECT_EQ(p.putBuffer(bytes.data(), 30), 30u);
    EXPECT_EQ(p.putBuffer(bytes.data() + 30, 120), 70u);
    EXPECT_EQ(p.size(), 100u);
    EXPECT_EQ(std::memcmp(p.getBuffer(), bytes.data(), 100), 0);
    EXPECT_EQ(p.putBuffer(bytes.data(), 1), 0u);
    EXPECT_EQ(p.putBuffer(nullptr, 10), 0u);

    EXPECT_TRUE(p.resize(p.capacity()));
    EXPECT_TRUE(p.resize(40));
    EXPECT_FALSE(p.resize(p.capacity() + 1));
    EXPECT_FALSE(p.resize(SIZE_MAX));
    EXPECT_EQ(p.size(), 40u);
}

TEST(Packet, EmptyPacketAnswersNeutralValues)
{
    CPacket p;
    const uint8_t byte = 1;
    EXPECT_FALSE(p.valid());
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.capacity(), 0u);
    EXPECT_EQ(p.getBuffer(), nullptr);
    EXPECT_EQ(p.getExtBuffer(), nullptr);
    EXPECT_EQ(p.getExtSize(), 0u);
    EXPECT_FALSE(p.resize(0));
    EXPECT_EQ(p.putBuffer(&byte, 1), 0u);
    p.clear();
    CPacket copy(p);
    EXPECT_FALSE(copy.valid());
    copy = CPacket(8, 0);
    EXPECT_TRUE(copy.valid());
    copy = p;
    EXPECT_FALSE(copy.valid());
}

// The extension size is kept in 8 bits: 0 to 255 are accepted; anything
// larger is refused instead of being cut to its low byte while the caller
// writes the full size.
TEST(Packet, ExtensionAreaLimits)
{
    uint8_t buffer[64] = {};
    struct Case {
        size_t extSize;
        bool valid;
    };
    const std::vector<Case> cases = {{0, true}, {1, true}, {254, true}, {255, true}, {256, false}, {257, false},
                                     {511, false}, {SIZE_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ext " + std::to_string(c.extSize));
        ReleaseLog log;
        CPacket parent(64, 0);
        std::vector<CPacket> forms;
        forms.emplace_back(size_t(32), c.extSize);
        forms.emplace_back(parent, size_t(8), size_t(16), c.extSize);
        forms.emplace_back(static_cast<void*>(buffer), sizeof buffer, c.extSize, log.proc());
        forms.emplace_back(size_t(64), PacketAdoptReleaseProc(), nullptr, c.extSize);
        for (size_t i = 0; i < forms.size(); ++i) {
            SCOPED_TRACE("form " + std::to_string(i));
            CPacket& p = forms[i];
            ASSERT_EQ(p.valid(), c.valid);
            EXPECT_EQ(p.getExtSize(), c.valid ? c.extSize : 0);
            if (c.valid && c.extSize) {
                ASSERT_NE(p.getExtBuffer(), nullptr);
                std::memset(p.getExtBuffer(), 0x5A, c.extSize);
            } else {
                EXPECT_EQ(p.getExtBuffer(), nullptr);
            }
        }
        forms.clear();
        // A wrapped buffer that could not be made stays the caller's.
        EXPECT_EQ(log.count(), c.valid ? 1u : 0u);
    }
}

TEST(Packet, CopiesShareTheBytes)
{
    CPacket a(16, 4);
    CPacket b(a);
    CPacket c;
    c = b;
    a.getBuffer()[3] = 0x42;
    a.getExtBuffer()[0] = 0x17;
    EXPECT_EQ(b.getBuffer(), a.getBuffer());
    EXPECT_EQ(c.getBuffer()[3], 0x42);
    EXPECT_EQ(c.getExtBuffer()[0], 0x17);
    ASSERT_TRUE(b.resize(5));
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(c.size(), 5u);
    a.clear();
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(c.size(), 5u);
    c = c;   // self-assignment keeps the storage
    EXPECT_EQ(c.size(), 5u);
}

// A window is accepted only when offset < parent size and
// size <= parent size - offset, computed without wrapping or narrowing
// 64-bit values.
TEST(Packet, WindowBounds)
{
    struct Case {
        const char* name;
        size_t parentSize;
        size_t offset;
        size_t size;
        bool valid;
    };
    const size_t k4G = size_t(1) << 32;
    const std::vector<Case> cases = {
        {"whole parent", 100, 0, 100, true},
        {"last byte", 100, 99, 1, true},
        {"empty window inside", 100, 50, 0, true},
        {"offset at the end", 100, 100, 0, false},
        {"offset past the end", 100, 101, 0, false},
        {"one byte too long", 100, 1, 100, false},
        {"offset plus size wraps", 100, 2, SIZE_MAX - 1, false},
        {"offset plus size wraps to the parent size", 100, 10, SIZE_MAX - 9, false},
        {"size with a high word", 100, 0, k4G + 10, false},
        {"offset with a high word", 100, k4G + 10, 10, false},
        {"largest offset", 100, SIZE_MAX, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPacket parent(c.parentSize, 0);
        for (size_t i = 0; i < c.parentSize; ++i)
            parent.getBuffer()[i] = uint8_t(i);
        std::string log = logOf([&] {
            CPacket w(parent, c.offset, c.size, 0);
            ASSERT_EQ(w.valid(), c.valid);
            if (c.valid) {
                EXPECT_EQ(w.size(), c.size);
                EXPECT_EQ(w.capacity(), c.size);
                EXPECT_EQ(w.getBuffer(), parent.getBuffer() + c.offset);
            }
        });
        EXPECT_EQ(log.find("offset or size is invalid") != std::string::npos, !c.valid) << log;
    }

    // No parent storage at all.
    CPacket empty;
    EXPECT_FALSE(CPacket(empty, 0, 0, 0).valid());
}

TEST(Packet, WindowKeepsItsParentAlive)
{
    ReleaseLog log;
    std::vector<uint8_t> bytes = remuxel_test::Rng(9).bytes(256);
    CPacket window;
    CPacket inner;
    {
        CPacket parent(bytes.data(), bytes.size(), log.proc());
        window = CPacket(parent, 0, parent.size(), 2);
        ASSERT_TRUE(window.valid());
        inner = CPacket(window, 100, 50, 0);
        ASSERT_TRUE(inner.valid());
    }
    // The parent handle is gone; its buffer is still held.
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(inner.getBuffer(), bytes.data() + 100);
    EXPECT_EQ(inner.getBuffer()[0], bytes[100]);
    // Writes through a window land in the parent's bytes.
    const uint8_t flipped = uint8_t(~bytes[100]);
    inner.getBuffer()[0] = flipped;
    EXPECT_EQ(window.getBuffer()[100], flipped);
    EXPECT_EQ(bytes[100], flipped);

    window.clear();
    EXPECT_EQ(log.count(), 0u);   // a window of a window holds the bytes too
    inner.clear();
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.calls[0].first, bytes.data());
    EXPECT_EQ(log.calls[0].second, bytes.size());

    // A window over a manager packet: ASan reports a use after free if the
    // parent's block went early.
    CPacket w2;
    {
        CPacket parent(1000, 0);
        std::memset(parent.getBuffer(), 0x33, 1000);
        w2 = CPacket(parent, 10, 990, 0);
    }
    for (size_t i = 0; i < w2.size(); ++i)
        ASSERT_EQ(w2.getBuffer()[i], 0x33);
}

// Long chains of windows of windows release without nesting.
TEST(Packet, DeepWindowChainReleasesCleanly)
{
    ReleaseLog log;
    std::vector<uint8_t> bytes(200000, 7);
    CPacket current(bytes.data(), bytes.size(), log.proc());
    for (int i = 0; i < 100000; ++i)
        current = CPacket(current, 1, current.size() - 1, 0);
    EXPECT_EQ(current.size(), bytes.size() - 100000);
    EXPECT_EQ(current.getBuffer(), bytes.data() + 100000);
    EXPECT_EQ(log.count(), 0u);
    current.clear();
    EXPECT_EQ(log.count(), 1u);
}

TEST(Packet, WrappedBufferReleasedOnceWithItsPointerAndLength)
{
    struct Case {
        const char* name;
        size_t copies;
        size_t resizeTo;   // a resize does not change what is handed back
    };
    const std::vector<Case> cases = {{"one handle", 1, 64}, {"five copies", 5, 64}, {"resized to zero", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseLog log;
        uint8_t buffer[64];
        {
            std::vector<CPacket> handles(1, CPacket(buffer, sizeof buffer, log.proc()));
            ASSERT_TRUE(handles[0].valid());
            EXPECT_EQ(handles[0].size(), 64u);
            EXPECT_EQ(handles[0].capacity(), 64u);
            EXPECT_EQ(handles[0].getBuffer(), buffer);
            EXPECT_EQ(handles[0].getExtBuffer(), nullptr);
            for (size_t i = 1; i < c.copies; ++i)
                handles.push_back(handles[0]);
            ASSERT_TRUE(handles.back().resize(c.resizeTo));
            handles.resize(1);
            EXPECT_EQ(log.count(), 0u);
        }
        ASSERT_EQ(log.count(), 1u);
        EXPECT_EQ(log.calls[0].first, buffer);
        EXPECT_EQ(log.calls[0].second, sizeof buffer);
    }

    // An empty callback is not called; a null buffer with a length is refused.
    uint8_t buffer[8];
    { CPacket p(buffer, sizeof buffer, PacketReleaseProc()); EXPECT_TRUE(p.valid()); }
    ReleaseLog log;
    EXPECT_FALSE(CPacket(nullptr, 10, log.proc()).valid());
    EXPECT_EQ(log.count(), 0u);
}

// Copies of one wrapped buffer made and dropped on several threads at once:
// the count is atomic, so the callback runs exactly once, after every
// thread is done with the bytes.
TEST(Packet, WrappedBufferReleasedOnceAcrossThreads)
{
    for (int round = 0; round < 200; ++round) {
        ReleaseLog log;
        std::vector<uint8_t> bytes(32, 0);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        {
            CPacket packet(bytes.data(), bytes.size(), log.proc());
            for (int t = 0; t < 4; ++t) {
                CPacket mine(packet);
                threads.emplace_back([mine, &go, t]() mutable {
                    while (!go.load())
                        std::this_thread::yield();
                    for (int i = 0; i < 50; ++i) {
                        CPacket a(mine);
                        CPacket b;
                        b = a;
                        CPacket w(b, size_t(t), 4, 0);
                        w.getBuffer()[0] = uint8_t(i);
                    }
                    mine.clear();
                });
            }
        }
        go = true;
        for (auto& th : threads)
            th.join();
        ASSERT_EQ(log.count(), 1u) << "round " << round;
        EXPECT_EQ(log.calls[0].first, bytes.data());
    }
}

// Adopting storage: the buffer arrives through putBuffer; the callback runs
// with (user argument, capacity) only when a buffer was supplied.
TEST(Packet, AdoptedStorage)
{
    ReleaseLog log;
    int user = 0;
    std::vector<uint8_t> storage(128, 9);
    {
        CPacket p(128, log.proc(), &user, 4);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.size(), 128u);
        EXPECT_EQ(p.capacity(), 128u);
        EXPECT_EQ(p.getBuffer(), nullptr);
        EXPECT_FALSE(CPacket(p, 0, 1, 0).valid());   // no bytes to show yet
        EXPECT_EQ(p.putBuffer(storage.data(), 100), 100u);
        EXPECT_EQ(p.getBuffer(), storage.data());
        EXPECT_EQ(p.size(), 100u);
        std::vector<uint8_t> other(128);
        EXPECT_EQ(p.putBuffer(other.data(), 10), 0u);   // the first buffer stays
        EXPECT_EQ(p.getBuffer(), storage.data());
    }
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.calls[0].first, &user);
    EXPECT_EQ(log.calls[0].second, 128u);

    // A size beyond the promised capacity is cut to it.
    ReleaseLog log2;
    {
        CPacket p(64, log2.proc(), nullptr, 0);
        EXPECT_EQ(p.putBuffer(storage.data(), 128), 64u);
        EXPECT_EQ(p.size(), 64u);
        EXPECT_FALSE(p.resize(65));
    }
    EXPECT_EQ(log2.count(), 1u);

    // Never supplied: nothing to release.
    ReleaseLog log3;
    { CPacket p(64, log3.proc(), &user, 0); }
    EXPECT_EQ(log3.count(), 0u);
}

TEST(PacketManager, DefaultsAreTheSystemPolicy)
{
    CPacket first(10, 0);   // builds the manager
    CPacketManager* manager = CPacketManager::instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, CPacketManager::instance());
    EXPECT_EQ(manager->policy(), CPacketManager::POLICY_SYSTEM);
    EXPECT_EQ(manager->alignment(), 4u);
    EXPECT_EQ(manager->poolSize(), 0u);
    EXPECT_EQ(manager->poolFreeSize(), 0u);
    const std::string dump = logOf([&] { manager->dumpState(); });
    EXPECT_NE(dump.find("CPacketManager dump: SYS Policy\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("FreeList"), std::string::npos) << dump;

    CPacketManager::PoolParameter param{8192, 1024, 16};
    const std::string config =
        logOf([&] { CPacketManager::config(CPacketManager::POLICY_POOL, nullptr, &param); });
    EXPECT_NE(config.find("PacketManagerInternal::config() failured: Packet Manager has been configured!"),
              std::string::npos)
        << config;
    EXPECT_EQ(manager->policy(), CPacketManager::POLICY_SYSTEM);
    EXPECT_EQ(manager->alignment(), 4u);
    EXPECT_EQ(manager->poolSize(), 0u);

    void* p = manager->allocate(100);
    ASSERT_NE(p, nullptr);
    const char text[] = "0123456789";
    EXPECT_EQ(manager->copy(p, text, sizeof text), p);
    EXPECT_STREQ(static_cast<char*>(p), text);
    manager->free(p);

    CPacketManager::MemoryOperator op;
    CPacketManager::getDefaultMemoryOperator(&op);
    EXPECT_FALSE(op.malloc.empty());
    EXPECT_FALSE(op.free.empty());
    EXPECT_FALSE(op.memcpy.empty());
    void* q = CPacketManager::globalNewAllocate(32);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(CPacketManager::runtimeCopy(q, text, sizeof text), q);
    CPacketManager::globalDeleteFree(q);
}

}  // namespace
