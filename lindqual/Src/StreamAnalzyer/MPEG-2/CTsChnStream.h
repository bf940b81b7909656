// One elementary stream (PID) of a transport stream: joins the payloads of
// its packets into PES payloads and frames (a video frame from one frame
// start to the next, an audio frame per PES) and reports them to its owner
// with stream type 12.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioFrameInfo.h"
#include "CFrameHelper.h"
#include "ClockFrameRate.h"
#include "ESParse/ESParser.h"
#include "FrameCopyList.h"
#include "GrowBuffer.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2ArrivalClock.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioKindGate.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2LossClock.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2PictureTimer.h"
#include "StreamAnalzyer/MPEG-2/Mpeg4VopTimer.h"
#include "StreamAnalzyer/MPEG-2/PocPictureTimer.h"
#include "codec/H264Slice.h"
#include "codec/H265PictureOrder.h"

namespace Tavemo {
namespace Lindqual {

class CTsChnStream : public CFrameHelper {
public:
    // A file range {first, last} of packets, for the file front end.
    struct FileRange {
        int64_t first;
        int64_t last;
    };

    CTsChnStream(int programNumber, int pid, int streamIndex);
    ~CTsChnStream() override;
    CTsChnStream(const CTsChnStream&) = delete;
    CTsChnStream& operator=(const CTsChnStream&) = delete;

    void Setup(int frameType, int encodeType, IFrameCallBack* sink);
    // Where the frames handed on keep their bytes until the sink's parser
    // clears them: the assembled block itself goes there, not a copy.
    void SetFrameStore(FrameCopyList* store) { m_store = store; }
    // A repeated PMT: a new frame type or video encode type drops the frame
    // being gathered.
    void Update(int frameType, int encodeType, const Mpeg2DateTime& date);
    // One 188-byte packet of this PID: 0; 6 for a null packet, another
    // length or another PID; 13 when the frame cannot grow.
    int InputPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date);
    // The last packet of the stream, cut after `length` bytes (4 to 187):
    // taken as far as it goes, and the frame its payload joins is marked
    // cut. Answers as InputPacket.
    int InputCutPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date);
    // InputPacket that also keeps the file range of every packet since the
    // channel's last frame.
    int InputFilePacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date, int64_t first,
                        int64_t last);
    const std::vector<FileRange>& GetPositionList() const { return m_positions; }
    // Reports the frame being gathered (no key-frame gate), dated like the
    // frames before it; with kTruncatedFrameValidity when the stream ended
    // inside it. A video stream that never showed a key picture has all its
    // pictures marked lost instead.
    // `listed`: the program's latest map still lists the stream, so that its
    // packets stopping before the others' is told by a loss, not by a map
    // that dropped it.
    void Flush(const Mpeg2DateTime& date, bool listed);
    // Packets of this stream were lost (its continuity counter skipped): the
    // mark of the frames lost goes out once the stream's clock tells how many.
    // An audio PES that the loss broke keeps the whole frames it held before
    // it; the bytes after it, up to the next PES header, are the rest of a
    // PES begun in the lost stretch: of them only the whole frames that end
    // it go on. `join`: the counters started over at a PES start, as where
    // another recording was joined on; the stream's next time tells a join
    // from a loss (see Mpeg2LossClock::Lost). `sure`: the muxer marked the
    // break meant, and it is a join whatever the clock does.
    void NoteLoss(bool join = false, bool sure = false);
    // Another stream's clock showed that the break that looked like a join
    // was one.
    void ConfirmJoin() { m_lossClock.ConfirmJoin(); }
    // True once after this stream's clock showed a join clearly.
    bool TakeClearJoin() { return m_lossClock.TakeClearJoin(); }
    // Bytes of the transport stream were passed over to find the packets
    // again: packets of this stream may have been among them, though its
    // counter may not show it (it counts modulo 16). Its clock's next gap
    // tells.
    void SuspectLoss()
    {
        m_lossClock.Suspect();
        m_lossSinceStamp = true;
    }

    int GetPid() const { return m_pid; }
    int GetProgramNumber() const { return m_programNumber; }
    int GetFrameType() const { return m_frameType; }
    // Its place among the program's streams of its kind, as the map lists them.
    int GetStreamIndex() const { return m_streamIndex; }
    int GetEncodeType() const { return m_encodeType; }
    // PTS of the PES whose payload is being gathered (90 kHz, on the
    // program's clock line).
    uint64_t GetCurrentPts() const { return FullPts(m_current); }
    // The program's clock line, shared by its streams and owned by the
    // demultiplexer; without one the stream keeps a line of its own.
    void SetClockLine(Mpeg2ClockLine* line) { m_clockLine = line; }
    // The muxer flagged a break of the program's clock on this stream's PID.
    void NoteClockBreak() { (m_clockLine != nullptr ? *m_clockLine : m_ownLine).NoteBreak(); }
    // The count of packets that begin a unit in the whole transport stream,
    // kept by the demultiplexer: one of another stream after this stream's
    // last packet shows that the muxer went on past it.
    void SetPesStarts(const uint64_t* starts) { m_pesStarts = starts; }
    // The program clock at the packet taken last, owned by the
    // demultiplexer: it times sound whose PES carry no stamp.
    void SetArrivalClock(const Mpeg2TsArrivalClock* clock) { m_arrival = clock; }

private:
    // A whole packet, or the cut last one when `length` is below 188.
    int TakePacket(const uint8_t* packet, int length, const Mpeg2DateTime& date);
    // TakePacket for packets of every kind.
    int TakeAnyPacket(const uint8_t* packet, int length, const Mpeg2DateTime& date);
    // Payload of the PES being gathered, after its header's packet; `cut`
    // when the stream ended inside its packet.
    int TakePesBytes(const uint8_t* payload, int length, bool cut, const Mpeg2DateTime& date);
    // The frame-start test over the first bytes of the PES being judged,
    // once more of it has come.
    void ProbeFrameStart(const Mpeg2DateTime& date);
    // A PES whose payload (`probe`) starts at `at` in the buffer starts a
    // frame: the bytes before it go out as the frame before. `opensOnly`:
    // the PES, as far as its first packet shows, holds only units that open
    // the picture (see m_openingPes).
    void StartFrame(const FrameStartResult& start, const uint8_t* probe, int probeLength, int64_t at,
                    const Mpeg2DateTime& date, bool opensOnly = false);
    // H.264 and H.265: the payload opens a picture and holds nothing else
    // (a delimiter, SEI, parameter sets).
    bool OpensPictureOnly(const uint8_t* payload, int length) const;
    // H.264 and H.265: the payload's first unit is an access unit delimiter
    // (it begins the next picture).
    bool OpensAccessUnit(const uint8_t* payload, int length) const;
    // At the next PES header: true when the PES read last (m_openingPes) held
    // no slice at all, so that the new PES goes on with the picture it
    // opened; a PES whose slices came after its first packet is settled as
    // one that began a picture of its own.
    bool SettleOpeningPes();
    // The PES read now goes on with the picture that the PES before opened:
    // its times are the picture's where that one had none.
    void JoinOpening(const FrameStartResult& start, bool opensOnly, bool openingTimed);
    void Emit(int ptsRate, uint64_t ticks, const Mpeg2DateTime& date);
    // The record of the gathered payload as one frame at the given PTS ticks.
    FrameRecord PayloadFrame(uint64_t ticks, const Mpeg2DateTime& date);
    // The picture's rate from the stream's clock and the rate its parameter
    // sets state (the record's fraction, as the elementary-stream parser
    // left it); left as it is when neither tells.
    void StampClockRate(FrameRecord* r);
    // A PES start whose start code has one damaged byte (the stream id is
    // the one this PID carries): the packet's payload with it mended, in
    // `mended`. False when the header does not hold up otherwise.
    bool MendPesStart(const uint8_t* payload, int length, uint8_t* mended) const;
    // A sound PES without a stamp in a stream that never stamped one: the
    // time of its arrival (see Mpeg2SoundArrivalTimes) goes in `summary`.
    // False where it carries a stamp or no clock tells its arrival.
    bool TimeByArrival(PESHeaderSummary* summary);
    // A sound stamp `pts` (as the PES states it) lies further than a second
    // from the program's clock at the PES's arrival and from `line`'s last
    // time (the stamps of the program's streams).
    bool FarFromProgram(uint64_t pts, const Mpeg2ClockLine& line) const;
    // Tells the sink that `count` frames of this stream were lost (validity 7).
    void MarkLost(int64_t count);
    // At the end of a video stream that never showed a key picture: the
    // pictures passed over are marked lost, none of them can be shown.
    void MarkPicturesWithoutKey();
    // The PES header read last gives the times of the frame that follows.
    void TakeNewTimes();
    // A frame whose PES lost its time stamp (or never had one) and that
    // got none from the frames before: dropped and marked lost.
    bool DropUntimed();
    // The times of the MPEG-2 picture in the buffer; a picture whose PES had
    // no PTS is placed by its temporal_reference.
    void StampMpeg2Picture(FrameRecord* r);
    // The times of the H.264, H.265 or MPEG-4 part 2 picture in the buffer,
    // right after ParseFrame read it: in a stream whose pictures are
    // reordered, a picture whose PES had no stamp is shown where its
    // picture order count (or VOP time) puts it, not one frame after the
    // picture decoded before it. False for such a picture whose place
    // cannot be read: it has no time, and is lost.
    bool StampReorderedPicture(FrameRecord* r);
    // The order count of the H.264 or H.265 picture in the buffer; false when
    // it cannot be read.
    bool ReadPictureOrder(const FrameRecord& r, PocPictureTimer::Picture* picture);
    // The fields the H.264 frame in the buffer codes (as SliceFields), right
    // after ParseFrame read it; for a lone field, whether the next PES holds
    // its partner.
    int H264FieldsOf(bool* secondFieldFollows);
    // The audio fields of the frame in the buffer; false when the buffer
    // holds no audio frame.
    bool FillAudio(FrameRecord* r);
    void Deliver(FrameRecord* r);
    // An audio frame goes on through the kind gate: one whose header states
    // another kind than the stream's waits until the frames after it tell
    // whether the stream changed or the header was damaged.
    void DeliverAudio(FrameRecord* r);
    // Flush's frame being gathered, before the frames that wait for their
    // kind are judged.
    void FlushFrame(const Mpeg2DateTime& date, bool listed);
    // The whole frames that end the bytes of an audio PES whose header was
    // lost go on just before the PES whose header `next` (its payload
    // `payload`) was read now, one frame's time apart; the stream's clock
    // counts them among the frames handed on.
    void EmitHeadless(const PESHeaderSummary& next, const uint8_t* payload, int length, const Mpeg2DateTime& date);
    // Bytes of the audio frame `r` after its whole codec frames (encode type
    // `r->encodeType`): 0 when all of it is whole frames, stuffing follows
    // them, or the codec's frames are not told (nor are those of a payload
    // that does not begin with a frame).
    int AudioTail(const FrameRecord& r) const;
    // The audio PES being emitted ends inside a codec frame that runs on
    // into the next PES: the record keeps its whole frames and the rest
    // waits in m_carry for the next payload.
    void HoldAudioTail(FrameRecord* r);
    // This muxer ends its PES with stuffing in the last packet (see
    // m_pesEndsStuffed).
    bool EndsStuffed() const;
    // The PES being gathered has all its bytes: the length it states, or
    // (unbounded) a last packet that ended with this muxer's stuffing.
    bool PesEnded() const;
    // ... and so has the picture being gathered, where every picture of the
    // stream so far began a PES of its own.
    bool PictureEnded() const { return PesEnded() && !m_pesInsidePicture; }
    // A payload of zeros only after a PES that ended: padding.
    bool IsPadding(const uint8_t* payload, int length) const;
    void ClearFrame();
    int Append(const uint8_t* data, int length);
    void EnsureParser();

    bool m_started = false;
    int m_pid;
    int m_streamIndex;
    int m_programNumber;
    int m_ptsRate = 0;
    ClockFrameRate m_clockRate;
    int64_t m_pictureCount = 0;
    int m_frameType = 0;
    int m_encodeType = 0;
    PESHeaderSummary m_current{};
    PESHeaderSummary m_new{};
    // The times of the frames: stamps judged, frames without one placed,
    // decoding times only forward.
    Mpeg2FrameTimes m_times;
    // m_current has no time and none could be given (no frame before it
    // told the step): its frame is dropped and marked lost.
    bool m_untimed = false;
    // m_current's time was given it (its PES had none): it tells the
    // stream's clock nothing.
    bool m_currentPlaced = false;
    // The stream's frame interval (90 kHz) as the last picture handed on
    // had it: its clock over the stamped pictures, else its stated rate,
    // else 25 a second. It places a picture whose PES has no stamp one
    // frame after the picture before.
    double m_frameTicks = 0;
    // Data of the stream may have been lost since the last PES with a
    // stamp: how many pictures went with it is not known, so the frame
    // interval does not place the pictures without one.
    bool m_lossSinceStamp = false;
    GrowBuffer m_payload;
    FrameCopyList* m_store = nullptr;
    std::unique_ptr<CESParser> m_parser;
    IFrameCallBack* m_sink = nullptr;
    int m_fieldBits = 0;
    bool m_frameStart = false;
    bool m_parameterSets = false;
    bool m_keyFrameSeen = false;
    AudioFrameInfo m_audioInfo{};
    std::vector<FileRange> m_positions;
    bool m_emitted = false;
    // Payload bytes the PES being gathered still announces; -1 unbounded.
    int64_t m_pesLeft = -1;
    // The stream ended inside a packet of the frame being gathered.
    bool m_cut = false;
    // The last packet taken was all payload (no adaptation field), and
    // whether PES packets before the current one ended with such a packet or
    // with stuffing.
    bool m_lastPacketFull = false;
    // A PES whose header could not be read is being passed over.
    bool m_skippingPes = false;
    // The audio PES being gathered lost its end to a loss: only its whole
    // frames go on.
    bool m_brokenPes = false;
    // Packets of the picture being gathered were lost.
    bool m_holeInside = false;
    // Packets were lost after the picture being gathered had ended whole
    // (PictureEnded): it goes on as it is, and the bytes up to the next PES
    // are passed over.
    bool m_pictureClosed = false;
    // A PES of this stream began inside a picture (not with its start): its
    // pictures may span several PES, and a PES's end does not end one.
    bool m_pesInsidePicture = false;
    // Some muxers give an access unit's delimiter (and SEI) a PES of its own,
    // with or without the picture's stamp, and its slices the next one. The
    // PES read last opened a picture with no slice in its first packet: its
    // payload begins at m_openingFrom in the buffer; `m_openingTimed` it (or
    // a PES of the same picture before it) had a stamp; else its header
    // waits in m_openingHeader, and its picture takes the times of the PES
    // that brings its slices. It makes no frame of its own, and counts none
    // on the stream's clock.
    bool m_openingPes = false;
    bool m_openingTimed = false;
    int64_t m_openingFrom = 0;
    PESHeaderSummary m_openingHeader{};
    // The picture being gathered grew past the largest one assembled: it is
    // counted lost, and its bytes are passed over up to the next picture.
    bool m_overSize = false;
    // Bytes of an audio PES whose header a loss took, gathered up to the
    // next PES header: its whole last frames go on before that PES. Not
    // gathered (`m_gatherHeadless` false) past a header that could not be
    // read or past kMaxHeadlessBytes.
    std::vector<uint8_t> m_headless;
    bool m_gatherHeadless = false;
    // The start of a codec frame that ended the audio PES emitted last and
    // runs on into the next one, and the ticks one frame of the stream
    // takes. The payload that begins with it starts that much before its
    // PES's stamp (`m_carriedTicks`), which belongs to the first frame that
    // starts inside the PES.
    std::vector<uint8_t> m_carry;
    double m_carryTicks = 0;
    double m_carriedTicks = 0;
    static constexpr size_t kMaxHeadlessBytes = 64 * 1024;
    // How the PES of this stream ended so far: with a packet all payload,
    // or with stuffing in the last packet. A muxer that stuffs ends about one
    // PES in 184 with a full packet all the same (its payload happened to
    // fill it), so one full end does not say that it fills every packet.
    uint64_t m_pesEndsFull = 0;
    uint64_t m_pesEndsStuffed = 0;
    // Full ends rarer than one in this many stuffed ones are such chances.
    static constexpr uint64_t kStuffedEndsPerChanceFullEnd = 16;
    // Where the payload of a video PES that has not shown yet whether it
    // starts a frame begins in the buffer; -1 none.
    int64_t m_probeFrom = -1;
    // The first bytes of the PES that starts the next frame, while the
    // frame before it is emitted.
    const uint8_t* m_next = nullptr;
    int m_nextLength = 0;
    Mpeg2PictureTimer m_mpegTimer;
    // Pictures of H.264 and H.265 (by their order counts) and of MPEG-4
    // part 2 (by their VOP times) whose PES had no stamp.
    std::unique_ptr<PocPictureTimer> m_pocTimer;
    // The last MPEG-1/2 picture was decoded at a time a PES stated, or
    // counted on from one.
    bool m_mpegDecodingStated = true;
    std::unique_ptr<Codec::H264PictureOrderReader> m_h264Order;
    std::unique_ptr<Codec::H265PictureOrderReader> m_h265Order;
    int m_pocEncodeType = 0;
    Mpeg4VopTimer m_vopTimer;
    Mpeg2LossClock m_lossClock;
    Mpeg2AudioKindGate m_kindGate;
    Mpeg2RawAacWatch m_rawAac;
    Mpeg2ClockLine* m_clockLine = nullptr;
    Mpeg2ClockLine m_ownLine;
    const uint64_t* m_pesStarts = nullptr;
    const Mpeg2TsArrivalClock* m_arrival = nullptr;
    // Sound whose PES never carried a stamp is timed by its arrival; a
    // stream that stamped one keeps its own times (m_soundStamped). The
    // frame being gathered was timed so (m_currentArrived).
    Mpeg2SoundArrivalTimes m_soundArrival;
    bool m_soundStamped = false;
    // The sound stamp of the PES whose header was read last lies far from
    // the program's clock at its arrival and from its other streams' stamps.
    bool m_stampFar = false;
    bool m_currentArrived = false;
    // The count of PES begun anywhere when this stream's last packet came.
    uint64_t m_pesStartsAtLast = 0;
    // Pictures passed over before the first key picture: a capture that
    // starts inside a GOP loses nothing worth counting, one without any key
    // picture loses them all.
    int64_t m_beforeKey = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
