// The AVI packager (kind 2): one video and one audio stream in a RIFF "AVI "
// file that turns OpenDML once it passes 1 GiB (further "AVIX" segments,
// standard and super indexes). Every block goes to an absolute offset: the
// header list is reserved at its fixed size and rewritten at the end, segment
// headers are patched when their segment closes. Payloads are the frames'
// bytes; AAC goes in as raw frames, one chunk per ADTS frame, and MP3 one
// chunk per frame, also where its payloads cut frames anywhere.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CFramePackage.h"
#include "SVAdts.h"
#include "avipacket/CAviRiff.h"
#include "avipacket/CAviXRiff.h"
#include "SVMpegAudioSilence.h"
#include "Memory/HeldBytes.h"
#include "codec/FrameRate.h"
#include "packaging/FrameTimeFollower.h"

namespace Tavemo {
namespace Sorvane {

// Answered once the file holds as many segments as its super indexes can list.
constexpr int kAviErrSegmentLimit = 6;

class CAviPacket : public CFramePackage, private IAviOutput {
public:
    // segmentLimit: the RIFF size past which a segment closes.
    explicit CAviPacket(const SVPackageSetup& setup, uint64_t segmentLimit = CAviSegment::kSegmentLimit);
    ~CAviPacket() override;

    int Reset() override { return SV_OK; }
    // Starts a new file: streams from the header record (when given), the
    // RIFF header, the header list and an empty movi list.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    int CreateTailer(void* arg1, void* arg2) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    void EmitAt(const uint8_t* data, uint32_t length, uint64_t offset) override;
    uint8_t* AreaFor(uint32_t length) override { return OutputArea(length); }

    int InputVideo(const SVFrameInfo& frame);
    // A picture at the rate kept, after empty chunks for the places its
    // decoding time lies beyond the count.
    int PlaceVideo(const SVFrameInfo& frame);
    // Empty chunks that hold the places of pictures not there (players
    // repeat the picture before); false once the file takes no more chunks.
    bool PutEmptyPictures(int64_t count);
    // While the rate settles the frames wait, copied, in their order.
    bool Holding() const { return m_followRate && !m_keptRate.Settled(); }
    // Answers what writing the frames that waited answers once they are
    // written: the number of frames that wait, their bytes or the room left
    // in the file reached its bound with this one (which is then written
    // after them, not copied).
    int Hold(const SVFrameInfo& frame);
    // Bytes the file can still take before its super indexes are full.
    uint64_t RoomLeft();
    // Settles the rate where it is not yet, and writes the frames that
    // waited, then `last` where given; frames the full file cannot take are
    // named.
    int WriteHeld(const SVFrameInfo* last = nullptr);
    int InputAudio(const SVFrameInfo& frame);
    // False (and told) for AAC that holds no whole ADTS frame.
    static bool HasWholeAdtsFrame(const SVFrameInfo& frame);
    // Writes a chunk into the current segment and rotates segments past 1 GiB;
    // false once the file cannot take more segments.
    bool PutChunk(AviStream stream, const uint8_t* payload, uint32_t length, bool key);
    // Adds an MP3 payload to the bytes carried over and cuts them into
    // m_mp3Frames; answers how many bytes were carried over (the frames that
    // begin before that began in earlier payloads).
    uint32_t CutMp3Frames(const SVFrameInfo& frame);
    // Drops the bytes of the frames written and what lay between them.
    void DropCutMp3Frames();
    // An audio chunk, counted in the stream's statistics.
    bool PutAudioChunk(const uint8_t* payload, uint32_t length);
    // Silence ahead of an audio frame whose own time (`ownMs`, -1 for none)
    // lies beyond the count by a gap; `aac` the frame's first ADTS header
    // for AAC. MP3 takes the frames of its silence from m_mpegSilence. False
    // once the file takes no more chunks.
    bool HoldAudioGap(const SVFrameInfo& frame, int64_t ownMs, const SVAdtsFrame* aac);
    // Silence of the audio stream: the bytes of one frame (AAC, MP3) or of
    // one sample of every channel (PCM, G.711), the samples written and
    // those of `frame`; no bytes where silence cannot be made.
    struct AudioSilence {
        std::vector<uint8_t> bytes;
        double counted = 0;
        double step = 0;
        bool perFrame = false;  // one chunk per frame of silence
        bool mp3 = false;
    };
    AudioSilence SilenceOf(const SVFrameInfo& frame, const SVAdtsFrame* aac);
    // Sound that starts after the first picture is shown, at `ownMs`: silence
    // from the first picture's time to it. False once the file takes no more chunks.
    bool PutLeadIn(AudioSilence unit, int64_t ownMs);
    // Writes `samples` samples of silence; false once the file takes no more chunks.
    bool PutSilence(AudioSilence unit, double samples);
    void CloseSegmentAndContinue();
    void AddSuperIndexEntries(const CAviSegment& segment);
    CAviSegment& Current();

    CAviRiff m_riff;
    CAviXRiff m_xriff;
    bool m_started = false;    // a header started the file and no tailer ended it
    bool m_extension = false;  // chunks go into m_xriff
    bool m_full = false;       // the super indexes are full: the file takes no more chunks
    SVAacPriming m_priming;    // the AAC stream's leading frames to leave out
    SVMpegAudioSilence m_mpegSilence;  // MP3 frames of silence after those written
    SVAacSilence m_aacSilence;         // AAC frames of silence after those written
    std::vector<uint8_t> m_mp3Bytes;   // MP3 bytes carried over from payloads and the current one
    std::vector<std::pair<uint32_t, uint32_t>> m_mp3Frames;  // whole frames in m_mp3Bytes: offset, length
    size_t m_mp3Keep = 0;              // where the bytes to carry over begin
    bool m_mp3Framed = false;          // the stream has shown a whole frame
    FrameTimeFollower m_videoFollower;  // where the pictures' times leave the count
    FrameTimeFollower m_audioFollower;  // where the sound's times leave the count
    Codec::KeptFrameRate m_keptRate;    // the picture rate, settled over the first pictures
    struct HeldFrame {
        SVFrameInfo info;
        size_t offset;  // of its bytes in m_heldBytes
    };
    std::vector<HeldFrame> m_held;      // frames that wait for the rate to settle
    Memory::HeldBytes m_heldBytes;      // their bytes, one behind the other
    int64_t m_heldSoundMs = -1;         // the first sound that waited with the first pictures
    bool m_videoStarted = false;        // the first picture came: hdrl video startMs holds its decoding time
    int64_t m_firstShownMs = 0;         // the first picture's own (presentation) time
    bool m_audioStarted = false;        // the first sound came: hdrl audio startMs holds its time
    bool m_leadInDone = false;          // the sound's start against the pictures' is settled
    bool m_followRate = false;          // the pictures' records give the rate (no header stated it)
};

CPackage* CreateAviPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
