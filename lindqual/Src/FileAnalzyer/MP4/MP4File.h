// File front end of ISO base media files (MP4, MOV, 3GP). It never scans the
// media data: it finds the movie box, lets the movie box compute where every
// sample lies, reports the statistics, then reads the samples one by one in
// time order across tracks and hands each to the index sink as a frame. On
// the way samples become elementary-stream frames: parameter sets in front of
// video key frames, a 7-byte ADTS header in front of AAC frames, and the
// NAL lengths of H.264 and H.265 (of the size their configuration record
// states) replaced by start codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "PublishedAnnouncement.h"
#include "CLQMutex.h"
#include "ESParse/ESParser.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "FileAnalzyer/MP4/MoovBox.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CMP4File : public IFileAnalzyer {
public:
    // Validity of a sample that the sample table places where the file does
    // not hold its bytes (beyond the end of a cut file).
    static constexpr int32_t kOutsideFile = 17;
    // Validity of a sample whose bytes are no frame of its codec (the table
    // points at other data, or the bytes were overwritten).
    static constexpr int32_t kNotOfItsCodec = 18;
    // Samples of this many bytes or more are left out as lost frames.
    static constexpr int kMaxFrame = 32 << 20;
    static constexpr int kLookSize = 1024;

    CMP4File();
    ~CMP4File() override;
    CMP4File(const CMP4File&) = delete;
    CMP4File& operator=(const CMP4File&) = delete;

    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder&, IIndexCallBack*, int64_t, int64_t) override { return 0; }
    int GetProgress(int* percent) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    void Stop() override { m_stop = true; }
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int GetIndexCount(int filterMask, int* count) override;
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count) override;
    // The movie box's tracks, once it was read (before the first frame).
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

    // The sample that fills *buffer from `from` on, its NAL lengths of
    // lengthSize bytes (1 to 4) turned into start codes, by the codec
    // library's walk (Codec::LengthPrefixedToStartCodes): a sample of shorter
    // lengths grows by the difference for each unit; the walk stops at a
    // length of 0 or one longer than what is left.
    static void LengthPrefixToStartCode(std::vector<uint8_t>* buffer, size_t from, int lengthSize);
    static bool HasH264CodecInfo(const uint8_t* data, int length, int lengthSize = 4);
    // Whether a sample read whole can be a frame of its codec. No sample of
    // any codec is zeros only. H.264 and H.265 samples must be NAL units
    // behind lengths (of lengthSize bytes) that tile them, MPEG-4 part 2
    // samples start codes that hold a VOP, MPEG audio samples begin with a
    // frame header, AAC samples raw data blocks of the format the ADTS prefix
    // states. Other codecs are not looked into further.
    static bool SampleOfItsCodec(const FrameRecord& frame, const uint8_t* prefix, int prefixLength,
                                 const uint8_t* sample, int length, int lengthSize = 4);

private:
    int FindMoov();
    int ParseMoov();
    int CallBackFrameList();
    // Movie fragments ("moof") are not read: the top-level walk counts them
    // and the samples their track runs hold, per track, so that what is
    // not read is named (FRAME_UNREAD_MARK, after the movie box's frames).
    void CountFragments();
    void CallBackFragments();
    int GetFramePointer(Mp4FrameSlot* slot, bool readData, FrameCopyList* copies);
    int ProcessVideoHeader(Mp4FrameSlot* slot, const uint8_t** prefix, int* length);
    int ProcessAudioHeader(Mp4FrameSlot* slot, const uint8_t** prefix, int* length);
    void UpdatePictureSize(FrameRecord* frame);
    int64_t ReadSampleBytes(int64_t position, uint8_t* buffer, int64_t length);
    int SlotOf(int index, Mp4FrameSlot* slot);

    bool m_frameBufferUsed = false;
    std::atomic<bool> m_readFrameData{true};
    std::atomic<bool> m_stop{false};
    int64_t m_fileLength = 0;
    LQFileHolder m_walk;
    int64_t m_walkPos = 0;
    IIndexCallBack* m_sink = nullptr;
    CMoovBox m_moov;
    // Published once the movie box is read.
    PublishedAnnouncement m_announced;
    CLQMutex m_lock;
    LQFileHolder m_frReadFrameData;
    uint8_t m_adts[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> m_frameBuffer;
    FrameCopyList m_indexCopies;
    FrameCopyList m_readCopies;
    int m_frameCount = 0;
    // Per movie fragment: the track IDs its track fragments name, with the
    // samples their runs hold.
    std::vector<std::vector<std::pair<uint32_t, int64_t>>> m_fragments;
    std::atomic<int> m_nProcess{0};
    std::unique_ptr<CESParser> m_esParser;
    int m_esEncodeType = -1;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
