// The movie box of an MP4 file as a frame source: the movie header, its
// video tracks and at most two audio tracks, file statistics, codec data,
// and the samples of all kept tracks handed out as frames in time order. The
// first video track is the video; the samples of any other go out as video
// stream 1, 2, ... (macurchannel) as they are, for the caller to leave out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FileAnalzyer/MP4/TrackBox.h"
#include "LQAnnouncedStreams.h"
#include "LQFileIndex.h"

namespace Tavemo {
namespace Lindqual {

class CMoovBox {
public:
    CMoovBox() = default;
    CMoovBox(const CMoovBox&) = delete;
    CMoovBox& operator=(const CMoovBox&) = delete;

    // Every sample takes at least one byte of the file: no track may claim
    // more samples than the file has bytes. Set before Init.
    void SetFileLength(int64_t length) { m_fileLength = length; }

    // 0, or 6 when the bytes are not a usable movie box.
    int Init(const uint8_t* box, int length);
    // 0, 6 (no frame), -1 (null).
    int GetFileInfo(LQFileStatistics* stats);
    // kind 0 video, 1 the current audio track: 0 or 17.
    int GetCodecInfo(int kind, const uint8_t** data, int* length);
    // Bytes of each NAL length in the video track's samples (4 without one).
    int VideoNalLengthSize() const { return m_video ? m_video->NalLengthSize() : 4; }
    // The codec data of the first (0) or second (1) audio track: 0 or 17.
    int GetAudioCodecInfo(int track, const uint8_t** data, int* length);
    // 0, 6 (no track delivered), 13 (no memory), -1 (null).
    int GetNextFrame(Mp4FrameSlot* slot);
    // 0, 16, 17.
    int GetFrameByIndex(int index, Mp4FrameSlot* slot);

    int TotalFrameCount() const { return m_totalFrames; }
    // The kept video track and the first audio track (whose frames go out
    // as audio channel 0) with the codecs their frames carry; MPEG-1 audio,
    // whose layer only its first frame tells, has encode type 0.
    LQAnnouncedStreams Announced() const;
    // The frame list's type of a delivered frame (0 when there is none).
    int FrameTypeAt(int index) const;
    // Fills kind, codec, format and stream number as the frames of the
    // kept track of this ID carry them; false when no kept track has it.
    bool DescribeTrack(uint32_t trackId, FrameRecord* frame) const;

private:
    int ParseMvhd(const uint8_t* p, int length);
    int ParseTracks(const uint8_t* p, int length);
    int TryTrack(CTrackBox* track, Mp4FrameSlot* slot);

    struct ListEntry {
        int32_t frameType;
        int32_t sequence;
        int32_t track;  // which track of its kind delivered it: audio 0 or 1, video from 0
    };
    // The track of a kind and number (as ListEntry counts them); null for none.
    CTrackBox* TrackOf(int32_t frameType, int32_t track) const;
    // Stamps the frame of a track with its stream number among its kind's.
    void NameStream(FrameRecord* frame, int32_t track) const;

    uint64_t m_creationTime = 0;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
    uint32_t m_nextTrackId = 0;
    int m_trackLimit = 0;
    int m_totalFrames = 0;
    int m_delivered = 0;
    int64_t m_fileLength = INT32_MAX;
    std::unique_ptr<CTrackBox> m_video;
    std::unique_ptr<CTrackBox> m_audio1;
    std::unique_ptr<CTrackBox> m_audio2;
    std::vector<std::unique_ptr<CTrackBox>> m_otherVideo;
    uint8_t m_audioSelector = 0;
    std::vector<ListEntry> m_frameList;
};

}  // namespace Lindqual
}  // namespace Tavemo
