// Base of the file front ends that feed a stream parser: the file is read in
// 1 MB chunks into a CLogicData, the parser's frames are indexed with their
// file positions and passed on to the index sink, and afterwards a frame is
// read back from the file by its index entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CIndexList.h"
#include "CLogicData.h"
#include "FrameCopyList.h"
#include "IFileAnalzyer.h"
#include "IFrameCallBack.h"
#include "IStreamAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

class CFileParseBase : public IFileAnalzyer, public IFrameCallBack {
public:
    static constexpr int64_t kChunkSize = 1048576;

    // `parser` may be null (front ends that read the file themselves).
    explicit CFileParseBase(std::unique_ptr<IStreamAnalzyer> parser);
    ~CFileParseBase() override;
    CFileParseBase(const CFileParseBase&) = delete;
    CFileParseBase& operator=(const CFileParseBase&) = delete;

    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length) override;
    int GetProgress(int* percent) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    void Stop() override { m_stop = true; }
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int GetIndexCount(int filterMask, int* count) override;
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount,
                     int* count) override;
    int SetKey(int keyType, const void* data, int length) override;
    // The stream parser's announcement, as far as the chunks read so far
    // made it.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override
    {
        return m_parser && m_parser->GetAnnouncedStreams(out);
    }

    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    const LQFileStatistics& Statistics() const { return m_statistics; }

protected:
    // Hooks of front ends that follow the file's own structure beside the
    // stream parser: a parse starts; a chunk read at `filePos` is about to
    // reach the parser; the last chunk was read; a frame was indexed under
    // the entry's number (before the sink hears of it).
    virtual void OnParseStart() {}
    virtual void OnChunk(const uint8_t* /*data*/, int64_t /*length*/, int64_t /*filePos*/) {}
    virtual void OnChunksEnd() {}
    virtual void OnIndexed(const LQIndexEntry& /*entry*/, const FrameRecord& /*frame*/) {}

    // Reads the indexed frame's bytes into the frame-copy list and points the
    // record at them: 0; 6 for an empty frame; 10 when the file does not give
    // every byte; 13 when memory fails.
    int ReadFrameBytes(const LQIndexEntry& entry, FrameRecord* frame);
    // The first step of reading an indexed frame back: the frame copies of
    // the call before are let go, and the record and `found` are filled from
    // the index. 0; 6 for a null argument; else the index's answer.
    int LookUpIndexed(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext, LQIndexEntry* found);
    // Indexes the frame and passes it to the sink (steps after statistics).
    int IndexAndReport(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    void UpdateStatistics(const FrameRecord& frame);
    // For front ends that keep the statistics their own way; the duration
    // holds milliseconds until the parse ends.
    LQFileStatistics& StatisticsToFill() { return m_statistics; }

    IStreamAnalzyer* Parser() { return m_parser.get(); }
    CLogicData& Input() { return m_input; }
    CIndexList& Index() { return m_index; }
    IIndexCallBack* Sink() { return m_sink; }
    int64_t SliceOffset() const { return m_sliceOffset; }
    FrameCopyList& FrameCopies() { return m_frameCopies; }
    LQFileHolder& OwnFile() { return m_ownFile; }

private:
    int Run(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length, bool slice);

    std::unique_ptr<IStreamAnalzyer> m_parser;
    IIndexCallBack* m_sink = nullptr;
    CLogicData m_input;
    int64_t m_total = 0;
    int64_t m_bytesRead = 0;
    std::atomic<int> m_progress{0};
    int64_t m_sliceOffset = 0;
    int64_t m_sliceLength = 0;
    std::atomic<bool> m_stop{false};
    LQFileHolder m_ownFile;
    FrameCopyList m_frameCopies;
    CIndexList m_index;
    LQFileStatistics m_statistics{};
    int32_t m_currentRate = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
