// File front end of IFV files (code 140): four GUID-tagged header objects
// describe the file and its streams, then index objects each carry a table
// of video frames (file position, length, time, key-frame mark), followed by
// the frame data. Every video frame is indexed and reported with its bytes
// and picture parameters; single frames are read back by index.
//
// Sizes read from the file are checked before use: an object size below the
// object's own header ends the walk, an entry count is bounded by its
// object, and a frame that does not lie within the file is not indexed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CLQMutex.h"
#include "ESParse/ESParser.h"
#include "FileAnalzyer/CIndexList.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class IIndexCallBack;

class CIfvFile : public IFileAnalzyer {
public:
    static constexpr int kIndexHeaderLength = 48;
    static constexpr int kEntryLength = 28;

    CIfvFile();
    ~CIfvFile() override;
    CIfvFile(const CIfvFile&) = delete;
    CIfvFile& operator=(const CIfvFile&) = delete;

    // 13 without a sink or when memory fails; 11 when the path cannot be
    // opened again; 9 for damaged header or index objects; 10 when an index
    // object cannot be read; else 0.
    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder&, IIndexCallBack*, int64_t, int64_t) override { return 0; }
    int GetProgress(int* percent) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    void Stop() override { m_stop = true; }
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int GetIndexCount(int filterMask, int* count) override { return m_index.GetCount(filterMask, count); }
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count) override
    {
        return m_index.GetList(filterMask, entries, frames, maxCount, count);
    }

private:
    struct IndexItem {
        uint32_t position;
        uint32_t length;
        uint32_t time;
        uint32_t kind;
    };

    int ParseHeaderObjects();
    bool ReadIfvHeaderObject(int which);
    void SetVideoCodec();
    int WalkIndexObjects();
    int AddIndexEntry(const IndexItem& item);
    // The frame's bytes into the copy list; 0, -1 without a file or when the
    // file does not hold them, 13 when memory fails.
    int ReadFrameData(const LQIndexEntry& entry, FrameRecord* frame, bool read, FrameCopyList* copies);
    void UpdateProgress();

    LQFileHolder m_reader;
    IIndexCallBack* m_sink = nullptr;
    LQFileHolder m_readBack;
    CLQMutex m_readLock;
    int64_t m_fileLength = 0;  // the recorded length when the file tells none, for the progress
    int64_t m_realLength = 0;  // what the file holds: frames must lie within it
    int64_t m_position = 0;
    std::atomic<int> m_progress{0};
    std::vector<uint8_t> m_headers[4];
    uint32_t m_recordedLength = 0;
    uint32_t m_unitsPerMs = 0;
    int32_t m_videoEncodeType = 0;
    std::unique_ptr<CESParser> m_esParser;
    int32_t m_frameRate = 0;
    int32_t m_videoCounter = 1;
    int32_t m_audioCounter = 1;
    LQFileStatistics m_statistics{};
    bool m_readData = true;
    std::atomic<bool> m_stop{false};
    FrameCopyList m_walkCopies;
    FrameCopyList m_readCopies;
    CIndexList m_index;
};

}  // namespace Lindqual
}  // namespace Tavemo
