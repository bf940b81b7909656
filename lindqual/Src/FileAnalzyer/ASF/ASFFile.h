// File front end of ASF files: reads the header objects, walks the data
// packets as the listener of every payload, and turns payloads into indexed
// frames. Each audio media object is one audio frame, but for AAC objects
// that hold ADTS frames (several, as recorders and our own writer bundle
// them): each of those is a frame, timed from the object's time on. The
// payloads of one video media object are gathered and become one video frame
// when the next media object begins. Video frames get the codec headers ASF
// keeps outside the frames, raw AAC frames an ADTS header. Two vendor forms are recognised by their
// compression code: "HKH4" frames are handed to the HIK parsers, "N264"
// frames are unpacked into plain H.264. A file that ends inside a media
// object (a recording cut short) gives that object as a frame marked cut
// (FRAME_LENGTH_UNKNOWN), holding the bytes the file has of it, which the
// conversion leaves out and names.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "PublishedAnnouncement.h"
#include "CLQMutex.h"
#include "ESParse/ESParser.h"
#include "FileAnalzyer/ASF/ASFDataObject.h"
#include "FileAnalzyer/ASF/ASFHeader.h"
#include "FileAnalzyer/ASF/ASFObjectCount.h"
#include "FileAnalzyer/CIndexList.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "CLogicData.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CHikPsStream;
class CHikPrivateStream;

class CASFFile : public IFileAnalzyer, public IASFDataObjectListener, public IIndexCallBack {
public:
    // A media object larger than this is delivered in parts.
    static constexpr int64_t kMaxVideoFrame = 32 << 20;

    CASFFile();
    ~CASFFile() override;
    CASFFile(const CASFFile&) = delete;
    CASFFile& operator=(const CASFFile&) = delete;

    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder&, IIndexCallBack*, int64_t, int64_t) override { return 0; }
    int GetProgress(int* percent) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    void Stop() override { m_reader.Stop(); }
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int GetIndexCount(int filterMask, int* count) override { return m_index.GetCount(filterMask, count); }
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count) override
    {
        return m_index.GetList(filterMask, entries, frames, maxCount, count);
    }

    // The header's video and audio stream (AnnouncedStreams), once the
    // header was read: before the first frame.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

    int OnPayload(const ASFPayloadInfo* payload) override;
    void OnLoss() override;

    // Where the HIK program stream parser reports a frame read back by index.
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int OnParseEnd(LQFileStatistics*) override { return 0; }

    const ASFHeaderInfo& Header() const { return m_header; }

private:
    // `cut`: the end of the file cut the object; it is indexed marked so
    // (validity FRAME_LENGTH_UNKNOWN), which the conversion leaves out and
    // names as cut.
    int DeliverVideoFrame(bool cut = false);
    FrameRecord BuildVideoRecord(int key);
    int AssembleVideoFrame(int key, FrameRecord* record, FrameCopyList* copies, bool readData);
    // An AAC object of ADTS frames that the end cut keeps its whole ones.
    int DeliverAudioFrame(bool cut = false);
    int OnVideoPayload(const ASFPayloadInfo* p);
    // A payload of the header's `index`-th video stream after the first:
    // each of its media objects is told to the sink as a picture of video
    // stream index + 1 (macurchannel), without bytes, for the conversion to
    // leave out.
    void OnOtherVideoPayload(const ASFPayloadInfo* p, size_t index);
    int OnAudioPayload(const ASFPayloadInfo* p);
    // The open video or audio object lost bytes: it is left out and told lost.
    int DropVideoObject();
    int DropAudioObject();
    // `count` frames of a kind that a loss took, told to the sink, which
    // counts them as missing.
    void ReportLost(int32_t frameType, int64_t count, uint32_t time);
    // The end of the file cut a payload whose stream and object it cut too:
    // one frame of no known kind, marked cut.
    int DeliverCutMark();
    // One audio frame of the index: its bytes in the file, its time, and
    // whether they begin with an ADTS header of their own.
    int IndexAudioFrame(const std::vector<ASFPayloadInfo>& pieces, uint32_t time, bool ownHeader, bool cut = false);
    // addHeader: an ADTS header is made in front of the raw AAC bytes.
    int ReadAudioFrame(FrameRecord* record, const std::vector<ASFPayloadInfo>& payloads, FrameCopyList* copies,
                       bool readData, bool addHeader);
    bool ReadPayloads(const std::vector<ASFPayloadInfo>& payloads, std::vector<uint8_t>* out);
    void FixFrame(FrameRecord* record, std::vector<uint8_t>& bytes);
    int64_t ReadAt(int64_t position, uint8_t* buffer, int64_t length);
    // The frame into the index (`mayBeCut`: one the file's end may have cut) and to the sink.
    int IndexAndReport(LQIndexEntry* entry, FrameRecord* record, bool mayBeCut);
    // The vendor form of the video stream, decided by its first frame.
    int32_t DecideEmbedded(const FrameRecord& record) const;
    // Rewrites a frame of the HIK private or "N264" form in place; false
    // when the HIK private parser cannot be had.
    bool UnpackEmbedded(FrameRecord* record, FrameCopyList* copies);
    bool AudioHasAdts() const;

    std::atomic<int> m_parseFinished{0};
    std::unique_ptr<CESParser> m_esParser;
    LQFileHolder m_packets;
    IIndexCallBack* m_sink = nullptr;
    int64_t m_fileLength = 0;
    int m_audioCounter = 1;
    int m_videoCounter = 1;
    std::atomic<bool> m_readFrameData{true};
    int m_rateEstimate = -1;
    uint8_t m_currentObject = 0;
    int m_currentKey = 1;
    uint32_t m_currentTime = 0xFFFFFFFFu;
    int64_t m_currentBytes = 0;
    bool m_currentCut = false;  // the end of the file cut a payload of the current video object
    bool m_videoOpen = false;   // a video object's payloads are being gathered
    int64_t m_objectHeld = 0;   // bytes of the open video object, over all its parts
    // Data was lost since the stream's last object began.
    bool m_videoLoss = false;
    bool m_audioLoss = false;
    // The number (low 8 bits) of an object whose payloads are passed over
    // (its beginning, or bytes between its payloads, were lost); -1: none.
    int m_videoSkip = -1;
    int m_audioSkip = -1;
    ASFObjectCount m_videoObjects;
    // The media object number of the last picture told of each other video stream.
    std::vector<int64_t> m_otherVideoObjects;
    ASFObjectCount m_audioObjects;
    int64_t m_audioFramesPerObject = 1;  // codec frames in the last audio object
    uint32_t m_keyFrames = 0;
    uint32_t m_largest = 0;
    std::atomic<int64_t> m_lastPosition{0};
    LQFileHolder m_ownFile;
    CLQMutex m_lock;
    ASFHeaderInfo m_header;
    // Published once the header is read.
    PublishedAnnouncement m_announced;
    ASFDataObjectReader m_reader;
    std::vector<uint8_t> m_fixerHeader;  // stored H.264 parameter-set frame
    FrameCopyList m_indexCopies;
    FrameCopyList m_readCopies;
    std::map<int, std::vector<ASFPayloadInfo>> m_payloads;  // frame key -> payloads
    std::map<int, int> m_keyOfSequence;                      // video frame sequence -> frame key
    // An audio media object split over several payloads (packets) is one frame.
    std::vector<ASFPayloadInfo> m_audioPending;
    int64_t m_audioPendingBytes = 0;
    bool m_audioPendingCut = false;
    std::map<int, std::vector<ASFPayloadInfo>> m_audioPayloads;  // audio sequence -> payloads, when several
    std::set<int> m_audioOwnHeader;  // audio sequences whose bytes are a whole ADTS frame
    CIndexList m_index;
    // 0 until decided, STREAM_TYPE_ASF for plain video, the HIK private or
    // HIK program stream type, or STREAM_TYPE_LIYUAN for "N264" units (the
    // same length-prefixed form).
    int32_t m_embedded = 0;
    std::unique_ptr<CHikPsStream> m_hikPs;
    std::unique_ptr<CHikPrivateStream> m_hikPrivate;
    CLogicData m_nestedInput;
    // What the HIK program stream parser reported for a frame read back.
    FrameRecord m_byIndexFrame{};
    LQIndexEntry m_byIndexEntry{};
    bool m_byIndexSeen = false;
    uint8_t m_adts[7] = {0, 0, 0, 0, 0, 0, 0};
};

}  // namespace Lindqual
}  // namespace Tavemo
