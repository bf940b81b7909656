// MPEG-2 program stream parser (ISO/IEC 13818-1 packs, system headers,
// program stream maps and PES packets): one frame record per complete video
// frame and one per audio PES packet. It also reads the private descriptors
// that two camera makers put into the stream map: the maker's own "QXES"
// descriptors (stream type 31) and the "HIK" descriptors (stream type 145).
//
// The input is cut into packs (from one pack start code to the next); each
// finished pack is walked for its stream map and PES packets. Video payloads
// go to a frame assembler (byte or packet input), audio PES packets come out
// as they are. Bytes held between calls are bounded: a pack under way, the
// packs since the last frame (they make the frame's container span), and no
// more than kMpeg2MaxHeldBytes of them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "AudioFrameInfo.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "ClockFrameRate.h"
#include "FrameRateEstimator.h"
#include "IFrameCallBack.h"
#include "Memory/CPacket.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/CESPacketAssembler.h"
#include "StreamAnalzyer/MPEG-2/CMpegAudioCutter.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2ArrivalClock.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2LossClock.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2PictureTimer.h"
#include "StreamAnalzyer/MPEG-2/Mpeg4VopTimer.h"
#include "StreamAnalzyer/MPEG-2/PocPictureTimer.h"
#include "codec/H264Slice.h"
#include "codec/H265PictureOrder.h"

namespace Tavemo {
namespace Lindqual {

class CPSStream : public CStreamParseBase, public IFrameCallBack {
public:
    CPSStream();
    ~CPSStream() override;
    CPSStream(const CPSStream&) = delete;
    CPSStream& operator=(const CPSStream&) = delete;

    // 6 for a null input or sink; otherwise 0 or the input's SetIndex error.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    bool TakesPackets() const override { return true; }
    // 7, 31 once a QXES descriptor was met, 145 once a HIK descriptor was met.
    int GetStreamType() override { return m_streamType; }
    std::shared_ptr<const uint8_t> ShareFrameBytes(const uint8_t* data, size_t length) const override
    {
        return m_copies.Share(data, length);
    }
    // "drop_frames_before_i", "auto_detect_video_encode_type",
    // "drop_frames_before_ps_map": true; any other name false.
    bool SetParam(const char* name, int64_t value) override;
    // Ends the last pack and delivers the frame still being assembled. A
    // frame whose PES packet the end of the stream cut goes out with
    // kTruncatedFrameValidity.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;
    // The stream map's first video stream and first audio stream (by stream
    // id); false until a map listed one.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

    // The inner sink: packs (stream type 7) and assembled video frames
    // (stream type 11). 0.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    // The audio parameters of the HIK file header.
    void SetHikMediaInfo(const HikMediaInfo& info);

protected:
    bool IsFrameHead(uint32_t code) override { return code == 0x000001BA; }
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override { return code == 0x000001BA; }
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override { m_copies.Clear(); }
    // Bytes of the system header at pos, up to the first byte after its
    // stream entries; 0 while they are not all in the input. Packs are walked
    // with TrySkipPESOrSystemHeader, which takes the header's own length.
    static int TrySkipSystemHeader(CLogicData* input, int pos);

private:
    enum class StreamKind { None, Audio, Video };
    enum class VideoForm { Unjudged, StartCodes, Lengths, LengthsWithoutSets };
    enum FrameKind { KIND_VIDEO = 0, KIND_AUDIO = 1, KIND_OTHER = 2 };

    struct PackRange {
        int first;
        int last;
    };

    struct QxVideoInfo {
        uint16_t codec;
        uint16_t width;
        uint16_t height;
        uint16_t rateNumerator;
        uint16_t rateDivisor;
        uint32_t packedDate;
    };
    struct QxAudioInfo {
        uint16_t encodeType;
        uint32_t sampleRate;
        uint16_t bitsPerSample;
        uint16_t channels;
        uint32_t packedDate;
    };

    // Input-level helpers: bytes read through CLogicData in either input kind.
    uint16_t InputBE16(int pos);
    // Bytes of the pack header at pos (14 bytes of it available).
    static int PackHeaderLength(CLogicData* input, int pos);
    int TrySkipPSHeader(int pos);
    int TrySkipPESOrSystemHeader(int pos, bool header);
    bool IsValidIdAt(int pos);
    // Four zero bytes at pos (all in the input).
    bool ZerosAt(int pos);
    static bool IsValidIdIn(CLogicData* input, int pos);
    // Whether a pack, map or PES start code lies anywhere from pos on.
    bool UnitStartFrom(int pos);
    // Drops what no later step needs; SetIndex's answer.
    int ConsumeInput();

    // Walks one finished pack.
    void ProcessPack(const uint8_t* pack, int length, int packPos, int headerLength);
    // Tells the caller's sink that damage lost `count` frames of a kind
    // (validity 7; FRAME_TYPE_UNKNOWN where the kind is not known).
    void MarkLost(int32_t frameType, int64_t count);
    // Data was lost where it cannot be told whose it was: both streams'
    // clocks look for the frames it held.
    void SuspectLoss();
    // A frame of a kind was handed on (or counted lost), `timed` with its
    // own decoding time: the frames its stream's clock shows lost before it
    // are marked.
    void CountLoss(int32_t frameType, bool timed, uint64_t decodingTicks);
    StreamKind ClassifyStream(uint32_t streamId);
    int ParsePSMapTable(const uint8_t* data, int length);
    void WalkDescriptors(const uint8_t* data, int length, uint32_t streamId);
    int ParseQXVideoDescriptor(const uint8_t* d, int length);
    int ParseQXAudioDescriptor(const uint8_t* d, int length);
    int ParseHIKStreamDescriptor(const uint8_t* d, int length);
    int ParseHIKDeviceDescriptor(const uint8_t* d, int length);
    int ParseHIKVideoDescriptor(const uint8_t* d, int length);
    int ParseHIKAudioDescriptor(const uint8_t* d, int length);
    int ParseHIKVideoClipDescriptor(const uint8_t* d, int length);
    int BuildAndCallBackVideoFrame(const uint8_t* pes, int length, int pesPos);
    // A PES of a video stream id other than the first one met (a camera's
    // sub stream beside its main one): its pictures are cut apart on their
    // own and handed on as the stream they are (macurchannel from 1 in the
    // order the ids came, matotalchannels the video streams met), for the
    // caller to leave out. They take no part in the first stream's times,
    // clock, loss counting or date.
    int OtherVideoPes(const uint8_t* pes, int length, uint32_t streamId);
    void CompleteOtherVideoFrame(FrameRecord* r, int index);
    // Whether video that no map names carries start codes or an MP4's NAL
    // lengths, from its first payload.
    void JudgeVideoForm(const PESPayload& payload);
    // The walk of such video's NAL lengths over a payload: with
    // `toStartCodes` each length becomes a start code. Answers how many
    // pictures begin in the payload (slices whose first macroblock is 0).
    int WalkLengths(uint8_t* data, int length, bool toStartCodes);
    // `ac3`: an AC-3 sub-stream of private stream 1.
    int BuildAndCallBackAudioFrame(const uint8_t* pes, int length, int pesPos, bool ac3);
    // An LPCM sub-stream packet of private stream 1: one frame.
    int BuildAndCallBackLpcmFrame(const uint8_t* pes, int length, int pesPos);
    void CompleteVideoFrame(FrameRecord* r);
    // An assembled body that is not in a block of the copy list yet is
    // copied into one.
    void KeepBodyInList(FrameRecord* r);
    // The time of a picture cut inside the payloads; `untimed`: it has none
    // yet, `damaged`: damage left it no place of its own.
    // `decodingStated` as TakeVideoTimes takes it.
    void PlaceSplitPicture(FrameRecord* r, Codec::FrameRate clockRate, bool* untimed, bool* damaged,
                           bool* decodingStated);
    // The picture's codec, size and rate: from the key picture before it,
    // the vendor's descriptor, or the stream's clock.
    void DescribeVideoFrame(FrameRecord* r, bool key, bool marked, Codec::FrameRate clockRate);
    // Times of an MPEG-1/2 picture cut inside payloads; false when the frame
    // holds no picture header.
    // A picture cut inside the payloads begins: whether it owns a time.
    void OpenNextSplitPicture();
    bool TimeSplitMpegPicture(FrameRecord* r);
    // Times of an H.264 or H.265 picture cut inside payloads, placed by its
    // picture order count once the stream shows B pictures; false otherwise.
    bool TimeSplitPocPicture(FrameRecord* r);
    // Times of an MPEG-4 part 2 picture cut inside payloads, placed by its
    // VOP time once the stream shows B-VOPs; false otherwise.
    bool TimeSplitVopPicture(FrameRecord* r);
    // The picture order count of the frame's first slice; the parameter sets
    // it carries are kept for the pictures after it.
    bool ReadPictureOrder(const FrameRecord* r, PocPictureTimer::Picture* picture);
    void StampSplitPicture(FrameRecord* r, uint64_t pts, uint64_t dts);
    // The picture's times into the stream's time line: its decoding time
    // goes forward; an `untimed` one follows the picture before by the
    // usual step. False when it has no time and none can be given.
    // `decodingStated`: the picture's decoding time is the stream's (its
    // PES stated it, or it is counted on from one that did); else its one
    // time is handed on for the conversion to derive its decoding time.
    bool TakeVideoTimes(FrameRecord* r, bool untimed, bool decodingStated);
    // The same for an audio frame, `timed` when its PES (or the frames
    // before it) gave it a time; one that cannot be placed is marked lost,
    // with the `codecFrames` it holds.
    bool TakeAudioTimes(FrameRecord* r, bool timed, int64_t codecFrames);
    // Audio of a PES without a time stamp before the stream's first timed
    // frame (GStreamer's program stream muxer stamps its first AAC PES so)
    // waits for that frame, and goes out ahead of it, ending where it
    // begins. False where it cannot wait (too much of it), true if it does.
    bool HoldUntimedAudio(const uint8_t* frames, int length, int64_t codecFrames, int32_t encodeType);
    // Hands on what waited, as it came (a PES, or a frame cut from MPEG
    // audio), to end at `endTicks`.
    void DeliverUntimedAudio(uint64_t endTicks);
    void FillAudioParameters(FrameRecord* r, const uint8_t* payload, int payloadLength);
    void JudgeAudioCodec(uint8_t streamId, const PESPayload& payload);
    // The cutter of a stream (made on first use; `ac3`: of AC-3 frames).
    CMpegAudioCutter* AudioCutter(uint32_t streamId, bool ac3);
    // Every whole frame the cutter holds goes out; `final` also the one
    // the end of the stream cut.
    void DeliverMpegAudio(CMpegAudioCutter* cutter, bool final);
    // Frame pointer and length over the listed packs (byte input), which
    // then leave the list.
    void TakeContainerSpan(FrameRecord* r);
    void AdvanceDate(FrameRecord* r, FrameKind kind);
    void Deliver(FrameRecord* r);
    void AppendPack(int first, int last);

    int32_t m_streamType = STREAM_TYPE_PS;
    bool m_autoDetect = false;
    bool m_dropBeforeMap = false;
    bool m_dropBeforeI = false;
    bool m_keyFrameSeen = false;
    uint64_t m_prevPts = 0;
    uint64_t m_curPts = 0;
    Mpeg2PtsGuard m_videoPtsGuard;
    // The system clock reference of the pack being read (33 bits), and
    // whether the last video stamp believed lay a little ahead of its
    // pack's, as a muxer sends it.
    uint64_t m_packClock = 0;
    bool m_packClockValid = false;
    bool m_lastStampLeadValid = false;
    // The SCR of a pack header of `length` bytes; false for none.
    static bool ReadPackClock(const uint8_t* pack, int length, uint64_t* scr);
    // The stamp lies a little ahead of the pack's clock. A video stamp far
    // from those before that does so, as the one before did, shows the
    // clock moved (recordings joined), not damage.
    bool LeadsPackClock(uint64_t pts) const;
    // m_curPts is far from the video stamps believed before it.
    bool m_farPts = false;
    Mpeg2PtsGuard m_audioPtsGuard;
    // The times of the pictures and of the audio frames handed on.
    Mpeg2FrameTimes m_videoTimes;
    Mpeg2FrameTimes m_audioTimes;
    // Sound whose PES never carried a stamp is timed by the SCR of the pack
    // it came in; a stream that stamped one keeps its own times.
    Mpeg2SoundArrivalTimes m_soundArrival;
    bool m_audioStamped = false;
    int64_t m_unstampedSound = 0;
    static constexpr int64_t kUnstampedSoundHeld = 3;
    // A timed audio frame was handed on; the untimed ones that wait for it.
    bool m_audioTimed = false;
    struct UntimedAudio {
        std::vector<uint8_t> bytes;
        int64_t frames = 0;  // codec frames in them
        int32_t encodeType = 0;
    };
    std::vector<UntimedAudio> m_untimedAudio;
    size_t m_untimedBytes = 0;
    int64_t m_untimedFrames = 0;
    // How many frames stretches of lost data held, by each stream's clock;
    // the stretches lost that neither clock has accounted for yet.
    Mpeg2LossClock m_videoLoss;
    Mpeg2LossClock m_audioLoss;
    Mpeg2RawAacWatch m_rawAac;
    int64_t m_unknownLosses = 0;
    // The last pack ended in zeros that no unit followed yet.
    bool m_zeroTail = false;
    // Not cut inside payloads: the stamp the last picture got.
    uint64_t m_lastFrameStamp = 0;
    bool m_haveFrameStamp = false;
    // The clock counted on across its wraps, for video and audio alike.
    Mpeg2ClockLine m_clockLine;
    // PTS minus DTS (90 kHz) of the PES of m_prevPts and of m_curPts.
    int32_t m_prevPtsMinusDts = 0;
    // m_prevPts was not the PES's own stamp: a far one damage was taken to
    // have changed, put one step after the last stamp believed.
    bool m_prevPtsMadeUp = false;
    int32_t m_curPtsMinusDts = 0;
    // The PES of m_prevPts and of m_curPts stated a DTS.
    bool m_prevDtsStated = false;
    bool m_curDtsStated = false;
    int64_t m_lastTimestamp[3] = {0, 0, 0};
    uint64_t m_elapsed[3] = {0, 0, 0};

    std::unique_ptr<QxVideoInfo> m_qxVideo;
    std::unique_ptr<QxAudioInfo> m_qxAudio;
    std::unique_ptr<uint8_t> m_hikStream;
    std::unique_ptr<uint32_t[]> m_hikDevice;
    std::unique_ptr<HikVideoInfo> m_hikVideo;
    std::unique_ptr<HikAudioInfo> m_hikAudio;
    std::unique_ptr<HikMediaInfo> m_hikMedia;

    Mpeg2DateTime m_descriptorDate{};
    Mpeg2DateTime m_currentDate{};
    FrameRecord m_keyRecord{};
    bool m_haveKeyRecord = false;
    Mpeg2DateTime m_keyDate{};
    int32_t m_videoCounter = 1;
    int32_t m_audioCounter = 1;
    // Where the next LPCM packet without a time of its own begins (ms).
    double m_lpcmMs = 0.0;
    int32_t m_audioEncodeType = 0;
    int32_t m_videoEncodeType = 0;

    // The form of video that no map names, and where the walk of its NAL
    // lengths stands: bytes left of the unit, bytes of the unit seen (up to
    // 2: its header and the first of its slice header) and its type, bytes
    // of the next length read and their value; broken once a length cannot
    // be one.
    VideoForm m_videoForm = VideoForm::Unjudged;
    uint32_t m_nalLeft = 0;
    int m_nalSeen = 0;
    int m_nalType = 0;
    int m_lengthHave = 0;
    uint32_t m_lengthValue = 0;
    bool m_lengthsBroken = false;

    CESFrameAssembler m_byteAssembler;
    // The stream id of the video stream whose pictures are the video (the
    // first met; 0 before any), and the others met after it.
    uint32_t m_videoStreamId = 0;
    class OtherVideo : public IFrameCallBack {
    public:
        OtherVideo(CPSStream* owner, uint32_t streamId, int index);
        int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

        const uint32_t streamId;
        const int index;
        CESFrameAssembler assembler;
        uint64_t pts = 0;

    private:
        CPSStream* m_owner;
    };
    std::vector<std::unique_ptr<OtherVideo>> m_otherVideo;
    FrameCopyList m_copies;
    std::map<uint32_t, uint8_t> m_streamMap;
    int32_t m_pendingSubType = Media::kSubP;
    FrameRateEstimator m_rateEstimator;
    // The video's rate from its decoding times; pictures counted as finished.
    ClockFrameRate m_clockRate;
    int64_t m_clockPictures = 0;
    std::vector<PackRange> m_packs;
    AudioFrameInfo m_audioInfo{};

    CLogicData* m_input = nullptr;
    IFrameCallBack* m_callerSink = nullptr;
    bool m_packetInput = false;
    // Scanning resumes here for the next pack start.
    int m_resumePos = 0;
    // A pack whose end is not in the input yet: where it starts, how far its
    // walk got, and whether it is the rest of a pack cut for its size (no
    // pack header of its own).
    int m_pendingPackPos = -1;
    int m_scanOffset = 0;
    bool m_continuation = false;
    // The input size the pending pack's walk needs before it can go on.
    int m_waitSize = 0;
    // Flushing: no more data will come. The last pack ends with the data;
    // a length reaching past the data is wrong, or, in the last packet,
    // where the stream was cut.
    bool m_final = false;
    // Input position of the PES packet the end of the stream cut; -1 none.
    int m_cutPesPos = -1;
    // Flushing met a unit (pack header, PES or its header) that the end of
    // the stream cut: the stream did not end where a unit ends.
    bool m_endCut = false;
    // The pack being delivered.
    int m_packPos = 0;
    int m_packHeaderLength = 0;
    bool m_nextIsContinuation = false;

    CESPacketAssembler m_packetAssembler;
    std::deque<Memory::CPacket> m_audioPieces;
    // MPEG audio payloads joined per stream id and cut into whole frames.
    std::map<uint32_t, CMpegAudioCutter> m_mpegAudio;
    // Video without a stream map, cut into pictures inside PES payloads:
    // frames finished in the current PES and the last time stamp given.
    bool m_splitInside = false;
    int m_framesInPes = 0;
    int64_t m_lastSplitTimestamp = -1;
    // The part of a millisecond that the last step of m_lastSplitTimestamp
    // left out.
    double m_splitCarry = 0;
    // The picture being joined: whether it began first in a PES with a PTS,
    // and that PES's times. Only such a picture owns a PTS.
    bool m_openStarted = false;
    bool m_openHasPts = false;
    uint64_t m_openPts = 0;
    int32_t m_openPtsMinusDts = 0;
    bool m_openDtsStated = false;
    // The last MPEG-1/2 or MPEG-4 part 2 picture placed by its timer was
    // decoded at a time counted on from a DTS a PES stated.
    bool m_splitDecodingStated = false;
    bool m_pesHasPts = false;
    // The PES before the current one: whether it had a PTS, and the
    // pictures that began in it.
    bool m_prevPesHasPts = false;
    int m_prevFramesInPes = 0;
    // MPEG-1/2 pictures cut inside payloads.
    Mpeg2PictureTimer m_mpegTimer;
    // The payload of the video PES being assembled (split pictures only).
    const uint8_t* m_splitPayload = nullptr;
    int m_splitPayloadLength = 0;
    // H.264 and H.265 pictures cut inside payloads: made with the first one.
    std::unique_ptr<PocPictureTimer> m_pocTimer;
    bool m_pocTimerH265 = false;
    // MPEG-4 part 2 pictures cut inside payloads.
    Mpeg4VopTimer m_vopTimer;
    std::unique_ptr<Codec::H264PictureOrderReader> m_h264Order;
    std::unique_ptr<Codec::H265PictureOrderReader> m_h265Order;
};

}  // namespace Lindqual
}  // namespace Tavemo
