// The output buffer, the block list, the output file and the debug copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CDebugCopy.h"
#include "CVTBlockList.h"
#include "CVTBuffer.h"
#include "CVTFile.h"
#include "CVTMutex.h"
#include "TestSupport.h"
#include "VeltraneTypes.h"

using namespace Tavemo::Veltrane;
using remuxel_test::TempDir;

namespace {

TEST(CVTBuffer, GrowsByDoublingThenInSteps)
{
    CVTBuffer buffer;
    std::vector<uint8_t> bytes(100000, 0x5A);
    std::vector<uint32_t> seen;
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        ASSERT_EQ(buffer.Append(bytes.data() + at, 1000), 0);
        if (seen.empty() || seen.back() != buffer.capacity())
            seen.push_back(buffer.capacity());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{16384, 32768, 65536, 131072}));
    EXPECT_EQ(buffer.used(), 100000u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.used()), bytes);

    // Past 256,000 bytes the capacity grows by a quarter, at least 65,536.
    std::vector<uint8_t> more(200000, 0x33);
    ASSERT_EQ(buffer.Append(more.data(), static_cast<uint32_t>(more.size())), 0);
    EXPECT_EQ(buffer.capacity(), 327680u);
    EXPECT_EQ(buffer.used(), 300000u);
    EXPECT_EQ(buffer.data()[99999], 0x5A);
    EXPECT_EQ(buffer.data()[100000], 0x33);

    // A block of a large picture is reserved in one growth, to the first
    // capacity of the steps (a quarter more each past 256,000) that holds it,
    // not 64 KB at a time with a copy of everything each time.
    uint8_t* area = buffer.Reserve(3000000);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area, buffer.data() + 300000);
    EXPECT_EQ(buffer.capacity(), 3814696u);
    EXPECT_EQ(buffer.data()[99999], 0x5A);
    EXPECT_EQ(buffer.data()[299999], 0x33);
    std::memset(area, 0x77, 3000000);
    EXPECT_TRUE(buffer.TakeWritten(area, 3000000));
    EXPECT_EQ(buffer.used(), 3300000u);

    buffer.Clear();
    EXPECT_EQ(buffer.used(), 0u);
    EXPECT_EQ(buffer.capacity(), 3814696u);
}

TEST(CVTBuffer, EdgeCases)
{
    CVTBuffer buffer;
    const uint8_t byte = 1;
    EXPECT_EQ(buffer.Append(&byte, 0), 0);
    EXPECT_TRUE(buffer.empty()) << "an empty append allocates nothing";
    EXPECT_EQ(buffer.Append(nullptr, 5), 1);
    EXPECT_EQ(buffer.TryAppend(&byte, 1), ConvErrorNoMemory) << "no storage yet";
    EXPECT_EQ(buffer.Allocate(4), 0);
    EXPECT_EQ(buffer.capacity(), 4u);
    EXPECT_EQ(buffer.data()[3], 0) << "allocated storage is zero-filled";
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(buffer.TryAppend(five, 5), ConvErrorNoMemory);
    EXPECT_EQ(buffer.TryAppend(five, 4), 0);
    EXPECT_EQ(buffer.Grow(), 0);
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_EQ(buffer.used(), 4u);
    EXPECT_EQ(buffer.data()[3], 4);
    // More than a buffer can ever hold is out of memory, not a key's error,
    // and the bytes held stay.
    EXPECT_EQ(buffer.Append(five, UINT32_MAX), ConvErrorNoMemory);
    EXPECT_EQ(buffer.Reserve(UINT32_MAX), nullptr);
    EXPECT_EQ(buffer.used(), 4u);
    EXPECT_EQ(buffer.data()[3], 4);
}

// The output buffer lends its free memory to the writer: a block written
// there is taken in place; any other block, even one that lies in the lent
// memory but not right behind the used bytes, is copied as before.
TEST(CVTBuffer, LendsItsFreeMemory)
{
    CVTBuffer buffer;
    const uint8_t head[3] = {1, 2, 3};
    ASSERT_EQ(buffer.Append(head, 3), 0);
    uint8_t* area = buffer.Reserve(100000);
    ASSERT_NE(area, nullptr);
    EXPECT_GE(buffer.capacity(), 100003u);
    EXPECT_EQ(area, buffer.data() + 3);
    EXPECT_EQ(buffer.data()[2], 3) << "growing keeps the used bytes";
    for (int i = 0; i < 5; ++i)
        area[i] = static_cast<uint8_t>(10 + i);
    EXPECT_TRUE(buffer.TakeWritten(area, 5));
    EXPECT_EQ(buffer.used(), 8u);
    EXPECT_FALSE(buffer.TakeWritten(area, 5)) << "no longer behind the used bytes";
    EXPECT_FALSE(buffer.TakeWritten(buffer.data() + 8, buffer.capacity())) << "past the memory";
    EXPECT_FALSE(buffer.TakeWritten(head, 3));
    ASSERT_EQ(buffer.Append(head, 3), 0);
    const std::vector<uint8_t> expected = {1, 2, 3, 10, 11, 12, 13, 14, 1, 2, 3};
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.used()), expected);

    // The storage is handed over with its bytes; the buffer starts anew.
    uint32_t used = 0;
    std::unique_ptr<uint8_t[]> taken = buffer.TakeStorage(used);
    ASSERT_EQ(used, 11u);
    EXPECT_EQ(std::vector<uint8_t>(taken.get(), taken.get() + used), expected);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.used(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
    ASSERT_EQ(buffer.Append(head, 3), 0);
    EXPECT_EQ(buffer.used(), 3u);
    EXPECT_EQ(taken[3], 10) << "the bytes taken stay where they were";
}

TEST(CVTBlockList, CopiesAndClears)
{
    CVTBlockList list;
    const uint8_t data[3] = {7, 8, 9};
    EXPECT_EQ(list.Copy(data, 0), nullptr);
    EXPECT_EQ(list.Copy(nullptr, 3), nullptr);
    EXPECT_EQ(list.count(), 0u);
    uint8_t* copy = list.Copy(data, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, data);
    EXPECT_EQ(copy[2], 9);
    EXPECT_EQ(list.count(), 1u);
    list.Clear();
    EXPECT_EQ(list.count(), 0u);
}

TEST(CVTFile, ModesAndFailures)
{
    TempDir dir("vtfile");
    CVTFile file;
    EXPECT_EQ(file.write("x", 1), 0) << "closed file";
    EXPECT_FALSE(file.seek(0, 0)) << "closed file";
    EXPECT_FALSE(file.open(dir.file("a").c_str(), 5)) << "unknown mode opens nothing";
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
    EXPECT_FALSE(file.open(dir.file("missing").c_str(), CVTFile::ModeRead));

    ASSERT_TRUE(file.open(dir.file("a").c_str(), CVTFile::ModeCreateReadWrite));
    EXPECT_EQ(file.path(), dir.file("a"));
    EXPECT_EQ(file.write("abcdef", 6), 6);
    // A patch at offset 0 overwrites without changing the length.
    EXPECT_TRUE(file.seek(0, 0));
    EXPECT_EQ(file.write("XY", 2), 2);
    EXPECT_TRUE(file.seek(0, 2));
    EXPECT_EQ(file.length(), 6);
    EXPECT_FALSE(file.seek(-10, 0)) << "a seek before the start fails and is reported";
    EXPECT_TRUE(file.seek(0, 7)) << "an unknown origin seeks nothing";
    EXPECT_FALSE(file.open(dir.file("b").c_str(), 9)) << "an open file is closed by a bad mode";
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(remuxel_test::readFile(dir.file("a")), (std::vector<uint8_t>{'X', 'Y', 'c', 'd', 'e', 'f'}));

    ASSERT_TRUE(file.open(dir.file("a").c_str(), CVTFile::ModeRead));
    char got[4] = {};
    EXPECT_EQ(file.read(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "XYcd");
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.path().empty());
}

// Gathered writes land where writes going out at once would: blocks that
// follow one another, patches behind them, blocks put together in lent
// memory (also one left behind by a write-out), and blocks of a megabyte or
// more, which go out on their own.
TEST(CVTFile, GatheredWritesLandWhereDirectOnesDo)
{
    struct Step {
        int64_t offset;  // -1: where the last write ended
        uint32_t length;
        bool lent;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"runs", {{-1, 1000, false}, {-1, 70000, false}, {-1, 5, true}, {-1, 300000, true}}},
        {"patches", {{-1, 4000, false}, {-1, 4000, true}, {8, 16, false}, {8000, 100, false}, {100, 4, true}}},
        {"past a run", {{-1, 700000, true}, {-1, 700000, true}, {-1, 700000, false}, {2, 10, false}}},
        {"large", {{-1, 3, false}, {-1, 3u << 20, false}, {-1, 3u << 20, true}, {-1, 7, true}, {1, 2, false}}},
        {"lent, then elsewhere", {{-1, 600000, false}, {50, 600000, true}, {-1, 20, true}}},
    };
    TempDir dir("vtgather");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> contents[2];
        for (int gather = 0; gather < 2; ++gather) {
            const std::string path = dir.file(std::string(c.name) + std::to_string(gather));
            CVTFile file;
            ASSERT_TRUE(file.open(path.c_str(), CVTFile::ModeCreateReadWrite));
            file.gatherWrites(gather == 1);
            int64_t end = 0;
            uint8_t value = 1;
            for (const Step& step : c.steps) {
                std::vector<uint8_t> block(step.length);
                for (uint8_t& b : block)
                    b = value++;
                const int64_t at = step.offset < 0 ? file.position() : step.offset;
                uint8_t* data = block.data();
                if (step.lent) {
                    data = file.space(step.length);
                    ASSERT_EQ(data != nullptr, gather == 1);
                    if (!data)
                        data = block.data();
                    else
                        std::copy(block.begin(), block.end(), data);
                }
                ASSERT_TRUE(file.seek(at, 0));
                ASSERT_EQ(file.write(data, step.length), int64_t(step.length));
                end = std::max(end, at + int64_t(step.length));
                EXPECT_EQ(file.position(), at + int64_t(step.length));
            }
            EXPECT_EQ(file.length(), end);
            ASSERT_TRUE(file.close());
            contents[gather] = remuxel_test::readFile(path);
            EXPECT_EQ(int64_t(contents[gather].size()), end);
        }
        EXPECT_TRUE(contents[0] == contents[1]);
    }
}

// A run that cannot be written fails the call that writes it out, at the
// latest the close, with the system's reason.
TEST(CVTFile, AFailedRunFailsTheWriteOutWithTheSystemsReason)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::vector<uint8_t> block(1000, 7);
    CVTFile file;
    ASSERT_TRUE(file.open("/dev/full", CVTFile::ModeWrite));
    file.gatherWrites(true);
    EXPECT_EQ(file.write(block.data(), 1000), 1000) << "collected, not yet written";
    EXPECT_EQ(file.error(), 0);
    EXPECT_FALSE(file.close());
    EXPECT_EQ(file.error(), ENOSPC);

    ASSERT_TRUE(file.open("/dev/full", CVTFile::ModeWrite));
    file.gatherWrites(true);
    EXPECT_EQ(file.write(block.data(), 1000), 1000);
    // The run goes out first, then the large block on its own: it fails.
    EXPECT_LT(file.write(std::vector<uint8_t>(2u << 20).data(), 2 << 20), 2 << 20);
    EXPECT_EQ(file.error(), ENOSPC);
    file.close();
}

TEST(CVTMutex, ReentrantForItsOwner)
{
    CVTMutex mutex;
    int inside = 0;
    {
        CVTAutoMutexLock outer(mutex);
        CVTAutoMutexLock inner(mutex);
        std::thread other([&] {
            CVTAutoMutexLock lock(mutex);
            inside = 2;
        });
        inside = 1;
        inner.unlock();
        outer.unlock();
        other.join();
    }
    EXPECT_EQ(inside, 2);
}

class DebugCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old)
            m_saved = old;
        m_had = old != nullptr;
        setenv("XDG_CACHE_HOME", m_dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_had)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    TempDir m_dir{"cache"};
    std::string m_saved;
    bool m_had = false;
};

TEST_F(DebugCopyTest, AppendsInTheUsersCacheFolder)
{
    EXPECT_EQ(CDebugCopy::folder(), m_dir.path() + "/remuxel");
    CDebugCopy copy("copy.bin");
    const uint8_t a[3] = {1, 2, 3};
    copy.append(a, 3);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("remuxel/copy.bin"))) << "off by default";
    copy.setEnabled(true);
    copy.append(a, 3);
    copy.append(a, 2);
    EXPECT_EQ(remuxel_test::readFile(m_dir.file("remuxel/copy.bin")), (std::vector<uint8_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(std::filesystem::status(m_dir.file("remuxel")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(DebugCopyTest, NeverFollowsALink)
{
    TempDir elsewhere("victim");
    const std::string victim = elsewhere.file("victim");
    ASSERT_TRUE(remuxel_test::writeFile(victim, std::string("keep")));
    std::filesystem::create_directories(m_dir.file("remuxel"));
    std::filesystem::create_symlink(victim, m_dir.file("remuxel/copy.bin"));
    CDebugCopy copy("copy.bin");
    copy.setEnabled(true);
    const uint8_t a[3] = {1, 2, 3};
    copy.append(a, 3);
    EXPECT_EQ(remuxel_test::readFile(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

    // Nor through a linked folder.
    std::filesystem::remove_all(m_dir.file("remuxel"));
    std::filesystem::create_directory_symlink(elsewhere.path(), m_dir.file("remuxel"));
    copy.append(a, 3);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("copy.bin")));
}

TEST_F(DebugCopyTest, RelativeCacheVariableIsIgnored)
{
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        EXPECT_EQ(CDebugCopy::folder(), std::string(home) + "/.cache/remuxel");
    }
}

}  // namespace
