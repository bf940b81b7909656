// The engine behind a file handle and the file parser component: opens a
// recording, judges its type, creates the type's file front end and runs
// its whole-file parse on a thread of its own, reporting every indexed frame
// and the final totals through the caller's callbacks. Afterwards frames are
// read back by index.
//
// Keys must be set before the thread starts: they reach the front end when
// it is created. Destruction stops the front end, waits for the thread and
// only then frees anything the thread uses.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "CError.h"
#include "CLQThread.h"
#include "CLogicData.h"
#include "IFileAnalzyer.h"
#include "IGetError.h"
#include "IIndexCallBack.h"
#include "LQFileAPI.h"
#include "LQKeyBlock.h"
#include "SizedBlock.h"

namespace Tavemo {
namespace Lindqual {

class CFileAnalyzer : public IIndexCallBack, public CLQThread, public IGetError {
public:
    static constexpr int kRingSize = 10;
    static constexpr int64_t kJudgeChunk = 1048576;

    CFileAnalyzer();
    ~CFileAnalyzer() override;

    int Open(int streamType, const char* path, LQFrameCallback cb, LQParseEndCallback endCb, void* user);
    int OpenOnly(int streamType, const char* path);
    int SetCallbacks(LQFrameCallback cb, LQParseEndCallback endCb, void* user);
    int SetParseRange(int64_t offset, int64_t length);
    int SetKey(int keyType, const void* data, int length);
    int GetStreamType();
    // The front end's announcement, written by the indexing thread: asked
    // from the frame callbacks (or once the indexing ended).
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const;
    int GetProgress(int* percent);
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    int GetIndexCount(int filterMask, int* count);
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count);
    // Stops and waits for the indexing, closes the file, drops keys,
    // callbacks and the front end. The engine may be opened again.
    void Close();

    int GetLastError() override { return m_lastError.Get(); }

    // The handle table's number for this engine (0 when not registered).
    void SetHandle(uint32_t handle) { m_handle = handle; }
    uint32_t Handle() const { return m_handle; }
    // The engine whose indexing thread is the calling thread, else null. A
    // callback that calls back into its own engine needs no reference on
    // it: the engine is not destroyed before its indexing thread ended.
    static CFileAnalyzer* IndexingEngine();

    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int OnParseEnd(LQFileStatistics* statistics) override;

protected:
    void ThreadProc() override;
    // The front end for a stream type (null when there is none).
    virtual std::unique_ptr<IFileAnalzyer> MakeFrontEnd(int32_t streamType);

private:
    struct RingEntry {
        SizedBlock key;
        SizedBlock second;
        std::array<uint8_t, kLQKeyPairLength> pair{};
        bool pairPresent = false;
    };

    bool OpenFile(const char* path);
    bool CreateFrontEnd();
    int JudgeStreamType();
    void HandKeysTo(IFileAnalzyer* frontEnd);
    int StartThread();

    SizedBlock m_key;
    std::array<RingEntry, kRingSize> m_ring;
    int32_t m_ringIndex = 0;
    void* m_user = nullptr;
    LQFrameCallback m_frameCallback = nullptr;
    LQParseEndCallback m_endCallback = nullptr;
    LQFileHolder m_file;
    int64_t m_rangeOffset = -1;
    int64_t m_rangeLength = -1;
    CError m_lastError;
    std::unique_ptr<IFileAnalzyer> m_frontEnd;
    CLogicData m_input;
    int32_t m_keyType = -1;
    std::atomic<int32_t> m_streamType{0};
    bool m_judged = false;
    uint32_t m_handle = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
