// One track of an MP4 movie box: parsed down to its sample table, then its
// samples converted one at a time into frame records (file position, size,
// time, sub type, frame rate).
//
// Times: a sample's decoding time is the sum of the "stts" deltas before
// it, its presentation time that plus its "ctts" offset. Negative offsets
// move every decoding time back by the most negative one, and the edit
// list's first entries place the track on the movie's time line (an empty
// edit delays it, the first media edit's start is presentation time 0). The
// record's `timestamp` is the presentation time, `compositionOffset` the
// presentation minus the decoding time, both in milliseconds; when the
// movie's earliest decoding time would fall before 0, every track moves
// later by the same amount.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FileAnalzyer/MP4/StblBoxes.h"
#include "FrameRecord.h"
#include "LQFileIndex.h"

namespace Tavemo {
namespace Lindqual {

// An index entry followed by its frame record: what the MP4 classes fill.
struct Mp4FrameSlot {
    LQIndexEntry entry;
    FrameRecord frame;
};

class CTrackBox {
public:
    enum { TRACK_VIDEO = 0, TRACK_AUDIO = 1, TRACK_HINT = 2 };

    // maxFrames bounds the samples this track may claim (each sample takes
    // at least one byte of the file).
    explicit CTrackBox(int64_t maxFrames = INT32_MAX) : m_maxFrames(maxFrames) {}

    // The movie header's timescale, in which edit durations count. Set
    // before Parse.
    void SetMovieTimescale(uint32_t timescale) { m_movieTimescale = timescale; }

    // Bytes consumed, 0 on failure.
    int Parse(const uint8_t* trak, int length);
    // Converts the next sample: 0, 6 (tables missing, or a data track) or 17
    // (no sample left).
    int GetCurFrame(FrameRecord* frame, LQIndexEntry* entry);
    // Refills a slot from an already delivered sample: 0, 6, 16 or 17.
    int GetFrameByIndex(int number, Mp4FrameSlot* slot);

    int GetTrackType() const { return m_trackType; }
    // The track's ID in its header (0 without one).
    uint32_t TrackId() const { return m_trackId; }
    // Fills the kind, codec and format the track's frames carry.
    void DescribeFrames(FrameRecord* frame) const { FillFormat(frame); }
    int GetFrameCount() const { return m_frameCount; }
    // Decoding time of the next sample on the movie's time line, in
    // milliseconds.
    int64_t GetNextSampleTime() const;
    // Decoding time of the first sample in milliseconds (before any move).
    int64_t FirstDecodeTime() const;
    // Moves every time of the track later by `ms` milliseconds.
    void MoveLater(int64_t ms) { m_moveMs = ms; }
    int64_t GetLargestFrame() const;
    const uint8_t* CodecData() const { return m_stsd ? m_stsd->CodecData() : nullptr; }
    int CodecLength() const { return m_stsd ? m_stsd->CodecLength() : 0; }
    int NalLengthSize() const { return m_stsd ? m_stsd->NalLengthSize() : 4; }
    int EncodeType() const { return m_encodeType; }
    int SamplesPerSec() const { return m_stsd ? m_stsd->SamplesPerSec() : 0; }
    int Channels() const { return m_stsd ? m_stsd->Channels() : 0; }
    double RotationAngle() const { return m_rotation; }

private:
    struct SampleItem {
        int32_t subType = 0;
        int32_t rate = 0;
        int64_t position = 0;
        uint32_t size = 0;  // top bit: sync sample
        int32_t timestamp = 0;  // presentation time, ms
        int32_t compositionOffset = 0;
        int32_t date[7] = {0, 0, 0, 0, 0, 0, 0};
    };

    int ParseTkhd(const uint8_t* p, int length);
    void ParseEdts(const uint8_t* trak, int length);
    void ParseElst(const uint8_t* p, int length);
    int64_t TicksToMs(int64_t ticks) const;
    int ParseMdia(const uint8_t* p, int length);
    int ParseMdhd(const uint8_t* p, int length);
    int ParseHdlr(const uint8_t* p, int length);
    int ParseMinf(const uint8_t* p, int length);
    int ParseStbl(const uint8_t* p, int length);
    int WalkSampleTable(const uint8_t* p, int length);
    void PrepareSamples();
    void FillFormat(FrameRecord* frame) const;
    void FreeCursorBoxes();
    // Audio whose frames are whole chunks: IMA ADPCM, A-law stored one byte
    // a sample (a constant sample size), and the samples of a few bytes
    // each of a codec not known here (mu-law, PCM): single samples are no
    // frames anyone could use, nor what a reader counts.
    bool ChunkFrames() const;

    int64_t m_maxFrames;
    int m_sampleNumber = 1;
    uint64_t m_decodeTime = 0;
    uint32_t m_timescale = 0;
    uint64_t m_creationTime = 0;
    uint64_t m_duration = 0;
    int m_trackType = -1;
    uint32_t m_trackId = 0;
    int64_t m_nextPosition = 0;
    int64_t m_chunkTaken = 0;
    int64_t m_chunkSamples = 0;
    int m_frameCount = 0;
    uint32_t m_nextSync = 0;
    std::vector<SampleItem> m_items;
    std::unique_ptr<CStsdBox> m_stsd;
    std::unique_ptr<CStcoBox> m_stco;
    std::unique_ptr<CSttsBox> m_stts;
    std::unique_ptr<CStssBox> m_stss;
    std::unique_ptr<CStszBox> m_stsz;
    std::unique_ptr<CStscBox> m_stsc;
    std::unique_ptr<CCttsBox> m_ctts;
    uint32_t m_movieTimescale = 0;
    // From the edit list, in movie and media units.
    int64_t m_emptyEdit = 0;
    int64_t m_mediaStart = 0;
    // Added to every decoding and presentation time (media units): the
    // empty edit less the media start.
    int64_t m_timeOffset = 0;
    int64_t m_decodeShift = 0;
    int64_t m_moveMs = 0;
    bool m_hadStss = false;
    bool m_exhausted = false;
    int m_encodeType = 0;
    int m_lastRate = 0;
    double m_rotation = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
