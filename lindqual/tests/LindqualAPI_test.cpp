// The flat stream interface: the handle table (numbers, full table, bad
// handles, closing under a running call), the codes and texts of every
// function, and the stream road end to end: a recording pushed block by
// block through a handle must be judged and must give the same frames as its
// parser run alone, for program streams, transport streams and MVQ (written
// by our own MVQ writer, with enciphered frames and keys staged before and
// after the parser exists).
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CStreamAnalyzer.h"
#include "FileRoadTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "SorvaneAPI.h"

using namespace lqtest;

namespace {

// Values that fall outside the numbers the open calls hand out: 0 is what a refused open answers,
// 4096 is one past the highest number reached in the full-table test (4095), and the other two lie
// far beyond it.
constexpr LQHandle kBadHandles[] = {0, 0xFFFFFFFFu, 4096, 100000};

// --- handle table ---------------------------------------------------------------

TEST(HandleTable, LowestFreeNumberIsHandedOutAgain)
{
    // These literal numbers hold because every handle opened by the other tests is closed again. A
    // test that leaves a handle open would shift the numbering here and in the other tests that
    // expect 1.
    const LQHandle a = LQ_OpenStream(1048576);
    const LQHandle b = LQ_OpenStream(1048576);
    const LQHandle c = LQ_OpenStream(1048576);
    // Nothing else in this program holds a handle: numbering starts at 1.
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    EXPECT_EQ(3u, c);
    EXPECT_EQ(0, LQ_Close(b));
    // Closing b leaves 1 and 3 taken, so the lowest free number is 2 and not 4. The typed open
    // draws from the same numbering, and the type given to it can be read back before a single
    // byte of input.
    EXPECT_EQ(b, LQ_OpenStreamWithType(STREAM_TYPE_TS, 1048576));
    int type = 0;
    EXPECT_EQ(0, LQ_GetStreamType(b, &type));
    EXPECT_EQ(STREAM_TYPE_TS, type);
    // h == b is the reopened handle by now. Each second close must be refused, which shows that
    // the first one really gave the number up.
    for (LQHandle h : {a, b, c}) {
        EXPECT_EQ(0, LQ_Close(h));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_Close(h));
    }
    // With all three closed the numbering falls back to 1, and the different size passed to the
    // open has no influence on the number.
    EXPECT_EQ(1u, LQ_OpenStream(512000));
    EXPECT_EQ(0, LQ_Close(1));
}

TEST(HandleTable, FullTableRefusesTheNextOpen)
{
    std::vector<LQHandle> handles;
    // The table holds 4095 handles, numbered 1 to 4095. ASSERT stops the test at the first wrong
    // number, since the checks below use 4095 and 2000 as literal handles.
    for (int i = 0; i < 4095; ++i) {
        const LQHandle h = LQ_OpenStream(1048576);
        ASSERT_EQ(static_cast<LQHandle>(i + 1), h);
        handles.push_back(h);
    }
    // Both ways of opening report a full table by answering 0, which is not a valid handle; there
    // is no separate error code to look for.
    EXPECT_EQ(0u, LQ_OpenStream(1048576));
    EXPECT_EQ(0u, LQ_OpenStreamWithType(STREAM_TYPE_PS, 1048576));
    // Every handle still works.
    LQFrameInfo info{};
    EXPECT_EQ(LQ_LIST_EMPTY, LQ_GetFrame(4095, &info));
    // Freeing one number in the middle makes room for exactly one open, and that open gets 2000
    // again. The list of handles therefore still names every open handle, and the loop below
    // closes them all.
    EXPECT_EQ(0, LQ_Close(2000));
    EXPECT_EQ(2000u, LQ_OpenStream(1048576));
    for (LQHandle h : handles) {
        EXPECT_EQ(0, LQ_Close(h));
    }
}

TEST(HandleTable, BadHandlesAnswerInvalidHandle)
{
    const uint8_t byte = 0;
    for (LQHandle h : kBadHandles) {
        SCOPED_TRACE(h);
        LQFrameInfo info;
        // The pattern makes any write visible: a refused LQ_GetFrame must leave the caller's
        // struct as it was, unlike the call on a valid handle with no frames, which sets fields to
        // 0.
        std::memset(&info, 0xAB, sizeof(info));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetFrame(h, &info));
        EXPECT_EQ(0xABABABABu, static_cast<uint32_t>(info.frameType));  // untouched
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_InputData(h, &byte, 1));
        int type = 7;
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetStreamType(h, &type));
        // LQ_GetStreamType behaves differently from LQ_GetFrame here: it sets its output to 0 even
        // when the handle is refused, so the 7 must be gone.
        EXPECT_EQ(0, type);
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_SetStreamKey(h, 1, &byte, 1));
        LQRtpParams rtp{};
        unsigned size = sizeof(rtp);
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_SetParamBlock(h, 0, &rtp, size));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetParamBlock(h, 0, &rtp, &size));
        uint8_t* remain = nullptr;
        int length = 0;
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetRemainData(h, &remain, &length));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_FlushStream(h));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_ResetStream(h));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetLastError(h));
        EXPECT_EQ(LQ_INVALID_HANDLE, LQ_Close(h));
    }
}

// A feeder thread pushes blocks and reads frames while the main thread closes the handle. The
// feeder cycles through the blocks without end and leaves its loop only when LQ_InputData answers
// LQ_INVALID_HANDLE, so a close that went unnoticed would hang the test at the join.
TEST(HandleTable, ClosingWhileAnotherThreadFeedsTheHandle)
{
    rt::TempDir dir("close");
    const Bytes m2v =
        MakeSample(dir, "s.m2v", Join(VideoSource(1.0), {"-c:v", "mpeg2video", "-f", "mpeg2video"}));
    ASSERT_FALSE(m2v.empty());
    const std::vector<Bytes> blocks = SplitBlocks(m2v, 3000);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const LQHandle h = LQ_OpenStream(1048576);
        ASSERT_NE(0u, h);
        std::atomic<int> calls{0};
        std::atomic<int> last{0};
        std::mutex frameLock;
        bool closed = false;
        std::thread feeder([&] {
            for (size_t i = 0;; ++i) {
                const Bytes& block = blocks[i % blocks.size()];
                const int r = LQ_InputData(h, block.data(), static_cast<int>(block.size()));
                // Other answers are let pass, because the stream is fed round and round and the
                // end of the sample is followed directly by its beginning.
                if (r == LQ_INVALID_HANDLE) {
                    last = r;
                    return;
                }
                LQFrameInfo info{};
                uint32_t sum = 0;
                // The lock is taken anew for each frame and not for the whole drain, so the
                // closing thread can get in between two frames. The closed flag has to be tested
                // under the same lock, before the handle is asked for the next frame.
                for (;;) {
                    // A frame points into the handle's buffer until the next call on the handle, and
                    // closing is such a call: the bytes are read while the closing thread waits.
                    std::lock_guard<std::mutex> reading(frameLock);
                    if (closed || LQ_GetFrame(h, &info) != 0)
                        break;
                    // Read every byte the frame points to.
                    for (int k = 0; k < info.frameLength; ++k) {
                        sum += info.frame[k];
                    }
                }
                LQ_GetLastError(h);
                // sum & 0 is 0, so the count goes up by exactly one per block whatever bytes were
                // read. The main thread waits on this count to decide when to close.
                calls += 1 + static_cast<int>(sum & 0);
            }
        });
        // The close comes later in each round: round 0 does not wait at all and may close before
        // the first input, while round 19 waits for 57 finished blocks.
        while (calls.load() < round * 3) {
            std::this_thread::yield();
        }
        {
            // Holding the lock keeps the close away from the feeder's byte loop. LQ_InputData and
            // LQ_GetLastError run without this lock, so the close can still fall in the middle of
            // one of them, which is the case under test. The flag needs no atomic because both
            // threads touch it under the lock.
            std::lock_guard<std::mutex> reading(frameLock);
            EXPECT_EQ(0, LQ_Close(h));
            closed = true;
        }
        feeder.join();
        EXPECT_EQ(LQ_INVALID_HANDLE, last.load());
    }
}

// Eight threads open and close 200 times each. At most eight handles are open at once, so the same
// few low numbers are reused constantly, which is where two threads could be given the same one.
TEST(HandleTable, ThreadsOpeningAndClosingNeverShareAHandle)
{
    std::atomic<bool> clash{false};
    // One counter per handle number, indexed by the number itself: 4096 entries cover 1 to 4095.
    // The workers report through the clash flag, and the main thread checks it after the join.
    std::vector<std::atomic<int>> owners(4096);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const LQHandle h = LQ_OpenStream(1048576);
                // fetch_add answers the count before the addition, so anything but 0 means that
                // another thread holds this number at the moment.
                if (h == 0 || owners[h].fetch_add(1) != 0) {
                    clash = true;
                }
                LQ_GetLastError(h);
                // The counter must go down before the close. Once the handle is closed another
                // thread may be given the same number at once, and it would find a count of 1 and
                // report a clash that did not happen.
                owners[h].fetch_sub(1);
                if (LQ_Close(h) != 0) {
                    clash = true;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(clash.load());
    EXPECT_EQ(1u, LQ_OpenStream(1048576));
    EXPECT_EQ(0, LQ_Close(1));
}

// --- codes and texts ------------------------------------------------------------

TEST(FlatInterface, TextsVersionAndCapabilities)
{
    const char* text = nullptr;
    // Codes without a text of their own share one: 16 and 0xFFFFFFFF both give the unknown-error
    // text, and the call still answers 0. The one refusal is a null output pointer.
    const std::pair<unsigned, const char*> texts[] = {
        {0, "Success!"},          {1, "Invalid handle!"}, {3, "Stream type no supported!"},
        {6, "Null parameters"},   {14, "list is empty"},  {15, "IVS version is wrong!"},
        {16, "Unknown error!"},   {0xFFFFFFFFu, "Unknown error!"},
    };
    for (const auto& row : texts) {
        EXPECT_EQ(0, LQ_GetErrorText(row.first, &text));
        EXPECT_STREQ(row.second, text);
    }
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetErrorText(0, nullptr));
    EXPECT_STREQ("1.3.44.43795", LQ_GetVersion());
    EXPECT_STREQ("1.3.44.43795", LQ_GetVersionText());
    int capability = -1;
    EXPECT_EQ(0, LQ_GetTypeCapability(STREAM_TYPE_QXAV, &capability));
    EXPECT_EQ(LookupStreamTypeCapability(STREAM_TYPE_QXAV), capability);
    // An unknown stream type is not an error: the call succeeds and writes capability 0, so a
    // caller has to look at the value and not at the answer.
    EXPECT_EQ(0, LQ_GetTypeCapability(9999, &capability));
    EXPECT_EQ(0, capability);
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetTypeCapability(STREAM_TYPE_QXAV, nullptr));
    const uint32_t module[2] = {0, 0x1234};
    EXPECT_EQ(0, LQ_SetModuleInstance(module));
    EXPECT_EQ(0, LQ_SetModuleInstance(nullptr));
    EXPECT_EQ(0, LQ_Uninit());
}

TEST(FlatInterface, ArgumentChecksOfAStreamHandle)
{
    const LQHandle h = LQ_OpenStream(1048576);
    ASSERT_NE(0u, h);
    const uint8_t bytes[4] = {1, 2, 3, 4};

    // Empty list: 14, and the fields the fill writes are 0.
    LQFrameInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(LQ_LIST_EMPTY, LQ_GetFrame(h, &info));
    EXPECT_EQ(0, info.frameType);
    EXPECT_EQ(nullptr, info.frame);
    EXPECT_EQ(0, info.frameLength);
    // The pattern survives in reserved22, so the fill for an empty list does not clear the whole
    // struct. A caller that wants the other bytes defined has to clear them itself.
    EXPECT_EQ(0xAB, info.reserved22[0]);
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetFrame(h, nullptr));

    // Bad blocks, a negative length among them, are refused before the
    // engine sees them.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_InputData(h, nullptr, 4));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_InputData(h, bytes, 0));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_InputData(h, bytes, -1));
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    // Its negation overflows, so a length check must not rely on changing the sign.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_InputData(h, bytes, -2147483647 - 1));
    // This answer means that the type could not be judged yet, not that the input was refused: the
    // four bytes stay in the handle, and the same code comes back from LQ_GetLastError and from
    // the flush below.
    EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, LQ_InputData(h, bytes, 4));
    EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, LQ_GetLastError(h));
    // Unrecognised bytes are kept whole.
    uint8_t* remain = nullptr;
    int length = -1;
    EXPECT_EQ(0, LQ_GetRemainData(h, &remain, &length));
    ASSERT_EQ(4, length);
    EXPECT_EQ(0, std::memcmp(remain, bytes, 4));
    EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, LQ_FlushStream(h));

    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetStreamType(h, nullptr));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, nullptr, 16));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, bytes, 0));
    // The accepted length depends on the key type: four bytes are too few for the wrapped type,
    // while the next call passes the same four bytes as an LQ_AES key and succeeds.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetStreamKey(h, KEY_TYPE_AES256_WRAPPED, bytes, 4));
    EXPECT_EQ(0, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, bytes, 4));

    LQRtpParams rtp{};
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, 0, nullptr, sizeof(rtp)));
    // Block 0 needs at least 48 bytes, so 47 is refused. Block 9 answers 0 with a size of 1: the
    // size rule of block 0 is not applied to other numbers.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, 0, &rtp, 47));
    EXPECT_EQ(0, LQ_SetParamBlock(h, 0, &rtp, 48));
    EXPECT_EQ(0, LQ_SetParamBlock(h, 9, &rtp, 1));
    // The source file's path: its bytes, one to LQ_SOURCE_PATH_MAX of them.
    std::string path(LQ_SOURCE_PATH_MAX + 1, 'a');
    // The buffer is one byte longer than the limit, so its full size is refused and the same
    // buffer passed with exactly LQ_SOURCE_PATH_MAX is taken. No terminator is counted.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, LQ_PARAMBLOCK_SOURCE_PATH, &path[0], unsigned(path.size())));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, LQ_PARAMBLOCK_SOURCE_PATH, &path[0], 0));
    EXPECT_EQ(0, LQ_SetParamBlock(h, LQ_PARAMBLOCK_SOURCE_PATH, &path[0], LQ_SOURCE_PATH_MAX));
    LQKeyBlock block{};
    // The size is one byte short here. The next call has the right size but an all-zero struct,
    // whose key pointer is null and whose length is 0, so it fails on its content.
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, LQ_KEYBLOCK_AES, &block, sizeof(block) - 1));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetParamBlock(h, LQ_KEYBLOCK_AES, &block, sizeof(block)));  // no key
    // The size is both input and output: it brings the room the caller has and returns the bytes
    // given. 47 is too little for block 0, while block 1 succeeds with a returned size of 0, so
    // success alone does not mean that there is data.
    unsigned size = 47;
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetParamBlock(h, 0, &rtp, &size));
    size = 100;
    EXPECT_EQ(0, LQ_GetParamBlock(h, 1, &rtp, &size));
    EXPECT_EQ(0u, size);
    // No parser can be made yet: every option reads as 0.
    std::memset(&rtp, 0x5A, sizeof(rtp));
    size = sizeof(rtp);
    EXPECT_EQ(0, LQ_GetParamBlock(h, 0, &rtp, &size));
    EXPECT_EQ(48u, size);
    EXPECT_EQ(0, rtp.rtp_frame_rate);
    EXPECT_EQ(0x5A5A5A5A, rtp.reserved);

    EXPECT_EQ(0, LQ_ResetStream(h));
    EXPECT_EQ(LQ_LIST_EMPTY, LQ_GetFrame(h, &info));
    EXPECT_EQ(0, LQ_Close(h));
    EXPECT_EQ(LQ_INVALID_HANDLE, LQ_Close(h));
}

// --- the engine with a scripted parser -----------------------------------------

// A parser that records the keys it is handed and, per input call, reports
// the frames it was given for that call.
class ScriptedParser : public IStreamAnalzyer {
public:
    struct Key {
        int type;
        Bytes key;
        Bytes second;
        Bytes pair;
    };
    struct Frame {
        FrameRecord fr;
        FrameExtRecord ext;
    };

    // Moving the index to the size marks the whole input as read, so no bytes are left over for
    // the next call. Calls past the end of the script are still counted but report no frames,
    // which lets a test push more often than it has scripted.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override
    {
        input->SetIndex(input->GetSize());
        if (calls < script.size()) {
            for (Frame& f : script[calls]) {
                sink->OnFrame(&f.fr, &f.ext);
            }
        }
        ++calls;
        return 0;
    }
    int GetStreamType() override { return STREAM_TYPE_QXAV; }
    int SetKey(int keyType, const void* data, int length) override
    {
        Key k{keyType, {}, {}, {}};
        // The data pointer has two meanings. From KEY_TYPE_AES256_WRAPPED upwards it is an
        // LQKeyBlock, below that the plain key bytes. The choice is a numeric comparison, so it
        // depends on the order of the type values. Everything is copied, as the pointers belong to
        // the caller.
        if (keyType >= KEY_TYPE_AES256_WRAPPED) {
            EXPECT_EQ(static_cast<int>(sizeof(LQKeyBlock)), length);
            const LQKeyBlock* b = static_cast<const LQKeyBlock*>(data);
            k.key = CopyOf(b->key, b->keyLength);
            k.second = CopyOf(b->second, b->secondLength);
            if (b->pairPresent) {
                k.pair = CopyOf(b->pair, kLQKeyPairLength);
            }
        } else {
            k.key = CopyOf(static_cast<const uint8_t*>(data), length);
        }
        keys.push_back(k);
        return 0;
    }

    std::vector<std::vector<Frame>> script;
    size_t calls = 0;
    std::vector<Key> keys;
};

// An engine whose parser is a ScriptedParser, made when the engine asks.
class ScriptedEngine : public CStreamAnalyzer {
public:
    // Setting the type beforehand spares the engine from judging it, so one meaningless byte of
    // input is enough to have the parser made.
    ScriptedEngine() : CStreamAnalyzer(1048576) { EXPECT_EQ(0, InitWithType(STREAM_TYPE_QXAV)); }
    // The engine owns the parser; this is a plain pointer for looking into it. It is null until
    // the first Push.
    ScriptedParser* parser = nullptr;
    // Copied into the parser when that is made, so it must be filled before the first Push; later
    // changes have no effect on an existing parser.
    std::vector<std::vector<ScriptedParser::Frame>> script;

    int Push()
    {
        static const uint8_t byte = 0;
        return InputData(&byte, 1);
    }

protected:
    std::unique_ptr<IStreamAnalzyer> CreateParserFor(int32_t) override
    {
        auto p = std::make_unique<ScriptedParser>();
        p->script = script;
        parser = p.get();
        return p;
    }
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Keys set before the first input wait in the engine. The first Push makes the parser and hands
// them over, and later keys either wait for the next Push or, for block 4, go through at once.
TEST(KeyStaging, RecordsAccumulateAndBlocksAreCopiedUntilTheParserExists)
{
    const Bytes id = rt::Rng(1).bytes(20);
    const Bytes key40 = rt::Rng(2).bytes(40);
    // A key record is 49 bytes: a leading 1, 16 bytes of id and 32 bytes of key.
    const Bytes record = Cat({{1}, rt::Rng(3).bytes(48)});

    ScriptedEngine engine;
    EXPECT_EQ(0, engine.SetKey(KEY_TYPE_AES256_KEYID, record.data(), 49));
    // Block 3: one record of the first 16 id bytes and the first 32 key bytes.
    LQKeyBlock b3{key40.data(), 40, id.data(), 20, 0, {}, nullptr, {}};
    EXPECT_EQ(0, engine.SetKeyBlock(LQ_KEYBLOCK_AES256_ID, &b3, sizeof(b3)));
    EXPECT_EQ(0, engine.Push());
    ASSERT_NE(nullptr, engine.parser);
    ASSERT_EQ(1u, engine.parser->keys.size());
    EXPECT_EQ(KEY_TYPE_AES256_KEYID, engine.parser->keys[0].type);
    // The block offered 20 id bytes and 40 key bytes, and the record built from it keeps 1 + 16 +
    // 32 = 49 of them. Together with the first record the parser gets 98 bytes in a single SetKey
    // call, in the order in which they were set.
    const Bytes built = Cat({{1}, Bytes(id.begin(), id.begin() + 16), Bytes(key40.begin(), key40.begin() + 32)});
    EXPECT_EQ(Cat({record, built}), engine.parser->keys[0].key);

    // Nothing is pending any more; a key set now waits for the next input.
    EXPECT_EQ(0, engine.Push());
    EXPECT_EQ(1u, engine.parser->keys.size());
    const Bytes aes = rt::Rng(5).bytes(16);
    EXPECT_EQ(0, engine.SetKey(KEY_TYPE_LQ_AES, aes.data(), 16));
    EXPECT_EQ(1u, engine.parser->keys.size());
    EXPECT_EQ(0, engine.Push());
    ASSERT_EQ(2u, engine.parser->keys.size());
    EXPECT_EQ(KEY_TYPE_LQ_AES, engine.parser->keys[1].type);
    EXPECT_EQ(aes, engine.parser->keys[1].key);
    // Block 4 goes to a parser that exists straight away.
    LQKeyBlock b4{key40.data(), 40, id.data(), 20, 1, {}, key40.data(), {}};
    // ScriptedParser copies kLQKeyPairLength bytes from this pointer, so the comparison below
    // holds only while that length is 64.
    Bytes pair = rt::Rng(6).bytes(64);
    b4.pair = pair.data();
    EXPECT_EQ(0, engine.SetKeyBlock(LQ_KEYBLOCK_AES256_WRAP, &b4, sizeof(b4)));
    ASSERT_EQ(3u, engine.parser->keys.size());
    EXPECT_EQ(pair, engine.parser->keys[2].pair);
}

TEST(KeyStaging, RingKeepsCopiesOfTheLastTenBlocks)
{
    ScriptedEngine engine;
    std::vector<Bytes> keys;
    for (int i = 0; i < 11; ++i) {
        keys.push_back(rt::Rng(100 + i).bytes(16));
    }
    Bytes second = rt::Rng(7).bytes(20);
    for (int i = 0; i < 11; ++i) {
        Bytes scratch = keys[i];
        LQKeyBlock b{scratch.data(), 16, second.data(), 20, 0, {}, nullptr, {}};
        // The first ten blocks and the eleventh have different types, so the check at the end can
        // tell whether the type is kept per block or once for the whole ring.
        EXPECT_EQ(0, engine.SetKeyBlock(i < 10 ? LQ_KEYBLOCK_SM4_OFB : LQ_KEYBLOCK_SM1_ECB, &b, sizeof(b)));
        // The engine holds copies: the caller may reuse its buffers at once.
        std::fill(scratch.begin(), scratch.end(), 0);
    }
    std::fill(second.begin(), second.end(), 0);
    // The limits for this block type: a key of 17 bytes is refused where 16 was taken, and a
    // second part of 21 or 0 bytes where 20 was taken. These refused blocks carry a third type, so
    // a trace of them in the ring or in its type would show below.
    LQKeyBlock bad{keys[0].data(), 17, second.data(), 20, 0, {}, nullptr, {}};
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(LQ_KEYBLOCK_SM1_OFB, &bad, sizeof(bad)));
    bad.keyLength = 16;
    bad.secondLength = 21;
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(LQ_KEYBLOCK_SM1_OFB, &bad, sizeof(bad)));
    bad.secondLength = 0;
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(LQ_KEYBLOCK_SM1_OFB, &bad, sizeof(bad)));
    // The wrapped block takes longer keys, 40 bytes in the test above, but 65 is too many.
    LQKeyBlock wrap{keys[0].data(), 65, nullptr, 0, 0, {}, nullptr, {}};
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(LQ_KEYBLOCK_AES256_WRAP, &wrap, sizeof(wrap)));
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(9, &wrap, sizeof(wrap)));
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKeyBlock(LQ_KEYBLOCK_AES256_WRAP, nullptr, sizeof(wrap)));

    EXPECT_EQ(0, engine.Push());
    ASSERT_NE(nullptr, engine.parser);
    // Ring positions 0..9: the eleventh block took position 0. All go with
    // the type of the last block.
    ASSERT_EQ(10u, engine.parser->keys.size());
    // The same seed gives the same 20 bytes again; the original buffer was wiped above to show
    // that the engine does not read it any more.
    const Bytes id = rt::Rng(7).bytes(20);
    for (int pos = 0; pos < 10; ++pos) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(KEY_TYPE_SM1_ECB, engine.parser->keys[pos].type);
        // Position 0 holds keys[10], and positions 1 to 9 hold keys[1] to keys[9]. keys[0] was
        // overwritten and does not reach the parser.
        EXPECT_EQ(keys[pos == 0 ? 10 : pos], engine.parser->keys[pos].key);
        EXPECT_EQ(id, engine.parser->keys[pos].second);
    }
}

// --- extension records of MVQ-style frames across input calls ------------------

ScriptedParser::Frame MvqVideo(int32_t subType, int32_t sequence, int32_t streamType = STREAM_TYPE_QXAV)
{
    // extValue is the sequence times 100, so it tells whose record a frame was given: 1000 comes
    // from frame 10 and 1400 from frame 14.
    ScriptedParser::Frame f{};
    f.fr.frameType = FRAME_TYPE_VIDEO;
    f.fr.subType = subType;
    f.fr.sequence = sequence;
    f.fr.streamType = streamType;
    f.ext.ownerSequence = sequence;
    f.ext.ownerSubType = subType;
    f.ext.extValue = sequence * 100;
    return f;
}

TEST(ExtensionRecords, NonKeyFramesTakeTheRecordOfTheirKeyFrame)
{
    static uint8_t user[3] = {1, 2, 3};
    static uint8_t signature[4] = {9, 9, 9, 9};
    ScriptedParser::Frame key = MvqVideo(FRAME_SUBTYPE_I, 10);
    key.ext.fishinstallstyle = 1;
    key.ext.userData = user;
    key.ext.userDataLength = 3;
    key.ext.customData = user;
    key.ext.customLength = 3;
    key.ext.customKind = 2;
    key.ext.digtalsignatureencdecptr = signature;
    key.ext.digtalsignatureencdeclen = 4;
    key.ext.digtalsignaturesamplelen = 100;
    ScriptedParser::Frame dependent = MvqVideo(FRAME_SUBTYPE_P_VARIANT_19, 14);
    dependent.ext.referenceDelta = 3;
    ScriptedParser::Frame decrypted = MvqVideo(FRAME_SUBTYPE_P, 16);
    decrypted.fr.decrypted = 1;
    decrypted.fr.encrypttype = KEY_TYPE_LQ_AES;
    decrypted.fr.encryptlen = 64;
    ScriptedParser::Frame other = MvqVideo(FRAME_SUBTYPE_P, 5, STREAM_TYPE_PS);

    ScriptedEngine engine;
    // Two input calls: the key frame 10 and frame 11 in the first, all the others in the second.
    // That separates frames that share a call with their key frame from those that come after it.
    engine.script = {
        {key, MvqVideo(FRAME_SUBTYPE_P, 11)},
        {MvqVideo(FRAME_SUBTYPE_P, 12), MvqVideo(FRAME_SUBTYPE_B, 13), dependent, MvqVideo(FRAME_SUBTYPE_P, 15),
         decrypted, MvqVideo(FRAME_SUBTYPE_P, 9), other},
    };
    FrameRecord fr{};
    FrameExtRecord ext{};
    ASSERT_EQ(0, engine.Push());
    ASSERT_EQ(0, engine.GetFrame(&fr, &ext));
    EXPECT_EQ(user, ext.userData);
    EXPECT_EQ(1000, ext.extValue);
    ext = FrameExtRecord{};
    ASSERT_EQ(0, engine.GetFrame(&fr, &ext));
    EXPECT_EQ(11, fr.sequence);
    EXPECT_EQ(1000, ext.extValue);  // within the call: the key frame's record as it was
    EXPECT_EQ(user, ext.userData);
    EXPECT_EQ(LQ_LIST_EMPTY, engine.GetFrame(&fr, &ext));

    ASSERT_EQ(0, engine.Push());
    struct Expect {
        int32_t sequence;
        int32_t extValue;  // -1: the record is not written
        int32_t referenceDelta;
    };
    // Frames 12 and 13 take the record of key frame 10. Frame 14 brings its own with delta 3, and
    // 15 and 16 then take that one but with delta 0. Frame 9 has a lower sequence than both
    // records, and frame 5 is of another stream type; they get none, so the preset -1 stays.
    const Expect expected[] = {{12, 1000, 0}, {13, 1000, 0}, {14, 1400, 3}, {15, 1400, 0},
                               {16, 1400, 0}, {9, -1, 0},    {5, -1, 0}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.sequence);
        ext = FrameExtRecord{};
        ext.extValue = -1;
        ASSERT_EQ(0, engine.GetFrame(&fr, &ext));
        EXPECT_EQ(e.sequence, fr.sequence);
        EXPECT_EQ(e.extValue, ext.extValue);
        EXPECT_EQ(e.referenceDelta, ext.referenceDelta);
        if (e.extValue == 1000) {
            // The key frame came in the call before: what pointed into its
            // memory is gone from the record.
            EXPECT_EQ(1, ext.fishinstallstyle);
            EXPECT_EQ(nullptr, ext.userData);
            EXPECT_EQ(0, ext.userDataLength);
            EXPECT_EQ(nullptr, ext.customData);
            EXPECT_EQ(0, ext.customLength);
            EXPECT_EQ(0, ext.customKind);
            EXPECT_EQ(nullptr, ext.digtalsignatureencdecptr);
            EXPECT_EQ(0, ext.digtalsignaturesamplelen);
            EXPECT_EQ(0, ext.digtalsignatureencdeclen);
        }
        if (e.sequence == 16) {
            // The parser reported this frame with a key type and a length of 64, but also as
            // decrypted, and the engine then clears both, so the caller sees a plain frame.
            EXPECT_EQ(0, fr.encrypttype);
            EXPECT_EQ(0, fr.encryptlen);
        }
    }
    EXPECT_EQ(LQ_LIST_EMPTY, engine.GetFrame(&fr, &ext));
    EXPECT_EQ(0, engine.Reset());
    EXPECT_EQ(LQ_LIST_EMPTY, engine.GetFrame(&fr, &ext));
}

// --- end to end: the handle against the parser alone ------------------------------

struct EndToEnd {
    // Also used as the suffix of the test name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int32_t streamType;
};

// GoogleTest finds this function through the namespace of the type and prints the name in place of
// a dump of the bytes.
void PrintTo(const EndToEnd& c, std::ostream* os)
{
    *os << c.name;
}

class ContainerEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(ContainerEndToEnd, HandleGivesTheParsersFrames)
{
    const EndToEnd& c = GetParam();
    ASSERT_TRUE(HasStreamParser(c.streamType));
    rt::TempDir dir("e2e");
    const Bytes data = MakeSample(dir, "sample", c.args);
    ASSERT_FALSE(data.empty());
    const std::vector<Bytes> blocks = SplitBlocks(data, 102400);
    // No type is passed, so the handle has to recognise the container from its content, and the
    // first block must be enough for that, as every answer is expected to be 0.
    const HandleRun run = FeedNewHandle(blocks);
    EXPECT_EQ(c.streamType, run.streamType);
    for (int r : run.results) {
        EXPECT_EQ(0, r);
    }
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(c.streamType);
    ASSERT_NE(nullptr, parser);
    ASSERT_EQ(0, parser->Init());
    const std::vector<FrameSummary> alone = ParseAlone(*parser, blocks);
    // Guards the comparison below, since two empty lists would be equal as well. Two seconds at 25
    // pictures make about 50 video frames alone.
    ASSERT_GT(alone.size(), 40u);
    EXPECT_EQ(alone, run.frames);
}

// Blocks read straight into the handle give the frames copied blocks give,
// cut so that frames, PES headers, start codes and transport packets
// straddle block boundaries, with 1-byte blocks among them and a short
// block at the end.
TEST_P(ContainerEndToEnd, BlocksReadIntoTheHandleGiveTheFramesOfCopiedBlocks)
{
    const EndToEnd& c = GetParam();
    rt::TempDir dir("e2e-lent");
    Bytes data = MakeSample(dir, "sample", c.args);
    ASSERT_FALSE(data.empty());
    data.resize(data.size() - 77);  // a cut at the end
    // The sizes are used in turn and start over after the last. 187 and 189 are one below and one
    // above the 188 bytes of a transport packet, so the cuts drift through the packets.
    const std::vector<Bytes> blocks = SplitBlocks(data, {1, 3, 187, 189, 1, 5000, 2, 65536, 1, 102400});
    const HandleRun copied = FeedNewHandle(blocks);
    const HandleRun lent = FeedNewHandle(blocks, 0, true);
    EXPECT_EQ(c.streamType, lent.streamType);
    // Compared with the other run and not with 0, because a first block of one byte may be too
    // little to judge the type from.
    EXPECT_EQ(copied.results, lent.results);
    ASSERT_GT(copied.frames.size(), 40u);
    EXPECT_EQ(copied.frames, lent.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, ContainerEndToEnd,
    ::testing::Values(
        EndToEnd{"program_stream",
                 Join(Join(VideoSource(2.0), AudioSource(2.0, 48000)), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}),
                 STREAM_TYPE_PS},
        EndToEnd{"transport_stream",
                 Join(Join(VideoSource(2.0), AudioSource(2.0, 48000)),
                      {"-c:v", "libx264", "-c:a", "aac", "-f", "mpegts"}),
                 STREAM_TYPE_TS}),
    [](const ::testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });

// --- end to end: MVQ from our writer ---------------------------------------------

struct MvqStream {
    // Holds the header too, so frame 0 reaches from the start to frameEnds[0], and frame i from
    // frameEnds[i - 1] to frameEnds[i]. The three vectors share one index.
    Bytes bytes;
    std::vector<size_t> frameEnds;  // end of each frame in bytes
    std::vector<Bytes> video;       // the H.264 access units written
    std::vector<bool> keyFrames;
};

// An MVQ stream of H.264 pictures, enciphered with `key` when it is given;
// key frames carry a fisheye record and user data.
bool WriteMvq(const rt::TempDir& dir, const Bytes& key, MvqStream* out)
{
    const std::string h264 = dir.file("v.h264");
    // A group length of 10 gives several key frames in the two seconds, and without B pictures the
    // pictures are stored in the order in which they are shown.
    if (!rt::ffmpeg(Join(VideoSource(2.0), {"-c:v", "libx264", "-g", "10", "-bf", "0", h264})) ||
        !CutAccessUnits(h264, &out->video, &out->keyFrames)) {
        return false;
    }
    SVCreateParam param{};
    param.size = sizeof(param);
    // The writer hands its output to the callback together with this pointer, so the stream grows
    // in out->bytes, which has to outlive the handle.
    param.user = &out->bytes;
    param.output = &CollectOutput;
    SVHandle h = SV_CreateHandle(SV_PACKAGE_MVQ, &param);
    if (h == nullptr || SV_CreateHeader(h, nullptr) != SV_OK) {
        return false;
    }
    if (!key.empty() && SV_SetEncryptKey(h, 0, key.data(), static_cast<int32_t>(key.size())) != SV_OK) {
        return false;
    }
    static const uint8_t user[4] = {'c', 'a', 'm', '1'};
    for (size_t i = 0; i < out->video.size(); ++i) {
        SVFrameInfo f = QcifPicture(out->video[i], i, out->keyFrames[i]);
        if (!key.empty()) {
            // Only a span of 160 bytes from offset 4 is enciphered and the rest stays readable,
            // which is why a stream read without the key still yields frames.
            f.encrypt_offset = 4;
            f.encrypt_length = 160;
        }
        if (out->keyFrames[i]) {
            f.fisheye_install_style = 1;
            f.fisheye_radius = 60;
            f.custom_data = user;
            f.custom_data_length = sizeof(user);
        }
        if (SV_InputFrame(h, &f) != SV_OK) {
            return false;
        }
        // Taken after the frame has been written, because its end is known only from how far the
        // collected output has grown.
        out->frameEnds.push_back(out->bytes.size());
    }
    SV_DestroyHandle(h);
    return true;
}

// Copies the structs and not the bytes: their pointers still refer to memory of the handle. The
// struct is cleared before each fetch so that no field is carried over from the frame before.
std::vector<LQFrameInfo> FetchAll(LQHandle h)
{
    std::vector<LQFrameInfo> out;
    LQFrameInfo info{};
    while (LQ_GetFrame(h, &info) == 0) {
        out.push_back(info);
        info = LQFrameInfo{};
    }
    return out;
}

class MvqEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasStreamParser(STREAM_TYPE_QXAV));
        // A fixed seed, so each test of the fixture works with the same 16 bytes.
        key = rt::Rng(77).bytes(16);
        ASSERT_TRUE(WriteMvq(dir, key, &enciphered));
        ASSERT_GE(enciphered.video.size(), 40u);
    }
    rt::TempDir dir{"mvq"};
    Bytes key;
    MvqStream enciphered;
};

TEST_F(MvqEndToEnd, HandleGivesTheParsersFramesWithTheKeySetFirst)
{
    const std::vector<Bytes> blocks = SplitBlocks(enciphered.bytes, 102400);
    const LQHandle h = LQ_OpenStream(1048576);
    ASSERT_EQ(0, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, key.data(), static_cast<int>(key.size())));
    const HandleRun run = FeedHandle(h, blocks);
    EXPECT_EQ(0, LQ_Close(h));
    EXPECT_EQ(STREAM_TYPE_QXAV, run.streamType);

    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(STREAM_TYPE_QXAV);
    ASSERT_EQ(0, parser->SetKey(KEY_TYPE_LQ_AES, key.data(), static_cast<int>(key.size())));
    std::vector<FrameSummary> alone = ParseAlone(*parser, blocks);
    ASSERT_EQ(enciphered.video.size(), run.frames.size());
    ASSERT_EQ(alone.size(), run.frames.size());
    for (size_t i = 0; i < run.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(alone[i], run.frames[i]);
        // The body must equal the H.264 access unit before it was enciphered. Comparing with the
        // parser alone would not show this, as both could be wrong in the same way.
        EXPECT_EQ(enciphered.video[i], run.frames[i].body);
        EXPECT_EQ(0, run.frames[i].validity);
        EXPECT_EQ(enciphered.keyFrames[i] ? 0 : 1, run.frames[i].subType);
    }

    // The same key given as parameter block 2.
    const LQHandle h2 = LQ_OpenStream(1048576);
    // The block carries the key and its length with no second part and no pair, and must lead to
    // exactly the frames of the plain key call.
    LQKeyBlock block{key.data(), static_cast<int32_t>(key.size()), nullptr, 0, 0, {}, nullptr, {}};
    ASSERT_EQ(0, LQ_SetParamBlock(h2, LQ_KEYBLOCK_AES, &block, sizeof(block)));
    const HandleRun run2 = FeedHandle(h2, blocks);
    EXPECT_EQ(0, LQ_Close(h2));
    EXPECT_EQ(run.frames, run2.frames);
}

TEST_F(MvqEndToEnd, KeyStagedAfterTheParserExistsServesTheFollowingFrames)
{
    // The cut falls on a frame boundary: with 50 pictures half is 25, and the first part holds the
    // header and frames 0 to 24, ending at frameEnds[24].
    const size_t half = enciphered.video.size() / 2;
    const Bytes first(enciphered.bytes.begin(),
                      enciphered.bytes.begin() + static_cast<std::ptrdiff_t>(enciphered.frameEnds[half - 1]));
    const Bytes second(enciphered.bytes.begin() + static_cast<std::ptrdiff_t>(enciphered.frameEnds[half - 1]),
                       enciphered.bytes.end());
    const LQHandle h = LQ_OpenStream(1048576);
    ASSERT_EQ(0, LQ_InputData(h, first.data(), static_cast<int>(first.size())));
    std::vector<LQFrameInfo> frames = FetchAll(h);
    // The key is set between the input calls, from another thread.
    std::thread setter([&] { EXPECT_EQ(0, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, key.data(), 16)); });
    // Joined before the next input, so the order is fixed: the key is in place when the second
    // half arrives, although another thread has set it.
    setter.join();
    ASSERT_EQ(0, LQ_InputData(h, second.data(), static_cast<int>(second.size())));
    const std::vector<LQFrameInfo> rest = FetchAll(h);
    frames.insert(frames.end(), rest.begin(), rest.end());
    ASSERT_EQ(enciphered.video.size(), frames.size());
    int undecrypted = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes body = CopyOf(frames[i].body, frames[i].bodyLength);
        if (i < half) {
            // Without the key the enciphered span stays as it is.
            if (frames[i].validity != 0) {
                ++undecrypted;
                EXPECT_NE(enciphered.video[i], body);
                EXPECT_EQ(KEY_TYPE_LQ_AES, frames[i].encrypttype);
            }
        } else {
            EXPECT_EQ(0, frames[i].validity);
            EXPECT_EQ(enciphered.video[i], body);
            EXPECT_EQ(0, frames[i].encrypttype);
        }
    }
    // The loop checks the frames without a key only where they report a validity other than 0, so
    // at least one of them must have done so for the test to mean anything.
    EXPECT_GT(undecrypted, 0);
    EXPECT_EQ(0, LQ_Close(h));
}

TEST_F(MvqEndToEnd, NonKeyFramesOfTheNextBlockCarryTheKeyFramesRecord)
{
    // The cuts below rely on this layout: one key frame followed by two frames that depend on it.
    ASSERT_TRUE(enciphered.keyFrames[0]);
    ASSERT_FALSE(enciphered.keyFrames[1]);
    ASSERT_FALSE(enciphered.keyFrames[2]);
    const Bytes& s = enciphered.bytes;
    const Bytes keyFrame(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(enciphered.frameEnds[0]));
    const Bytes twoMore(s.begin() + static_cast<std::ptrdiff_t>(enciphered.frameEnds[0]),
                        s.begin() + static_cast<std::ptrdiff_t>(enciphered.frameEnds[2]));
    const LQHandle h = LQ_OpenStream(1048576);
    ASSERT_EQ(0, LQ_SetStreamKey(h, KEY_TYPE_LQ_AES, key.data(), 16));
    ASSERT_EQ(0, LQ_InputData(h, keyFrame.data(), static_cast<int>(keyFrame.size())));
    std::vector<LQFrameInfo> frames = FetchAll(h);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(1, frames[0].fishinstallstyle);
    EXPECT_EQ(60, frames[0].fisheyeradius);
    ASSERT_EQ(4, frames[0].userDataLength);
    EXPECT_EQ(0, std::memcmp(frames[0].userData, "cam1", 4));

    ASSERT_EQ(0, LQ_InputData(h, twoMore.data(), static_cast<int>(twoMore.size())));
    frames = FetchAll(h);
    ASSERT_EQ(2u, frames.size());
    for (const LQFrameInfo& f : frames) {
        EXPECT_EQ(1, f.subType);
        EXPECT_EQ(1, f.fishinstallstyle);
        EXPECT_EQ(60, f.fisheyeradius);
        // The fisheye values are plain numbers and pass on to the later frames. The user data was
        // a pointer into the input of the call before, so it is cleared along with its length.
        EXPECT_EQ(0, f.userDataLength);
        EXPECT_EQ(nullptr, f.userData);
    }
    EXPECT_EQ(0, LQ_Close(h));
}

}  // namespace
