// The file engine's key hand-over and thread end, with a recording front end
// in place of the type's own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileAnalzyer/CFileAnalyzer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "LQErrorCode.h"
#include "LQKeyBlock.h"
#include "StreamTypeCode.h"
#include "FileRoadTestSupport.h"
#include "TestSupport.h"

namespace {

using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;

struct KeyCall {
    int keyType;
    std::vector<uint8_t> key;
    std::vector<uint8_t> second;
    bool pair;
};

class RecordingFrontEnd : public IFileAnalzyer {
public:
    explicit RecordingFrontEnd(std::vector<KeyCall>* calls) : m_calls(calls) {}
    int ParseFile(LQFileHolder&, IIndexCallBack* sink) override
    {
        // Frames until stopped, as a long file would give.
        FrameRecord fr{};
        fr.frameType = FRAME_TYPE_VIDEO;
        LQIndexEntry entry{};
        while (!m_stop) {
            sink->OnIndex(&entry, &fr, nullptr);
            std::this_thread::yield();
        }
        return 0;
    }
    int ParseSlice(LQFileHolder&, IIndexCallBack*, int64_t, int64_t) override { return 0; }
    int GetProgress(int* percent) override
    {
        *percent = 50;
        return 0;
    }
    int GetFrameByIndex(const LQIndexEntry*, FrameRecord*, FrameExtRecord*) override { return 0; }
    void Stop() override { m_stop = true; }
    int GetFrameByNumber(int, LQIndexEntry*, FrameRecord*, FrameExtRecord*) override { return 0; }
    int GetIndexCount(int, int*) override { return 0; }
    int GetIndexList(int, LQIndexEntry*, FrameRecord*, int, int*) override { return 0; }
    int SetKey(int keyType, const void* data, int length) override
    {
        KeyCall call{keyType, {}, {}, false};
        if (keyType >= 9 && keyType <= 13) {
            EXPECT_EQ(static_cast<int>(sizeof(LQKeyBlock)), length);
            const LQKeyBlock* b = static_cast<const LQKeyBlock*>(data);
            if (b->keyLength > 0) {
                call.key.assign(b->key, b->key + b->keyLength);
            }
            if (b->secondLength > 0) {
                call.second.assign(b->second, b->second + b->secondLength);
            }
            call.pair = b->pairPresent != 0 && b->pair != nullptr;
        } else if (length > 0) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            call.key.assign(p, p + length);
        }
        m_calls->push_back(call);
        return 0;
    }

private:
    std::vector<KeyCall>* m_calls;
    std::atomic<bool> m_stop{false};
};

class RecordingEngine : public CFileAnalyzer {
public:
    ~RecordingEngine() override { Close(); }
    std::vector<KeyCall> calls;

protected:
    std::unique_ptr<IFileAnalzyer> MakeFrontEnd(int32_t) override
    {
        return std::unique_ptr<IFileAnalzyer>(new RecordingFrontEnd(&calls));
    }
};

int CountFrames(void*, LQFrameInfo* info, LQIndexEntry*, int, void* user)
{
    if (info != nullptr) {
        ++*static_cast<std::atomic<int>*>(user);
    }
    return 0;
}

// Ring keys (types 9 to 13) reach the front end whether the type was given
// or judged from the file; a single key likewise.
TEST(FileEngine, KeysReachTheFrontEndWithTheTypeGivenOrJudged)
{
    rt::TempDir dir("lqengine");
    // An MVQ recording, so that judging finds its type.
    lqtest::MvqFile mvq;
    ASSERT_TRUE(lqtest::WriteMvq(dir, 0.4, {}, &mvq));
    const std::string path = dir.file("x.mvq");
    ASSERT_TRUE(rt::writeFile(path, mvq.bytes));
    const std::string zeros = dir.file("zeros.bin");
    ASSERT_TRUE(rt::writeFile(zeros, std::vector<uint8_t>(1000, 0)));
    const std::vector<uint8_t> key1 = {1, 2, 3, 4}, key2 = {5, 6}, companion = {9, 9, 9};
    uint8_t pair[kLQKeyPairLength] = {};
    struct Case {
        const char* name;
        int streamType;
    };
    for (const Case& c : {Case{"given", STREAM_TYPE_QXAV}, Case{"judged", 0}}) {
        SCOPED_TRACE(c.name);
        RecordingEngine engine;
        LQKeyBlock a{};
        a.key = key1.data();
        a.keyLength = static_cast<int32_t>(key1.size());
        a.second = companion.data();
        a.secondLength = static_cast<int32_t>(companion.size());
        LQKeyBlock b{};
        b.key = key2.data();
        b.keyLength = static_cast<int32_t>(key2.size());
        b.pairPresent = 1;
        b.pair = pair;
        ASSERT_EQ(0, engine.SetKey(9, &a, sizeof a));
        ASSERT_EQ(0, engine.SetKey(9, &b, sizeof b));
        ASSERT_EQ(0, engine.OpenOnly(c.streamType, path.c_str()));
        std::atomic<int> frames{0};
        ASSERT_EQ(0, engine.SetCallbacks(&CountFrames, nullptr, &frames));
        ASSERT_EQ(10u, engine.calls.size());
        for (const KeyCall& k : engine.calls) {
            EXPECT_EQ(9, k.keyType);
        }
        EXPECT_EQ(key1, engine.calls[0].key);
        EXPECT_EQ(companion, engine.calls[0].second);
        EXPECT_FALSE(engine.calls[0].pair);
        EXPECT_EQ(key2, engine.calls[1].key);
        EXPECT_TRUE(engine.calls[1].pair);
        for (size_t i = 2; i < 10; ++i) {
            EXPECT_TRUE(engine.calls[i].key.empty());
        }
        while (frames.load() < 10) {
            std::this_thread::yield();
        }
        // The engine goes while its front end still indexes.
    }
    {
        // Zeros are no known type: nothing to create, progress reads 100.
        RecordingEngine engine;
        ASSERT_EQ(0, engine.OpenOnly(0, zeros.c_str()));
        EXPECT_EQ(LQ_FILE_TYPE_UNSUPPORTED, engine.SetCallbacks(nullptr, nullptr, nullptr));
        int percent = 0;
        EXPECT_EQ(0, engine.GetProgress(&percent));
        EXPECT_EQ(100, percent);
        EXPECT_EQ(0, engine.GetStreamType());
    }
    RecordingEngine engine;
    ASSERT_EQ(0, engine.SetKey(KEY_TYPE_LQ_AES, key1.data(), static_cast<int>(key1.size())));
    EXPECT_EQ(LQ_BAD_PARAMETER, engine.SetKey(2, key1.data(), 4));
    ASSERT_EQ(0, engine.SetKey(KEY_TYPE_LQ_AES, key1.data(), static_cast<int>(key1.size())));
    ASSERT_EQ(0, engine.Open(STREAM_TYPE_QXAV, path.c_str(), nullptr, nullptr, nullptr));
    ASSERT_EQ(1u, engine.calls.size());
    EXPECT_EQ(KEY_TYPE_LQ_AES, engine.calls[0].keyType);
    EXPECT_EQ(key1, engine.calls[0].key);
    engine.Close();
    EXPECT_EQ(0, engine.GetLastError());
}

}  // namespace
