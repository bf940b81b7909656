// The ASF packager: kind 1 (file: Simple Index at the end and the header
// rewritten in place with the final counts) and kind 5 (stream: broadcast
// header written once, nothing revisited). Video is stream 1, audio stream 2;
// every data packet is 2076 bytes and carries one piece of at most 2048 bytes
// of one frame. The header is built with the first video key frame; video
// time counts frame durations from 0, audio time starts at the first audio
// frame's distance from the first video frame and counts audio durations.
#pragma once

#include <cstdint>
#include <vector>

#include "CFramePackage.h"
#include "SVAdts.h"
#include "asfpacket/CAsfHeader.h"
#include "asfpacket/CAsfSimpleIndex.h"
#include "packaging/FrameTimeFollower.h"

namespace Tavemo {
namespace Sorvane {

class CAsfPacket : public CFramePackage {
public:
    explicit CAsfPacket(const SVPackageSetup& setup);
    ~CAsfPacket() override;

    // Drops the per-file state so that the next key frame starts a new file.
    int Reset() override;
    // Remembers the audio the record announces: a stream header, written
    // once, can then describe it before its first frame arrives.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    int CreateTailer(void* arg1, void* arg2) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    int InputVideo(const SVFrameInfo& frame);
    int InputAudio(const SVFrameInfo& frame);
    struct AudioObject {
        const uint8_t* data;
        uint32_t length;
        uint32_t time;
    };
    // One audio media object of `duration` ms at the audio clock.
    int AppendAudioObject(const SVFrameInfo& frame, double duration);
    // The time of the next audio object, which lasts `duration` ms and whose
    // own time is `ownMs` (-1 for none); false for a frame of a channel that
    // is not written.
    bool NextAudioTime(const SVFrameInfo& frame, double duration, int64_t ownMs, uint32_t* time);
    // A frame at `time` (ms) that lasts `durationMs`: the play and send
    // durations reach its end.
    void NoteEnd(uint32_t time, double durationMs);
    // One packet holding objects [from, to), each a payload.
    void AppendSharedPacket(const std::vector<AudioObject>& objects, size_t from, size_t to, uint32_t sendTime);
    // Declares the audio stream from a frame; false for AAC without ADTS.
    bool DeclareAudio(const SVFrameInfo& frame);
    // The buffer the next bytes go into: the held stream start, or the
    // output buffer emptied; false when it cannot hold `more` bytes.
    bool PrepareBuffer(uint64_t more);
    // Cuts a frame into data packets at the end of the buffer.
    void AppendPackets(uint8_t streamByte, uint32_t objectNumber, const uint8_t* payload, uint32_t length,
                       uint32_t presentationTime, uint32_t sendTime);
    // Emits the buffer (unless the stream start is held) and advances the position.
    void Flush();
    // Ends the hold of a stream start: the header with what is known now
    // goes out with the packets held behind it.
    void ReleaseHeldStart();

    bool m_streamMode;
    std::vector<uint8_t> m_buffer;
    uint64_t m_position = 0;  // file position of m_buffer's first byte
    bool m_headerBuilt = false;
    bool m_holding = false;  // stream mode: start kept back until the audio is known
    CAsfHeader m_header;
    CAsfSimpleIndex m_index;

    // The video time of the next picture.
    uint32_t NextVideoTime(const SVFrameInfo& frame);

    AsfAudioStream m_announcedAudio;  // from the header record
    bool m_announcedNoAudio = false;

    double m_frameDuration = 40;  // ms, of the key picture's rate
    uint32_t m_videoCounter = 1;
    uint32_t m_videoTime = 0;
    bool m_videoStarted = false;
    // What the audio's stamps count from: the first picture's stamp, or 0 for
    // stamps counted from the presentation's start.
    uint32_t m_firstVideoTimestamp = 0;
    // The source's decoding time (ms) that video time 0 stands for, and the
    // part of a millisecond a picture without a time of its own left out.
    int64_t m_videoClockBase = 0;
    double m_videoCarry = 0;
    uint32_t m_keyPacketNumber = 0;
    uint32_t m_keyPacketCount = 0;

    uint32_t m_audioCounter = 1;
    uint32_t m_audioTime = 0;
    bool m_audioStarted = false;
    uint8_t m_audioChannel = 0;
    uint32_t m_audioStep = 0;  // whole ms of the last written audio frame
    double m_audioCarry = 0;
    FrameTimeFollower m_audioFollower;  // where the frames' own times leave the count
    SVAacPriming m_priming;  // the AAC stream's leading frames to leave out
};

CPackage* CreateAsfPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
