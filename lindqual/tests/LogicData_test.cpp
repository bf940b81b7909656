// CLogicData: the logical input range of a parser over byte blocks and over
// packets.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "Memory/CPacket.h"

using namespace Tavemo::Lindqual;
using Tavemo::Memory::CPacket;

namespace {

std::vector<uint8_t> Bytes(uint8_t first, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}

int Input(CLogicData& in, const std::vector<uint8_t>& block)
{
    return in.InputData(block.data(), static_cast<int>(block.size()));
}

std::vector<uint8_t> Remain(CLogicData& in)
{
    uint8_t* data = nullptr;
    int length = -1;
    EXPECT_EQ(LQ_SUCCESS, in.GetRemainData(&data, &length));
    return length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
}

TEST(LogicData, ConsumedBytesLeaveAtTheNextInputAndCountIntoFilePositions)
{
    CLogicData in;
    const std::vector<uint8_t> first = Bytes(1, 10);
    ASSERT_EQ(LQ_SUCCESS, Input(in, first));
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(6));
    // Nothing moves before the next input.
    EXPECT_EQ(10, in.GetSize());
    EXPECT_EQ(first[0], in.GetByte(0));
    EXPECT_EQ(Bytes(7, 4), Remain(in));

    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(100, 5)));
    EXPECT_EQ(9, in.GetSize());
    EXPECT_EQ(first[6], in.GetByte(0));
    EXPECT_EQ(100, in.GetByte(4));
    EXPECT_EQ(0, in.GetByte(9));
    EXPECT_EQ(0, in.GetByte(-1));

    ASSERT_EQ(LQ_SUCCESS, in.SetFramePos(2, 1));
    int64_t body = 0;
    int64_t frame = 0;
    ASSERT_EQ(LQ_SUCCESS, in.GetFramePos(&body, &frame));
    EXPECT_EQ(8, body);
    EXPECT_EQ(7, frame);
}

TEST(LogicData, ScanWithoutSetIndexKeepsEverything)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(10, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(0));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(20, 10)));
    ASSERT_EQ(30, in.GetSize());
    const uint8_t* all = in.GetData(0, 30);
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(Bytes(0, 30), std::vector<uint8_t>(all, all + 30));
}

TEST(LogicData, SetIndexAnswers)
{
    struct Case {
        const char* name;
        int pos;
        int answer;
        int sizeAfterNextInput;  // input of 10, then 5 more
    };
    const Case cases[] = {
        {"start keeps all", 0, LQ_SUCCESS, 15},
        {"middle", 4, LQ_SUCCESS, 11},
        {"last byte", 9, LQ_SUCCESS, 6},
        {"size: nothing is needed", 10, LQ_SUCCESS, 5},
        {"past the size", 11, LQ_BAD_PARAMETER, 15},
        {"negative", -1, LQ_BAD_PARAMETER, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogicData in;
        ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
        EXPECT_EQ(c.answer, in.SetIndex(c.pos));
        ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(10, 5)));
        EXPECT_EQ(c.sizeAfterNextInput, in.GetSize());
        EXPECT_EQ(14, in.GetByte(c.sizeAfterNextInput - 1));
    }
}

TEST(LogicData, BeforeAnyInput)
{
    CLogicData in;
    EXPECT_EQ(LQ_SUCCESS, in.Init(512000));
    EXPECT_EQ(LQ_OUT_OF_MEMORY, in.SetIndex(0));
    EXPECT_EQ(0, in.GetSize());
    EXPECT_EQ(nullptr, in.GetData(0, 0));
    EXPECT_EQ(LQ_OUT_OF_MEMORY, in.InputData(nullptr, 4));
    EXPECT_EQ(LQ_SUCCESS, in.Clear());
    uint16_t v = 0;
    EXPECT_FALSE(in.ReadU16BE(0, &v));
}

TEST(LogicData, RangesAcrossTheKeptTailAreContiguous)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 24)));
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(20));  // a 4-byte tail
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(24, 20)));
    const uint8_t* p = in.GetData(2, 10);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(Bytes(22, 10), std::vector<uint8_t>(p, p + 10));
    EXPECT_EQ(24, in.GetSize());
    EXPECT_EQ(nullptr, in.GetData(20, 5));   // past the end
    EXPECT_EQ(nullptr, in.GetData(24, 0));
    EXPECT_EQ(nullptr, in.GetData(3, -1));
    uint16_t v = 0;
    EXPECT_TRUE(in.ReadU16BE(3, &v));
    EXPECT_EQ(0x1718, v);
    EXPECT_FALSE(in.ReadU16BE(23, &v));
}

TEST(LogicData, WritesGoToTheLibrarysCopyNeverToTheCaller)
{
    CLogicData in;
    std::vector<uint8_t> caller = Bytes(0, 64);
    ASSERT_EQ(LQ_SUCCESS, Input(in, caller));
    uint8_t* p = in.GetData(0, 64);
    ASSERT_NE(nullptr, p);
    std::memset(p, 0xEE, 64);
    EXPECT_EQ(Bytes(0, 64), caller);
    EXPECT_EQ(0xEE, in.GetByte(10));
    // The caller may reuse its buffer at once.
    std::memset(caller.data(), 0, caller.size());
    EXPECT_EQ(0xEE, in.GetByte(10));
}

TEST(LogicData, PointersStayValidUntilTheNextInputWhateverItBrings)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 100)));
    const uint8_t* early = in.GetData(50, 50);
    ASSERT_NE(nullptr, early);
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(50));
    uint8_t* remain = nullptr;
    int length = 0;
    ASSERT_EQ(LQ_SUCCESS, in.GetRemainData(&remain, &length));
    EXPECT_EQ(early, remain);
    EXPECT_EQ(50, length);
    // A large block: the store grows and the kept bytes move.
    std::vector<uint8_t> big(3 << 20, 0x42);
    ASSERT_EQ(LQ_SUCCESS, Input(in, big));
    EXPECT_EQ(50 + (3 << 20), in.GetSize());
    EXPECT_EQ(50, in.GetByte(0));
    EXPECT_EQ(0x42, in.GetByte(50));
    EXPECT_GE(in.GetCapacity(), in.GetSize());
}

TEST(LogicData, TheKeptTailMayBeFedBackIn)
{
    for (int keepFrom : {40, 70}) {  // 70: the store compacts before appending
        SCOPED_TRACE(keepFrom);
        CLogicData in;
        ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 100)));
        ASSERT_EQ(LQ_SUCCESS, in.SetIndex(keepFrom));
        uint8_t* remain = nullptr;
        int length = 0;
        ASSERT_EQ(LQ_SUCCESS, in.GetRemainData(&remain, &length));
        ASSERT_EQ(LQ_SUCCESS, in.InputData(remain, length));
        const int kept = 100 - keepFrom;
        ASSERT_EQ(2 * kept, in.GetSize());
        const uint8_t* all = in.GetData(0, 2 * kept);
        ASSERT_NE(nullptr, all);
        std::vector<uint8_t> expected = Bytes(static_cast<uint8_t>(keepFrom), static_cast<size_t>(kept));
        const std::vector<uint8_t> again = expected;
        expected.insert(expected.end(), again.begin(), again.end());
        EXPECT_EQ(expected, std::vector<uint8_t>(all, all + 2 * kept));
    }
}

TEST(LogicData, ClearDropsDataAndTotals)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(5));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.Clear());
    EXPECT_EQ(0, in.GetSize());
    EXPECT_EQ(LQ_OUT_OF_MEMORY, in.SetIndex(0));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.SetFramePos(3, 3));
    int64_t body = 0;
    int64_t frame = 0;
    ASSERT_EQ(LQ_SUCCESS, in.GetFramePos(&body, &frame));
    EXPECT_EQ(3, frame);
}

TEST(LogicData, GetRemainDataNeedsPointers)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    int length = 0;
    uint8_t* data = nullptr;
    EXPECT_EQ(LQ_BAD_PARAMETER, in.GetRemainData(nullptr, &length));
    EXPECT_EQ(LQ_BAD_PARAMETER, in.GetRemainData(&data, nullptr));
}

CPacket MakePacket(uint8_t first, size_t n)
{
    CPacket p(n, 0);
    EXPECT_TRUE(p.valid());
    const std::vector<uint8_t> bytes = Bytes(first, n);
    std::memcpy(p.getBuffer(), bytes.data(), n);
    return p;
}

TEST(LogicDataPackets, BytesAcrossPacketsAndConsumeLeavesAWindow)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, in.InputPacket(MakePacket(0, 100)));
    ASSERT_EQ(LQ_SUCCESS, in.InputPacket(MakePacket(200, 50)));
    ASSERT_EQ(LQ_SUCCESS, in.InputPacket(CPacket()));  // empty: ignored
    EXPECT_EQ(1, in.IsPacketMode());
    EXPECT_EQ(150, in.GetSize());
    EXPECT_EQ(220, in.GetByte(120));  // the 21st byte of the second packet
    EXPECT_EQ(99, in.GetByte(99));
    EXPECT_EQ(0, in.GetByte(150));
    EXPECT_EQ(nullptr, in.GetData(0, 4));
    EXPECT_EQ(-1, in.InputData(Bytes(0, 4).data(), 4));

    CPacket copy;
    ASSERT_EQ(LQ_SUCCESS, in.GetPacket(98, 4, &copy));
    ASSERT_EQ(4u, copy.size());
    EXPECT_EQ((std::vector<uint8_t>{98, 99, 200, 201}), std::vector<uint8_t>(copy.getBuffer(), copy.getBuffer() + 4));
    EXPECT_EQ(-1, in.GetPacket(148, 4, &copy));

    std::deque<CPacket> windows;
    ASSERT_EQ(LQ_SUCCESS, in.GetPacketList(90, 20, &windows));
    ASSERT_EQ(2u, windows.size());
    EXPECT_EQ(10u, windows[0].size());
    EXPECT_EQ(10u, windows[1].size());
    EXPECT_EQ(90, windows[0].getBuffer()[0]);
    EXPECT_EQ(200, windows[1].getBuffer()[0]);

    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(120));
    EXPECT_EQ(30, in.GetSize());
    EXPECT_EQ(220, in.GetByte(0));
    // Consuming everything empties the queue.
    EXPECT_EQ(LQ_SUCCESS, in.SetIndex(30));
    EXPECT_EQ(0, in.GetSize());
    EXPECT_EQ(LQ_BAD_PARAMETER, in.SetIndex(0));
}

}  // namespace
