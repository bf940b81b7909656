// The plain C interface: packager kinds, argument checks, record sizes and
// the callbacks taken from the creation record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using sorvane_test::MakeFrame;
using sorvane_test::Receiver;
using sorvane_test::Session;

namespace {

// Drives the exported C functions, mostly on a transport-stream handle, and checks what a caller
// can rely on: which kinds give a handle, what bad arguments answer, and how the output and memory
// callbacks are used. A test fills a creation record, opens a handle, pushes a frame such as this
// small H.264 key picture, and looks at the blocks or counters its callbacks left. The callbacks
// write into the object passed as user, so that object has to outlive the handle.
const std::vector<uint8_t> kIdr = remuxel_test::unhex("00000001658888aabbccdd");

TEST(SVApi, Version) { EXPECT_STREQ(SV_GetVersion(), "1.3.33.43796"); EXPECT_STREQ(SV_GetLibraryVersion(), SV_GetVersion()); }

TEST(SVApi, KindsWithoutWriterCreateNothing)
{
    Receiver r;
    SVCreateParam p = r.Param();
    for (SVPackageType kind : {7u, 23u, 26u, 27u, 1000u, 0xFFFFFFFFu}) {
        SVHandle h = SV_CreateHandle(kind, &p);
        EXPECT_EQ(h, nullptr) << kind;
    }
    // The same record opens these kinds, so the refusals above come from the kind alone.
    for (SVPackageType kind : {10u, 22u, 25u}) {
        SVHandle h = SV_CreateHandle(kind, &p);
        EXPECT_NE(h, nullptr) << kind;
        EXPECT_EQ(SV_DestroyHandle(h), SV_OK);
    }
    EXPECT_EQ(SV_CreateHandle(SV_PACKAGE_TS, nullptr), nullptr);
}

// The handle is checked before the other arguments: SV_SetEncryptKey also gets a null key here and
// still answers SV_ERR_HANDLE.
TEST(SVApi, NullHandleAnswersOne)
{
    SVFrameInfo f{};
    SVOutputData d{};
    SVRtpParam rtp{};
    uint32_t size = sizeof rtp;
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(SV_DestroyHandle(nullptr), SV_ERR_HANDLE);
    EXPECT_EQ(SV_CreateHeader(nullptr, nullptr), SV_ERR_HANDLE);
    EXPECT_EQ(SV_InputFrame(nullptr, &f), SV_ERR_HANDLE);
    EXPECT_EQ(SV_CreateTailer(nullptr), SV_ERR_HANDLE);
    EXPECT_EQ(SV_GetIndex(nullptr, &d), SV_ERR_HANDLE);
    EXPECT_EQ(SV_SetParam(nullptr, 0, &rtp, size), SV_ERR_HANDLE);
    EXPECT_EQ(SV_GetParam(nullptr, 0, &rtp, &size), SV_ERR_HANDLE);
    EXPECT_EQ(SV_SetEncryptKey(nullptr, 1, nullptr, 0), SV_ERR_HANDLE);
    EXPECT_EQ(SV_GetPacketCapacity(nullptr, 0, &list, &count), SV_ERR_HANDLE);
}

TEST(SVApi, FrameRecordSizeMustMatch)
{
    Session s(SV_PACKAGE_TS);
    ASSERT_EQ(s.Header(nullptr), SV_OK);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 40);
    // One byte short, one byte long and zero are all refused: a size has to match a known layout
    // exactly, and a longer record is not taken for a newer one.
    for (uint32_t size : {uint32_t(sizeof(SVFrameInfo) - 1), uint32_t(sizeof(SVFrameInfo) + 1), 0u}) {
        f.size = size;
        EXPECT_EQ(s.Push(f), SV_ERR_PARAM) << size;
    }
    EXPECT_TRUE(s.receiver.blocks.empty());
    EXPECT_EQ(SV_InputFrame(s.handle, nullptr), SV_ERR_PARAM);
    f.size = sizeof(SVFrameInfo);
    EXPECT_EQ(s.Push(f), SV_OK);
    // The record as callers built before it carried start codes fill it: only
    // its first bytes are read, whatever lies after them.
    std::memset(&f.start_codes, 0xA5, sizeof f.start_codes);
    f.size = uint32_t(offsetof(SVFrameInfo, start_codes));
    EXPECT_EQ(s.Push(f), SV_OK);
    f.size = sizeof(SVFrameInfo);
    // The garbage has to go now that size covers the field again; otherwise the refusals below
    // could come from it and not from the null pointer or the zero length.
    f.start_codes = StartCodeList{};
    f.frame_pointer = nullptr;
    EXPECT_EQ(s.Push(f), SV_ERR_PARAM);
    f.frame_pointer = kIdr.data();
    f.frame_size = 0;
    EXPECT_EQ(s.Push(f), SV_ERR_PARAM);
    EXPECT_EQ(s.receiver.blocks.size(), 2u);
}

// A creation record shorter than the full one has no outputEx, whatever lies
// in that field; blocks then go to output.
TEST(SVApi, ShortCreationRecordHasNoOutputEx)
{
    Receiver r;
    SVCreateParam p = r.Param(true);
    // Param(true) has filled outputEx, so a writer that ignored size would deliver the block
    // through it.
    p.size = sizeof(SVCreateParam) - sizeof(SVOutputCallbackEx);
    SVHandle h = SV_CreateHandle(SV_PACKAGE_TS, &p);
    ASSERT_NE(h, nullptr);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 40);
    ASSERT_EQ(SV_InputFrame(h, &f), SV_OK);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_FALSE(r.blocks[0].viaEx);
    EXPECT_EQ(SV_DestroyHandle(h), SV_OK);

    // Without any callback the bytes are dropped, and offsets still advance.
    SVCreateParam none{};
    none.size = sizeof none;
    h = SV_CreateHandle(SV_PACKAGE_TS, &none);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SV_InputFrame(h, &f), SV_OK);
    EXPECT_EQ(SV_DestroyHandle(h), SV_OK);
}

// The receiver may take fewer bytes than offered: the next offset follows
// what it took.
TEST(SVApi, OffsetFollowsAcceptedLength)
{
    struct Shortening {
        std::vector<int64_t> offsets;
        static int32_t Output(const SVOutputData* block, void* user)
        {
            static_cast<Shortening*>(user)->offsets.push_back(block->offset);
            // Takes only 100 bytes of the block. The record arrives as const, so the cast is what
            // lets the receiver report its count back.
            const_cast<SVOutputData*>(block)->length = 100;
            return 0;
        }
    } taker;
    SVCreateParam p{};
    p.size = sizeof p;
    p.user = &taker;
    p.output = &Shortening::Output;
    SVHandle h = SV_CreateHandle(SV_PACKAGE_TS, &p);
    ASSERT_NE(h, nullptr);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 40);
    ASSERT_EQ(SV_InputFrame(h, &f), SV_OK);
    ASSERT_EQ(SV_InputFrame(h, &f), SV_OK);
    // The first block is offered at 0 and 100 bytes are taken, so the second is offered at 100.
    // That is no multiple of the 188-byte transport packet, so it cannot be the length written.
    EXPECT_EQ(taker.offsets, (std::vector<int64_t>{0, 100}));
    EXPECT_EQ(SV_DestroyHandle(h), SV_OK);
}

TEST(SVApi, ParamIndexAndKeyOnTransportStream)
{
    Session s(SV_PACKAGE_TS);
    SVRtpParam rtp{};
    EXPECT_EQ(SV_SetParam(s.handle, 0, &rtp, sizeof rtp), SV_OK);
    EXPECT_EQ(SV_SetParam(s.handle, 0, nullptr, sizeof rtp), SV_ERR_PARAM);
    uint32_t size = sizeof rtp;
    // A transport stream has no parameter to give back: the call succeeds and says so by setting
    // size to 0.
    EXPECT_EQ(SV_GetParam(s.handle, 0, &rtp, &size), SV_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(SV_GetParam(s.handle, 0, &rtp, nullptr), SV_ERR_PARAM);
    SVOutputData index{};
    index.size = sizeof index;
    index.data = kIdr.data();
    // Non-zero values go in so that the clearing of data and length can be seen.
    index.length = 7;
    index.offset = 99;
    EXPECT_EQ(SV_GetIndex(s.handle, &index), 0);
    EXPECT_EQ(index.data, nullptr);
    EXPECT_EQ(index.length, 0u);
    EXPECT_EQ(index.offset, 99) << "left as the caller set it";
    const uint8_t key[32] = {};
    EXPECT_EQ(SV_SetEncryptKey(s.handle, 1, key, 32), SV_OK);
    EXPECT_EQ(SV_CreateTailer(s.handle), SV_OK);
}

// Writer buffers come from the creation record's allocator and go back to it.
TEST(SVApi, CallerAllocator)
{
    // Static, because lambdas passed as plain function pointers cannot capture locals; the reset
    // lets the test run again in one process.
    static int allocs = 0, frees = 0;
    allocs = frees = 0;
    SVCreateParam p{};
    p.size = sizeof p;
    p.alloc = [](int32_t n) -> void* {
        ++allocs;
        return new uint8_t[static_cast<size_t>(n)];
    };
    p.free = [](void* m) {
        ++frees;
        delete[] static_cast<uint8_t*>(m);
    };
    SVHandle h = SV_CreateHandle(SV_PACKAGE_TS, &p);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> big(3 * 1024 * 1024, 0x33);  // needs more than the first buffer
    SVFrameInfo f = MakeFrame(1, 0, 8, big, 40);
    EXPECT_EQ(SV_InputFrame(h, &f), SV_OK);
    EXPECT_EQ(SV_DestroyHandle(h), SV_OK);
    // One starting buffer and one larger one for the 3 MiB frame; the outgrown buffer must be
    // given back too.
    EXPECT_EQ(allocs, 2);
    EXPECT_EQ(frees, 2);
}

TEST(SVApi, FailingAllocatorAnswersMemory)
{
    SVCreateParam p{};
    p.size = sizeof p;
    p.alloc = [](int32_t) -> void* { return nullptr; };
    p.free = [](void*) {};
    SVHandle h = SV_CreateHandle(SV_PACKAGE_TS, &p);
    // Creation succeeds although the allocator gives nothing; the failure shows at the first
    // frame, and the handle can still be destroyed.
    ASSERT_NE(h, nullptr);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 40);
    EXPECT_EQ(SV_InputFrame(h, &f), SV_ERR_PARAM) << "no output buffer";
    EXPECT_EQ(SV_DestroyHandle(h), SV_OK);
}

}  // namespace
