// The FLV packager: kind 4 (file: at the end the FLV header flags and the
// onMetaData values are written again over the start) and kind 8 (stream:
// nothing is revisited). Nothing leaves before the first H.264 key picture;
// from then on every supported frame leaves as tags, some held back a while
// (see below). Timing is counted: video from the frame count at the
// pictures' frame rate (the count goes on from where it stands when a picture
// states another rate: a recorder that changes its rate while recording),
// AAC and G.711 from the summed frame durations with the millisecond
// fraction carried, PCM from the bytes so far; where the frames' own times
// leave the count by more than a step and a half (a gap), each track follows
// them. The metadata's "framerate" is the first key picture's, its
// "duration" the end of the track that ends last.
//
// After the metadata and the sequence headers the tags keep the order of
// their times: the first picture's tag waits for the sound that plays before
// it, which the caller hands on after it, and sound that plays at or after
// the next picture (a payload of several frames) waits for that picture.
//
// A header record that declares AAC with its rate and channels (a source
// that names them ahead of its frames) puts the AAC sequence header right
// after the metadata: a reader that looks only at the file's start knows the
// audio however late its first frame comes.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "CFramePackage.h"
#include "SVAdts.h"
#include "codec/FrameRate.h"
#include "flvpacket/CFlvMetaData.h"
#include "packaging/FrameTimeFollower.h"

namespace Tavemo {
namespace Sorvane {

class CFlvPacket : public CFramePackage {
public:
    explicit CFlvPacket(const SVPackageSetup& setup);
    ~CFlvPacket() override;

    // Drops the per-file state so that the next frames start a new file.
    int Reset() override;
    // Takes the audio a header record declares (see above); nothing is written.
    int CreateHeader(const SVHeaderInfo* info, void*) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    int CreateTailer(void* arg1, void* arg2) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    int InputVideo(const SVFrameInfo& frame);
    int InputAudio(const SVFrameInfo& frame);
    int InputAac(const SVFrameInfo& frame, uint8_t soundByte, const std::vector<SVAdtsFrame>& adts);

    // Makes the work buffer hold `size` bytes; false when the memory cannot be had.
    bool ReserveBuffer(uint64_t size);
    // Where a block of `size` bytes is put together: memory the receiver
    // lends for it, else the work buffer; null when neither can be had.
    uint8_t* BlockSpace(uint64_t size);
    uint32_t WriteFileHeader(uint8_t* p) const;
    uint32_t FileHeaderFlags() const;
    uint32_t SequenceHeaderDataSize() const;
    uint32_t WriteSequenceHeader(uint8_t* p) const;
    // The AAC sequence header tag of `config` at `timestamp`, with the
    // metadata's audio values; marks it written.
    uint32_t WriteAacSequenceHeader(uint8_t* p, uint8_t soundByte, const uint8_t config[2], uint32_t timestamp);
    // Hands `length` bytes of the work buffer out at `offset`; answers the
    // length the receiver left in the block.
    uint32_t Emit(uint32_t length, uint64_t offset);
    // Keeps the tag [tag, end) back; false when it cannot be kept.
    bool Hold(const uint8_t* tag, const uint8_t* end, uint32_t timestamp, bool picture);
    // Copies the held tags that go ahead of a tag at `timestamp` to `p`, in
    // their order: before sound the first picture, if its time has come;
    // before a picture the sound that plays before it; or all of them.
    // Answers the bytes copied.
    enum class HeldUpTo { kSound, kPicture, kAll };
    uint32_t PutHeld(uint8_t* p, HeldUpTo upTo, uint32_t timestamp);
    // Whether a sound tag at `timestamp` waits for the next picture (it plays
    // at or after it, or sound waits already); sound held for a second goes
    // out at `*p` first.
    bool HoldsSoundAt(uint32_t timestamp, uint8_t** p);
    // Emits a block at the end of the file and accounts for it; an empty one
    // is not emitted.
    void Append(const uint8_t* block, uint32_t length);
    // Milliseconds of video frame `count` from the video's start, counted at
    // the rate of the pictures since the last change of rate.
    uint32_t VideoTimeOf(uint64_t count) const;
    int64_t CountedVideoMs(uint64_t count) const;
    // The audio tag at `timestamp` lasts `durationMs`: the metadata's
    // duration covers it.
    void NoteAudioEnd(uint32_t timestamp, double durationMs);
    // Advances the counted audio time by the last frame's whole milliseconds
    // and carries the fraction of `durationMs` to the next frame.
    uint32_t NextCountedAudioTime(double durationMs);
    // The tag time of an audio frame counted at `counted`, whose own time is
    // `ownMs` (-1 for none) and which lasts `stepMs`.
    uint32_t FollowedAudioTime(uint32_t counted, int64_t ownMs, double stepMs);

    bool m_streamMode;
    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;

    uint64_t m_written = 0;
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    Codec::FrameRate m_frameRate;  // of the pictures since the last change of rate; times count frames at it
    uint32_t m_videoCount = 0;
    // Where the count at m_frameRate starts: the picture that stated it and
    // its counted time.
    uint32_t m_rateFromCount = 0;
    int64_t m_rateFromMs = 0;
    uint32_t m_audioEndMs = 0;  // the end of the last audio tag
    // Where each track starts, for stamps counted from the presentation's
    // start: the first key picture's decoding time and the first audio
    // frame's time, so the tracks keep their distance; else both 0.
    uint32_t m_videoStart = 0;
    // Added to the counted picture times where the pictures' own times left
    // the count (a gap in the recording, a rate changed, a clock that stamps
    // on arrival): each picture's tag carries its own time.
    int64_t m_videoShift = 0;
    FrameTimeFollower m_videoFollower{1.0, FrameTimeFollower::Follow::kEveryTime};
    uint32_t m_audioStart = 0;
    // Added to the counted audio times where the frames' own times left the
    // count (a gap in the sound).
    int64_t m_audioShift = 0;
    FrameTimeFollower m_audioFollower;
    bool m_audioStarted = false;
    uint32_t m_audioTime = 0;
    uint64_t m_pcmBytes = 0;
    bool m_audioChannelChosen = false;
    uint8_t m_audioChannel = 0;
    uint32_t m_audioCount = 0;
    int32_t m_lastAudioDuration = 0;
    double m_durationCarry = 0;
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
    CFlvMetaData m_meta;
    SVAacPriming m_priming;  // the AAC stream's leading frames to leave out
    // The AudioSpecificConfig of declared AAC, and the one the last AAC
    // sequence header written carries (a frame whose own differs gets one of
    // its own ahead of it).
    bool m_aacDeclared = false;
    uint8_t m_declaredConfig[2] = {0, 0};
    uint8_t m_declaredSoundByte = 0;
    uint32_t m_declaredRate = 0;
    bool m_aacConfigWritten = false;
    uint8_t m_writtenConfig[2] = {0, 0};
    // Tags kept back so that the file keeps their times' order: the first
    // picture's, until the sound that plays before it has gone; sound that
    // plays at or after the next picture, until that picture.
    struct HeldTag {
        uint32_t timestamp;
        bool picture;
        std::vector<uint8_t> bytes;
    };
    std::deque<HeldTag> m_held;
    uint64_t m_heldBytes = 0;
};

CPackage* CreateFlvPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
