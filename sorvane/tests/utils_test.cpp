// Packaging utilities: growable buffer, byte-order writers, expandable sizes,
// checksums against published vectors, packed date-time and WAVE tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "CSVBuffer.h"
#include "CSVMutex.h"
#include "Memory/CPacket.h"
#include "SVByteOrder.h"
#include "SVChecksum.h"
#include "SVFormatTag.h"
#include "SVTime.h"
#include "TestSupport.h"

using namespace Tavemo::Sorvane;
using remuxel_test::hex;

namespace {

// The customary input for CRC check values. It has no terminating zero, so its length is given as
// 9.
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Follows the capacity through both growth rules: doubling while it is small, then a quarter more
// at a time. The expected values depend on the order of the calls, as each step starts from the
// capacity the previous one left.
TEST(SVBuffer, GrowthSteps)
{
    CSVBuffer b;
    EXPECT_TRUE(b.IsEmpty());
    ASSERT_EQ(b.Grow(), 0);
    EXPECT_EQ(b.Capacity(), 16384u);
    // Sets a capacity that is no power of two, so the next step shows plain doubling: 200000
    // becomes 400000.
    ASSERT_EQ(b.Allocate(200000), 0);
    ASSERT_EQ(b.Grow(), 0);
    EXPECT_EQ(b.Capacity(), 400000u);
    // Past 256000 a quarter more at a time, so a buffer holding a picture of
    // some megabytes is not copied again every 64 KB.
    ASSERT_EQ(b.Grow(), 0);
    EXPECT_EQ(b.Capacity(), 500000u);
    ASSERT_EQ(b.Grow(), 0);
    EXPECT_EQ(b.Capacity(), 625000u);
    // A large append grows once, to the first of those steps that holds it.
    std::vector<uint8_t> picture(3000000, 0x47);
    const uint8_t* before = b.Data();
    ASSERT_EQ(b.AppendGrow(picture.data(), static_cast<uint32_t>(picture.size())), 0);
    EXPECT_NE(b.Data(), before);
    // From 625000 the quarter steps, rounded down, run 781250, 976562, 1220702, 1525877, 1907346,
    // 2384182, 2980227 and 3725283. The last but one is still short of 3000000.
    EXPECT_EQ(b.Capacity(), 3725283u);
    EXPECT_EQ(b.Length(), 3000000u);
    EXPECT_EQ(b.Data()[2999999], 0x47);
}

// Return codes as used here: 0 is success, 4 means the bytes do not fit and 6 means a null source
// with a length. Append never enlarges the buffer, AppendGrow does.
TEST(SVBuffer, AppendGrowKeepsBytes)
{
    remuxel_test::Rng rng(7);
    std::vector<uint8_t> data = rng.bytes(20000);
    CSVBuffer b;
    EXPECT_EQ(b.Append(data.data(), 1), 4) << "no memory yet";
    ASSERT_EQ(b.AppendGrow(data.data(), 20000), 0);
    // One doubling of the first 16384 is enough for 20000 bytes; the second append needs 40000 and
    // doubles once more.
    EXPECT_EQ(b.Capacity(), 32768u);
    EXPECT_EQ(b.Length(), 20000u);
    ASSERT_EQ(b.AppendGrow(data.data(), 20000), 0);
    EXPECT_EQ(b.Capacity(), 65536u);
    ASSERT_EQ(b.Length(), 40000u);
    // The first half was written before the buffer grew to 65536, so this shows that growing
    // carries the old bytes along.
    EXPECT_EQ(0, std::memcmp(b.Data(), data.data(), 20000));
    EXPECT_EQ(0, std::memcmp(b.Data() + 20000, data.data(), 20000));
    EXPECT_EQ(b.AppendGrow(nullptr, 5), 6);
    EXPECT_EQ(b.Append(nullptr, 5), 6);
    EXPECT_EQ(b.AppendGrow(data.data(), 0), 0);
    // The source vector holds 20000 bytes, fewer than the 25537 named here, so the call has to be
    // refused before anything is read from it.
    EXPECT_EQ(b.Append(data.data(), 65536 - 40000 + 1), 4) << "one byte beyond the capacity";
    // Clear drops the contents but keeps the memory, so the buffer can be filled again without
    // another allocation.
    b.Clear();
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Capacity(), 65536u);
}

// A writer packs into memory its receiver lends; a block larger than the
// loan goes on in the buffer's own memory with the bytes written so far, and
// the loan never outlives Clear.
TEST(SVBuffer, LentMemory)
{
    remuxel_test::Rng rng(11);
    const std::vector<uint8_t> data = rng.bytes(30000);
    std::vector<uint8_t> area(20000, 0);
    CSVBuffer b;
    // The buffer has memory of its own before the loan starts; Lend then puts the area and its
    // size in front of it.
    ASSERT_EQ(b.Allocate(4096), 0);
    b.Lend(area.data(), static_cast<uint32_t>(area.size()));
    EXPECT_EQ(b.Data(), area.data());
    EXPECT_EQ(b.Capacity(), 20000u);
    ASSERT_EQ(b.AppendGrow(data.data(), 15000), 0);
    EXPECT_EQ(b.Data(), area.data()) << "within the loan";
    EXPECT_EQ(0, std::memcmp(area.data(), data.data(), 15000));
    // 15000 + 15000 exceeds the loan of 20000, so the first half has to be copied out of the area
    // before the second is added.
    ASSERT_EQ(b.AppendGrow(data.data() + 15000, 15000), 0);
    EXPECT_NE(b.Data(), area.data()) << "past the loan";
    ASSERT_EQ(b.Length(), 30000u);
    EXPECT_EQ(0, std::memcmp(b.Data(), data.data(), 30000));
    b.Lend(area.data(), static_cast<uint32_t>(area.size()));
    ASSERT_EQ(b.Append(data.data(), 10), 0);
    b.Clear();
    EXPECT_NE(b.Data(), area.data()) << "Clear ends the loan";
    // Takes its bytes from offset 100, so a write that still went to the lent area would differ
    // from the first ten bytes compared below.
    ASSERT_EQ(b.Append(data.data() + 100, 10), 0);
    EXPECT_EQ(0, std::memcmp(area.data(), data.data(), 10)) << "the lent memory is left alone";
}

// Every writer returns the number of bytes it wrote, so a caller can advance its position by the
// result; a null destination writes nothing and returns 0.
TEST(SVByteOrder, Writers)
{
    uint8_t out[16] = {};
    EXPECT_EQ(WriteBE16(out, 0x1234), 2);
    EXPECT_EQ(hex(out, 2), "1234");
    EXPECT_EQ(WriteBE24(out, 0x123456), 3);
    EXPECT_EQ(hex(out, 3), "123456");
    EXPECT_EQ(WriteBE32(out, 0x12345678), 4);
    EXPECT_EQ(hex(out, 4), "12345678");
    // The 64-bit writers take the low word first and the high word second, whatever the byte order
    // of the output.
    EXPECT_EQ(WriteBE64(out, 0x9ABCDEF0, 0x12345678), 8);
    EXPECT_EQ(hex(out, 8), "123456789abcdef0");
    EXPECT_EQ(WriteLE16(out, 0x1234), 2);
    EXPECT_EQ(hex(out, 2), "3412");
    EXPECT_EQ(WriteLE32(out, 0x12345678), 4);
    EXPECT_EQ(hex(out, 4), "78563412");
    EXPECT_EQ(WriteLE64(out, 0x9ABCDEF0, 0x12345678), 8);
    EXPECT_EQ(hex(out, 8), "f0debc9a78563412");
    // Only the low eight bits are kept: 0x1AB is written as AB.
    EXPECT_EQ(WriteU8(out, 0x1AB), 1);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(WriteRaw16(out, 1, 2, 3, 4), 16);
    EXPECT_EQ(WriteBE32(nullptr, 1), 0);
    EXPECT_EQ(WriteLE64(nullptr, 1, 2), 0);
    // Reads back the first word written by WriteRaw16: the value 1 lies there low byte first as 01
    // 00 00 00, which gives 0x0100 in big-endian order.
    EXPECT_EQ(ReadBE16(out + 0), 0x0100);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    // Zero still counts as one bit wide.
    EXPECT_EQ(BitLength(0), 1);
    EXPECT_EQ(BitLength(1), 1);
    EXPECT_EQ(BitLength(2), 2);
    EXPECT_EQ(BitLength(0xFFFFFFFFu), 32);
}

// ISO/IEC 14496-1 expandable sizes: 7 bits per byte, continuation bit 7.
TEST(SVByteOrder, DescriptorLength)
{
    struct Case {
        uint32_t length;
        const char* bytes;
    };
    // The rows sit on both sides of each change in length: 127 and 128, 0x3FFF and 0x4000,
    // 0x1FFFFF and 0x200000. For example 20000 = 1 x 16384 + 28 x 128 + 32, which gives 81 9c 20
    // with the continuation bits set.
    const Case cases[] = {
        {0, "00"},           {127, "7f"},          {128, "8100"},         {200, "8148"},
        {0x3FFF, "ff7f"},    {0x4000, "818000"},   {20000, "819c20"},     {0x1FFFFF, "ffff7f"},
        {0x200000, "81808000"}, {0x0FFFFFFF, "ffffff7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        uint8_t out[4] = {};
        int n = WriteDescriptorLength(out, c.length);
        // The returned count decides how many bytes are compared, so a wrong count fails just as
        // wrong bytes do.
        EXPECT_EQ(hex(out, static_cast<size_t>(n)), c.bytes);
    }
    uint8_t out[4] = {};
    EXPECT_EQ(WriteDescriptorLength(out, 0x10000000), 0) << "beyond what 4 bytes can say";
    EXPECT_EQ(WriteDescriptorLength(nullptr, 5), 0);
}

TEST(SVChecksum, PublishedCrcVectors)
{
    EXPECT_EQ(Crc32(kDigits, 9), 0xCBF43926u) << "CRC-32/IEEE check value";
    EXPECT_EQ(Mpeg2Crc32(kDigits, 9), 0x0376E6E7u) << "CRC-32/MPEG-2 check value";
    EXPECT_EQ(Crc32(nullptr, 9), 0u);
    EXPECT_EQ(Mpeg2Crc32(nullptr, 9), 0u);
    EXPECT_EQ(Crc32(kDigits, 0), 0u);
    // Over no bytes the MPEG-2 CRC is its initial value, as it has no final inversion; CRC-32
    // inverts that value to 0. A null pointer gives 0 in both.
    EXPECT_EQ(Mpeg2Crc32(kDigits, 0), 0xFFFFFFFFu);
    // A PSI section followed by its own CRC leaves a zero remainder.
    const uint8_t pat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x10};
    // The section length 0x0D already counts the four CRC bytes: 9 bytes follow the length field
    // here and 4 come from the CRC. They are appended high byte first, the order the remainder
    // check depends on.
    uint32_t crc = Mpeg2Crc32(pat, sizeof pat);
    std::vector<uint8_t> withCrc(pat, pat + sizeof pat);
    for (int s = 24; s >= 0; s -= 8)
        withCrc.push_back(static_cast<uint8_t>(crc >> s));
    EXPECT_EQ(Mpeg2Crc32(withCrc.data(), withCrc.size()), 0u);
}

// Words are read low byte first and a short tail is filled up with zeros, so five bytes make the
// words 1 and 2: sum 3, exclusive or 3.
TEST(SVChecksum, WordAndByteChecks)
{
    const uint8_t five[] = {0x01, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(WordSum(five, 5), 3u);
    EXPECT_EQ(WordXor(five, 5), 3u);
    EXPECT_EQ(ByteSum(five, 5), 3u);
    const uint8_t words[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
    // FFFFFFFF + 2 wraps to 1, and the three tail bytes form 0x00030201.
    EXPECT_EQ(WordSum(words, sizeof words), 0x00030201u + 1u);
    EXPECT_EQ(WordXor(words, sizeof words), 0xFFFFFFFDu ^ 0x00030201u);
    // 4 x 255 + 8 = 1028, of which one byte keeps 4.
    EXPECT_EQ(ByteSum(words, sizeof words), static_cast<uint8_t>(4 * 0xFF + 2 + 1 + 2 + 3));
    EXPECT_EQ(WordSum(nullptr, 4), 0u);
    EXPECT_EQ(ByteSum(nullptr, 4), 0u);
}

// The word checks run eight words at a time: every length around the lane
// width, at every alignment, gives what a plain word-by-word loop gives.
TEST(SVChecksum, WordChecksEqualAPlainLoop)
{
    remuxel_test::Rng rng(5);
    const std::vector<uint8_t> data = rng.bytes(300);
    // Builds each word from single bytes, so the reference depends on neither the alignment of p
    // nor the byte order of the machine.
    auto plain = [](const uint8_t* p, size_t n, bool sum) {
        uint32_t acc = 0;
        for (size_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            for (size_t k = 0; k < 4 && i + k < n; ++k)
                w |= uint32_t(p[i + k]) << (8 * k);
            acc = sum ? acc + w : acc ^ w;
        }
        return acc;
    };
    for (size_t offset = 0; offset < 4; ++offset) {
        // Eight words are 32 bytes, so the lengths 0 to 80 cover no, one and two full rounds with
        // every possible tail. After that, steps of 37 keep changing the tail without testing each
        // length.
        for (size_t n = 0; n + offset <= data.size(); n += (n < 80 ? 1 : 37)) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(n));
            const uint8_t* p = data.data() + offset;
            EXPECT_EQ(WordSum(p, n), plain(p, n, true));
            EXPECT_EQ(WordXor(p, n), plain(p, n, false));
        }
    }
}

TEST(SVChecksum, ChecksOverPacketRunsMatchOneString)
{
    remuxel_test::Rng rng(11);
    std::vector<uint8_t> data = rng.bytes(1001);
    // Cuts that split words and leave an empty packet in the run.
    const size_t cuts[] = {0, 3, 3, 10, 501, 1001};
    std::vector<Tavemo::Memory::CPacket> packets;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        size_t n = cuts[i + 1] - cuts[i];
        Tavemo::Memory::CPacket p(n, 0);
        ASSERT_TRUE(p.valid());
        // The packet is created with room for n bytes and then emptied, so that what putBuffer
        // adds is its whole content.
        ASSERT_TRUE(p.resize(0));
        ASSERT_EQ(p.putBuffer(data.data() + cuts[i], n), n);
        packets.push_back(p);
    }
    EXPECT_EQ(Crc32OfPackets(packets.begin(), packets.end()), Crc32(data.data(), data.size()));
    EXPECT_EQ(WordSumOfPackets(packets.begin(), packets.end()), WordSum(data.data(), data.size()));
    EXPECT_EQ(WordXorOfPackets(packets.begin(), packets.end()), WordXor(data.data(), data.size()));
    EXPECT_EQ(Crc32OfPackets(packets.end(), packets.end()), 0u);
}

// The packed date-time of the maker's formats, read back field by field.
TEST(SVTime, PackedDateTime)
{
    const char* old = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    std::string saved = old ? old : "";
    setenv("TZ", "CST-8", 1);  // POSIX form: no time-zone database needed
    tzset();
    struct tm t {};
    t.tm_year = 2020 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 16;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    uint32_t packed = PackDateTime(when);
    EXPECT_EQ(packed & 0x3F, 56u);
    EXPECT_EQ((packed >> 6) & 0x3F, 34u);
    EXPECT_EQ((packed >> 12) & 0x1F, 12u);
    EXPECT_EQ((packed >> 17) & 0x1F, 16u);
    // tm_mon counts from 0 and the packed month from 1, so March is 2 above and 3 here.
    EXPECT_EQ((packed >> 22) & 0x0F, 3u);
    EXPECT_EQ(packed >> 26, 20u);
    // 1582 seconds east of 00:00 UTC is 08:26:22 in UTC+8.
    uint32_t early = PackDateTime(1582);
    EXPECT_EQ((early >> 12) & 0x1F, 8u);
    EXPECT_EQ((early >> 6) & 0x3F, 26u);
    // Years before 2000 wrap in the six bits: 1970 - 2000 = -30 is stored as 34.
    EXPECT_EQ(early >> 26, static_cast<uint32_t>((1970 - 2000) & 0x3F));
    // The zone belongs to the whole process, so it is put back, or removed if it was not set, for
    // the tests that run later.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SVTime, NowComesFromOneClock)
{
    SetClockForTest([]() -> int64_t { return 1000; });
    EXPECT_EQ(CurrentTime1970(), 1000);
    // 2082844800 is the number of seconds from the start of 1904 to the start of 1970.
    EXPECT_EQ(CurrentTime1904(), 1000u + 2082844800u);
    // A time of 0 stands for the present moment, so it packs the same value as the fixed clock's
    // 1000.
    EXPECT_EQ(PackDateTime(0), PackDateTime(1000));
    // Null brings back the real clock; without this, later tests in the process would still see
    // 1000.
    SetClockForTest(nullptr);
    EXPECT_GT(CurrentTime1970(), 1600000000);
}

TEST(SVFormatTag, Table)
{
    // Several codes share a tag: 7 and 16 are both PCM (1), 10 and 22 both mu-law (7). Codes
    // without a tag, negative and very large ones included, give 0.
    const std::pair<int32_t, uint16_t> rows[] = {
        {7, 0x0001},  {8, 0x0044},  {10, 0x0007}, {11, 0x0040}, {13, 0x0002}, {14, 0x0006}, {15, 0x4201},
        {16, 0x0001}, {22, 0x0007}, {23, 0x0014}, {26, 0x00FF}, {31, 0x0050}, {33, 0x0055}, {0, 0},
        {1, 0},       {9, 0},       {35, 0},      {36, 0},      {-1, 0},      {1000, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatTagOf(r.first), r.second) << r.first;
}

TEST(SVMutex, ReentrantAndGuarded)
{
    CSVMutex mutex;
    int counter = 0;
    auto work = [&]() {
        for (int i = 0; i < 1000; ++i) {
            CSVAutoMutexLock outer(mutex);
            CSVAutoMutexLock inner(mutex);  // the same thread enters again
            ++counter;
            // Gives back one level before the guard goes out of scope; outer still holds the mutex
            // until the end of the round.
            inner.Unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // counter is a plain int, so the exact total depends on the mutex keeping the two threads
    // apart.
    EXPECT_EQ(counter, 2000);
}

}  // namespace
