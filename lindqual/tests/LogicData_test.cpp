// CLogicData: the logical input range of a parser over byte blocks and over
// packets.
#include <gtest/gtest.h>

#include <algorithm>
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

// Drives CLogicData through the cycle of a scanning parser and checks what stays visible after
// each step. Bytes makes blocks whose values count upwards, so a byte's value tells where it came
// from. In block mode SetIndex only marks what may go, and the next input, InputSpace or
// ApplyConsumed drops it; in packet mode the bytes leave at once. Blocks enter by copy through
// InputData, or by writing into room from InputSpace, which counts as input only after
// CommitInput. Each test builds its own objects, so no state passes between tests.
std::vector<uint8_t> Bytes(uint8_t first, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The cast wraps at 256, so long blocks repeat: Bytes(250, 10) runs from 250 to 255 and
        // then from 0 to 3.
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
    // EXPECT rather than ASSERT, because gtest's fatal macros need a function returning void.
    // Should the call fail without writing its outputs, the starting length of -1 yields an empty
    // vector.
    EXPECT_EQ(LQ_SUCCESS, in.GetRemainData(&data, &length));
    // The bytes are copied out, so the result outlives the next input, which may move the store.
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
    // Index 6 is the first byte still needed, so the remainder is the values 7 to 10, even though
    // GetSize still counts all ten.
    EXPECT_EQ(Bytes(7, 4), Remain(in));

    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(100, 5)));
    // Four bytes kept plus five new ones.
    EXPECT_EQ(9, in.GetSize());
    EXPECT_EQ(first[6], in.GetByte(0));
    EXPECT_EQ(100, in.GetByte(4));
    // Outside the range GetByte answers 0, which a caller cannot tell from a real zero byte;
    // bounds have to come from GetSize.
    EXPECT_EQ(0, in.GetByte(9));
    EXPECT_EQ(0, in.GetByte(-1));

    // Positions are given relative to the current range and come back as file positions: with 6
    // bytes already dropped, body 2 becomes 8 and frame 1 becomes 7.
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
    // An explicit index of 0 has to act like no call at all, as before the second input: nothing
    // is released.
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
        // For an accepted index this is 10 - pos + 5, so index 4 leaves 11. A refused index drops
        // nothing and leaves 15.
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
        // The last value is 14 in every case, since only bytes at the front may go and the new
        // block lands behind whatever was kept.
        EXPECT_EQ(14, in.GetByte(c.sizeAfterNextInput - 1));
    }
}

TEST(LogicData, BeforeAnyInput)
{
    CLogicData in;
    EXPECT_EQ(LQ_SUCCESS, in.Init(512000));
    // Without any input even index 0 is refused, and with this code rather than LQ_BAD_PARAMETER;
    // a successful Init does not change that.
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
    // Offset 2 is the value 22: two bytes come from the kept tail and eight from the new block,
    // yet one pointer must cover them all.
    const uint8_t* p = in.GetData(2, 10);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(Bytes(22, 10), std::vector<uint8_t>(p, p + 10));
    EXPECT_EQ(24, in.GetSize());
    EXPECT_EQ(nullptr, in.GetData(20, 5));   // past the end
    // A start equal to the size is refused even for a length of 0, so an empty range at the end
    // gives no pointer.
    EXPECT_EQ(nullptr, in.GetData(24, 0));
    EXPECT_EQ(nullptr, in.GetData(3, -1));
    uint16_t v = 0;
    EXPECT_TRUE(in.ReadU16BE(3, &v));
    // The two bytes straddle the seam: 23 (0x17) ends the tail and 24 (0x18) opens the new block.
    EXPECT_EQ(0x1718, v);
    // Index 23 is the last byte, so the second half of the value is lacking.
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
    // Neither SetIndex nor GetRemainData moves the store, so both pointers name the same byte.
    // After the large input below neither may be used again.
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
        // The source lies inside the store that is about to drop, move or grow its bytes. An
        // append that moved them first and then read from the old address would copy the wrong
        // data.
        ASSERT_EQ(LQ_SUCCESS, in.InputData(remain, length));
        const int kept = 100 - keepFrom;
        ASSERT_EQ(2 * kept, in.GetSize());
        const uint8_t* all = in.GetData(0, 2 * kept);
        ASSERT_NE(nullptr, all);
        std::vector<uint8_t> expected = Bytes(static_cast<uint8_t>(keepFrom), static_cast<size_t>(kept));
        // A separate copy, because a vector may not insert a range of its own elements.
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
    // This input makes the five consumed bytes part of the running total, so there is something
    // for Clear to reset.
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.Clear());
    EXPECT_EQ(0, in.GetSize());
    EXPECT_EQ(LQ_OUT_OF_MEMORY, in.SetIndex(0));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.SetFramePos(3, 3));
    int64_t body = 0;
    int64_t frame = 0;
    ASSERT_EQ(LQ_SUCCESS, in.GetFramePos(&body, &frame));
    // With the old total still counted, this would be 8.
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

// Declared ahead because the test of lent room also uses a packet, while the definition stands
// with the packet tests.
CPacket MakePacket(uint8_t first, size_t n);

// Blocks read straight into the buffer must leave the same logical range as
// copies of them: the kept tail, the positions, the consumed total, whatever
// the block sizes (1 byte; shorter reads than the room lent; blocks that
// make the store move or grow) and wherever the scans let go.
TEST(LogicData, BlocksReadIntoTheBufferMatchCopiedBlocks)
{
    struct Step {
        int lent;     // room asked for
        int length;   // bytes read into it
        int keepFrom; // the scan's SetIndex, as a share of the size in percent
    };
    const std::vector<Step> steps = {
        {1, 1, 0},          {100, 1, 100},      {4096, 4000, 50},  {1, 1, 99},
        {300000, 300000, 95}, {102400, 102400, 10}, {102400, 5, 100}, {800000, 800000, 0},
        {102400, 102400, 99}, {2000000, 1500000, 90}, {7, 7, 100}, {102400, 102400, 60},
    };
    CLogicData copied;
    CLogicData lent;
    uint8_t next = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        const std::vector<uint8_t> block = Bytes(next, static_cast<size_t>(step.length));
        next = static_cast<uint8_t>(next + 13);
        ASSERT_EQ(LQ_SUCCESS, Input(copied, block));
        uint8_t* room = lent.InputSpace(step.lent);
        ASSERT_NE(nullptr, room);
        std::memcpy(room, block.data(), block.size());
        // The commit may be smaller than the loan, as with 1 byte of the 100 lent; the unused room
        // must not show up in the size.
        ASSERT_EQ(LQ_SUCCESS, lent.CommitInput(step.length));

        ASSERT_EQ(copied.GetSize(), lent.GetSize());
        // Each step adds at least one byte, so the size is above 0 and GetData has a range to
        // return.
        const int size = copied.GetSize();
        const uint8_t* a = copied.GetData(0, size);
        const uint8_t* b = lent.GetData(0, size);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(0, std::memcmp(a, b, static_cast<size_t>(size)));
        // Rounded down: the fourth step has 2001 bytes, 99 percent gives index 1980, and 21 bytes
        // stay.
        const int keep = static_cast<int>(static_cast<int64_t>(size) * step.keepFrom / 100);
        ASSERT_EQ(LQ_SUCCESS, copied.SetIndex(keep));
        ASSERT_EQ(LQ_SUCCESS, lent.SetIndex(keep));
        // Positions bring in the total of consumed bytes, which comparing the contents alone would
        // not reveal.
        ASSERT_EQ(LQ_SUCCESS, copied.SetFramePos(1, 0));
        ASSERT_EQ(LQ_SUCCESS, lent.SetFramePos(1, 0));
        int64_t bodyA = 0, frameA = 0, bodyB = 0, frameB = 0;
        copied.GetFramePos(&bodyA, &frameA);
        lent.GetFramePos(&bodyB, &frameB);
        EXPECT_EQ(bodyA, bodyB);
        EXPECT_EQ(frameA, frameB);
        EXPECT_EQ(Remain(copied), Remain(lent));
    }
}

// A parser keeps the input from the start of the frame it gathers: pictures
// of megabytes keep megabytes. The store holds half again the most it kept
// (it moves the tail to the front more often rather than doubling), and
// the kept bytes survive every move.
TEST(LogicData, StoreOfLargeFramesHoldsHalfAgainTheKeptTail)
{
    CLogicData in;
    const int kBlock = 102400;
    int largest = 0;
    int capacity = 0;
    uint8_t next = 0;
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const int blocks = 16 + 2 * frame;  // 1.6 to 2.6 MB
        for (int b = 0; b < blocks; ++b) {
            const std::vector<uint8_t> block = Bytes(next, kBlock);
            next = static_cast<uint8_t>(next + 7);
            ASSERT_EQ(LQ_SUCCESS, Input(in, block));
            largest = std::max(largest, in.GetSize());
            capacity = std::max(capacity, in.GetCapacity());
            // The new block starts kBlock bytes before the end; its first byte there shows that
            // the append landed right behind the kept data.
            ASSERT_EQ(block.front(), in.GetByte(in.GetSize() - kBlock));
            ASSERT_EQ(LQ_SUCCESS, in.SetIndex(0));  // the frame is still being gathered
        }
        // The frame is complete: only the start of the next one stays.
        const int size = in.GetSize();
        const uint8_t last = in.GetByte(size - 1);
        ASSERT_EQ(LQ_SUCCESS, in.SetIndex(size - 1000));
        // A single byte is enough to make the release happen: the 1000 kept bytes plus this one
        // give 1001, with the old last byte at index 999.
        ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 1)));
        ASSERT_EQ(1001, in.GetSize());
        EXPECT_EQ(last, in.GetByte(999));
        ASSERT_EQ(LQ_SUCCESS, in.SetIndex(0));
    }
    EXPECT_GE(capacity, largest);
    // The last frame peaks at 1001 + 26 * 102400 = 2663401 bytes, which puts the limit at 4097500.
    EXPECT_LE(capacity, largest / 2 * 3 + kBlock) << "largest " << largest;
}

TEST(LogicData, RoomLentIsInputOnlyOnceCommitted)
{
    CLogicData in;
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(0, 10)));
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(4));

    // More than was lent, or nothing lent: refused, nothing taken.
    uint8_t* room = in.InputSpace(8);
    ASSERT_NE(nullptr, room);
    std::memset(room, 0x77, 8);
    EXPECT_EQ(LQ_BAD_PARAMETER, in.CommitInput(9));
    // Asking for room already dropped the four consumed bytes, so 6 remain although the commit was
    // refused.
    EXPECT_EQ(6, in.GetSize());
    // The refused commit also ended the loan: even one byte, well within the 8 lent, is now turned
    // down.
    EXPECT_EQ(LQ_BAD_PARAMETER, in.CommitInput(1));
    EXPECT_EQ(nullptr, in.InputSpace(0));
    EXPECT_EQ(nullptr, in.InputSpace(-5));

    // Room lent and never committed (the source ended, or the caller copied
    // instead) leaves no bytes behind.
    ASSERT_NE(nullptr, in.InputSpace(100));
    ASSERT_EQ(LQ_SUCCESS, Input(in, Bytes(50, 2)));
    EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 7, 8, 9, 50, 51}), Remain(in));
    ASSERT_NE(nullptr, in.InputSpace(100));
    // Nothing is waiting to be dropped here, so only the open loan could change the size, and it
    // must not.
    in.ApplyConsumed();
    EXPECT_EQ(8, in.GetSize());

    // A committed block of 0 bytes takes nothing.
    ASSERT_NE(nullptr, in.InputSpace(3));
    EXPECT_EQ(LQ_SUCCESS, in.CommitInput(0));
    EXPECT_EQ(8, in.GetSize());

    CLogicData packets;
    ASSERT_EQ(LQ_SUCCESS, packets.InputPacket(MakePacket(0, 10)));
    EXPECT_EQ(nullptr, packets.InputSpace(10));
    // In packet mode even an empty commit fails, unlike the commit of 0 bytes after a loan above.
    EXPECT_EQ(-1, packets.CommitInput(0));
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
    // Index 120 is 20 bytes into the second packet, which starts at 200, hence 220.
    EXPECT_EQ(220, in.GetByte(120));  // the 21st byte of the second packet
    EXPECT_EQ(99, in.GetByte(99));
    EXPECT_EQ(0, in.GetByte(150));
    // Refused in packet mode even though these four bytes lie within one packet; GetPacket and
    // GetPacketList are the ways to read a range.
    EXPECT_EQ(nullptr, in.GetData(0, 4));
    // Once packets are in, byte blocks are refused, so the two kinds of input do not mix.
    EXPECT_EQ(-1, in.InputData(Bytes(0, 4).data(), 4));

    CPacket copy;
    ASSERT_EQ(LQ_SUCCESS, in.GetPacket(98, 4, &copy));
    ASSERT_EQ(4u, copy.size());
    EXPECT_EQ((std::vector<uint8_t>{98, 99, 200, 201}), std::vector<uint8_t>(copy.getBuffer(), copy.getBuffer() + 4));
    // 148 + 4 passes the 150 bytes held; the range is refused rather than cut short.
    EXPECT_EQ(-1, in.GetPacket(148, 4, &copy));

    std::deque<CPacket> windows;
    // Bytes 90 to 109 come back as one piece per packet touched, ten from each, where GetPacket
    // joins them into one.
    ASSERT_EQ(LQ_SUCCESS, in.GetPacketList(90, 20, &windows));
    ASSERT_EQ(2u, windows.size());
    EXPECT_EQ(10u, windows[0].size());
    EXPECT_EQ(10u, windows[1].size());
    EXPECT_EQ(90, windows[0].getBuffer()[0]);
    EXPECT_EQ(200, windows[1].getBuffer()[0]);

    // Unlike in block mode the size drops at once: the first packet goes whole, and the second
    // loses its first 20 bytes.
    ASSERT_EQ(LQ_SUCCESS, in.SetIndex(120));
    EXPECT_EQ(30, in.GetSize());
    EXPECT_EQ(220, in.GetByte(0));
    // Consuming everything empties the queue.
    EXPECT_EQ(LQ_SUCCESS, in.SetIndex(30));
    EXPECT_EQ(0, in.GetSize());
    // An emptied queue answers LQ_BAD_PARAMETER, whereas an object that has had no input answers
    // LQ_OUT_OF_MEMORY.
    EXPECT_EQ(LQ_BAD_PARAMETER, in.SetIndex(0));
}

}  // namespace
