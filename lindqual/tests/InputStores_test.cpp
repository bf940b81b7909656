// The parsing library's small stores: growable buffer, sized block, frame
// copies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FrameCopyList.h"
#include "GrowBuffer.h"
#include "LQErrorCode.h"
#include "SizedBlock.h"

using namespace Tavemo::Lindqual;

namespace {

TEST(GrowBuffer, GrowthSteps)
{
    struct Case {
        int64_t from;
        int64_t next;
    };
    const Case cases[] = {
        {0, 0x4000},      {0x4000, 0x8000},   {0x8000, 0x10000},   {0x10000, 0x20000},
        {0x20000, 0x40000}, {0x40000, 0x50000}, {0x50000, 0x64000}, {256000, 512000},
        {4000000, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(c.next, GrowBuffer::NextCapacity(c.from));
    }
}

TEST(GrowBuffer, AppendGrowsOnceToTheCapacityTheStepsReach)
{
    struct Case {
        int64_t length;
        int64_t capacity;
    };
    const Case cases[] = {{1, 0x4000}, {0x4000, 0x4000}, {0x4001, 0x8000}, {300000, 0x50000}, {0x50001, 0x64000},
                         {3000000, 3051757}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        GrowBuffer buffer;
        std::vector<uint8_t> data(static_cast<size_t>(c.length));
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 7);
        }
        ASSERT_EQ(LQ_SUCCESS, buffer.Append(data.data(), c.length, false));
        EXPECT_EQ(c.capacity, buffer.Capacity());
        EXPECT_EQ(c.length, buffer.Size());
        EXPECT_EQ(0, std::memcmp(buffer.Data(), data.data(), data.size()));
    }
}

TEST(GrowBuffer, KeptBlocksStayReadableUntilClear)
{
    // Pointers into every superseded block stay valid across any number of
    // growths (the address sanitizer reads them back).
    GrowBuffer buffer;
    std::vector<const uint8_t*> handedOut;
    std::vector<uint8_t> expected;
    for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> chunk(static_cast<size_t>(0x6000 << round), static_cast<uint8_t>(round + 1));
        ASSERT_EQ(LQ_SUCCESS, buffer.Append(chunk.data(), static_cast<int64_t>(chunk.size()), true));
        handedOut.push_back(buffer.Data());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    for (size_t i = 0; i < handedOut.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1, handedOut[i][0]);
    }
    EXPECT_EQ(0, std::memcmp(buffer.Data(), expected.data(), expected.size()));
    buffer.Clear();
    EXPECT_EQ(0, buffer.Size());
}

TEST(GrowBuffer, Answers)
{
    GrowBuffer buffer;
    const uint8_t byte = 1;
    EXPECT_EQ(LQ_OUT_OF_MEMORY, buffer.Zero());
    EXPECT_EQ(LQ_BAD_PARAMETER, buffer.Append(nullptr, 4, false));
    EXPECT_EQ(LQ_SUCCESS, buffer.Append(&byte, 0, false));
    EXPECT_EQ(LQ_BAD_PARAMETER, buffer.TryAppend(nullptr, 1));
    EXPECT_EQ(LQ_BUFFER_OVERFLOW, buffer.TryAppend(&byte, 1));  // no capacity yet
    ASSERT_EQ(LQ_SUCCESS, buffer.Grow(false));
    EXPECT_EQ(0x4000, buffer.Capacity());
    EXPECT_EQ(LQ_SUCCESS, buffer.TryAppend(&byte, 1));
    ASSERT_EQ(LQ_SUCCESS, buffer.Grow(true));
    EXPECT_EQ(0x8000, buffer.Capacity());
    EXPECT_EQ(1, buffer.Size());
    EXPECT_EQ(1, buffer.Data()[0]);

    ASSERT_EQ(LQ_SUCCESS, buffer.Reserve(100));  // large enough: content dropped, block kept
    EXPECT_EQ(0, buffer.Size());
    EXPECT_EQ(0x8000, buffer.Capacity());
    ASSERT_EQ(LQ_SUCCESS, buffer.Reserve(0x9000));
    EXPECT_EQ(0x9000, buffer.Capacity());
    EXPECT_EQ(0, buffer.Data()[0x8FFF]);
    std::memset(buffer.Data(), 0xFF, 0x9000);
    ASSERT_EQ(LQ_SUCCESS, buffer.Zero());
    EXPECT_EQ(0, buffer.Data()[0x4000]);
}

TEST(SizedBlock, AllocateAssignAndCopy)
{
    const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    SizedBlock block;
    EXPECT_EQ(LQ_BAD_PARAMETER, block.Assign(nullptr, 4));
    ASSERT_EQ(LQ_SUCCESS, block.Assign(key, 16));  // allocates when nothing is held
    EXPECT_EQ(16, block.Length());
    EXPECT_EQ(LQ_BAD_PARAMETER, block.Assign(key, 32));  // held block too short
    ASSERT_EQ(LQ_SUCCESS, block.Allocate(32));
    ASSERT_EQ(LQ_SUCCESS, block.Assign(key, 24));
    EXPECT_EQ(24, block.Length());
    ASSERT_EQ(LQ_SUCCESS, block.Assign(key, 32));  // the block holds 32 bytes
    EXPECT_EQ(32, block.Length());

    SizedBlock copy(block);
    SizedBlock assigned;
    assigned = block;
    block.Free();
    for (const SizedBlock* b : {&copy, &assigned}) {
        ASSERT_EQ(32, b->Length());
        EXPECT_EQ(0, std::memcmp(b->Data(), key, 32));
    }
    assigned = assigned;
    EXPECT_EQ(32, assigned.Length());
}

TEST(FrameCopyList, CopiesLiveUntilClear)
{
    FrameCopyList list;
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    EXPECT_EQ(nullptr, list.Copy(nullptr, 5));
    EXPECT_EQ(nullptr, list.Copy(bytes, 0));
    uint8_t* a = list.Copy(bytes, 5);
    uint8_t* b = list.Copy(bytes + 1, 4);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, bytes);
    EXPECT_EQ(0, std::memcmp(a, bytes, 5));
    EXPECT_EQ(0, std::memcmp(b, bytes + 1, 4));
    EXPECT_EQ(2u, list.Count());
    // A share keeps its copy readable after Clear; bytes outside every copy
    // (or running past the end of one) are not shared.
    std::shared_ptr<const uint8_t> shared = list.Share(a + 1, 4);
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(a + 1, shared.get());
    EXPECT_EQ(b, list.Share(b, 4).get());
    EXPECT_EQ(nullptr, list.Share(a + 1, 5));
    EXPECT_EQ(nullptr, list.Share(bytes, 5));
    EXPECT_EQ(nullptr, list.Share(nullptr, 0));
    list.Clear();
    EXPECT_EQ(0u, list.Count());
    EXPECT_EQ(0, std::memcmp(shared.get(), bytes + 1, 4));
}

// A buffer's assembled bytes join the list without a copy; the buffer goes
// on in another block, and a block nobody holds any more comes back for the
// buffer of a later frame.
TEST(FrameCopyList, AdoptTakesTheBufferBlock)
{
    FrameCopyList list;
    GrowBuffer buffer;
    EXPECT_EQ(nullptr, list.Adopt(buffer)) << "nothing assembled";
    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(LQ_SUCCESS, buffer.Append(first, sizeof first, false));
    const uint8_t* block = buffer.Data();
    const int64_t capacity = buffer.Capacity();
    uint8_t* kept = list.Adopt(buffer);
    ASSERT_EQ(block, kept);
    EXPECT_EQ(0, std::memcmp(kept, first, sizeof first));
    EXPECT_TRUE(list.Holds(kept + 2, 4));
    EXPECT_FALSE(list.Holds(kept + 2, 5));
    EXPECT_EQ(0, buffer.Size());
    EXPECT_GE(buffer.Capacity(), capacity);
    EXPECT_NE(block, buffer.Data());

    // Shared past Clear: the block stays the frame's until its owner goes.
    std::shared_ptr<const uint8_t> owner = list.Share(kept, sizeof first);
    list.Clear();
    const uint8_t second[3] = {7, 8, 9};
    ASSERT_EQ(LQ_SUCCESS, buffer.Append(second, sizeof second, false));
    ASSERT_NE(nullptr, list.Adopt(buffer));
    EXPECT_NE(block, buffer.Data()) << "a shared block is not reused";
    EXPECT_EQ(0, std::memcmp(owner.get(), first, sizeof first));
    owner.reset();
    list.Clear();
    ASSERT_EQ(LQ_SUCCESS, buffer.Append(first, sizeof first, false));
    ASSERT_NE(nullptr, list.Adopt(buffer));
    EXPECT_EQ(block, buffer.Data()) << "the first block came back when its owner let go";
}

// A small frame in a block that grew for a large one is copied out: the
// buffer keeps its block, and no block of that size is taken for the frame.
TEST(FrameCopyList, AdoptCopiesASmallFrameOutOfALargeBlock)
{
    FrameCopyList list;
    GrowBuffer buffer;
    const std::vector<uint8_t> picture(200000, 0x5A);
    ASSERT_EQ(LQ_SUCCESS, buffer.Append(picture.data(), static_cast<int64_t>(picture.size()), false));
    const uint8_t* large = buffer.Data();
    ASSERT_EQ(large, list.Adopt(buffer)) << "a frame that fills its block goes on in it";
    const uint8_t* block = buffer.Data();
    const int64_t capacity = buffer.Capacity();
    ASSERT_GE(capacity, int64_t(picture.size()));

    const uint8_t small[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(LQ_SUCCESS, buffer.Append(small, sizeof small, false));
    const uint8_t* kept = list.Adopt(buffer);
    ASSERT_NE(nullptr, kept);
    EXPECT_NE(block, kept);
    EXPECT_EQ(0, std::memcmp(kept, small, sizeof small));
    EXPECT_TRUE(list.Holds(kept, sizeof small));
    EXPECT_EQ(0, buffer.Size());
    EXPECT_EQ(block, buffer.Data());
    EXPECT_EQ(capacity, buffer.Capacity());
    EXPECT_EQ(0, std::memcmp(large, picture.data(), picture.size())) << "the large frame is untouched";
}

}  // namespace
