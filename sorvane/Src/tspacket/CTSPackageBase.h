// One MPEG-2 transport stream (ISO/IEC 13818-1) being written: program tables,
// PES packets cut into 188-byte packets, and the 90 kHz time line built from
// the frames' millisecond time stamps. The packages of the packager kinds
// derive from it and differ in codec lists and a few layout rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CapacityAnswer.h"
#include "SVRecords.h"
#include "Utils/NoteCounter.h"

namespace Tavemo {
namespace Sorvane {

// PTS, DTS and PCR base count 90 kHz ticks modulo 2^33.
constexpr uint64_t kTsClockMask = (uint64_t(1) << 33) - 1;
constexpr size_t kTsPacketSize = 188;

// A PES as the pieces it is read from, one after the other (its header, an
// access unit delimiter, the frame): the packets take the frame's bytes from
// where they lie rather than from a copy of the whole PES.
class PesPieces {
public:
    static constexpr size_t kMaxPieces = 3;
    // An empty piece adds nothing; a fourth is not taken.
    void Add(const uint8_t* data, size_t length);
    size_t Total() const { return m_total; }
    // Copies the next n bytes (at most those left) onto dst.
    void Take(uint8_t* dst, size_t n);
    // The bytes of the piece read next that are still to be read, where they
    // lie: `available` of them (0 and null when all are read).
    const uint8_t* Next(size_t& available) const
    {
        if (m_piece >= m_count) {
            available = 0;
            return nullptr;
        }
        available = m_length[m_piece] - m_offset;
        return m_data[m_piece] + m_offset;
    }
    // Steps past n bytes of those Next answers (at most all of them).
    void Skip(size_t n)
    {
        m_offset += n;
        if (m_offset == m_length[m_piece]) {
            ++m_piece;
            m_offset = 0;
        }
    }

private:
    const uint8_t* m_data[kMaxPieces] = {};
    size_t m_length[kMaxPieces] = {};
    size_t m_count = 0;
    size_t m_total = 0;
    size_t m_piece = 0;   // the piece read next
    size_t m_offset = 0;  // and how far into it
};

class CTSPackageBase {
public:
    CTSPackageBase();
    virtual ~CTSPackageBase();
    CTSPackageBase(const CTSPackageBase&) = delete;
    CTSPackageBase& operator=(const CTSPackageBase&) = delete;

    // Packs one frame into dst (at most dstLen bytes): the bytes written, or -1
    // when the frame is refused. A refused frame leaves the continuity
    // counters and program table versions as they were.
    virtual int64_t Packet_One_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, SVOutputInfo* info);
    // Stream types, frame rate and time base announced before the first frame.
    virtual void SetHeader(const SVHeaderInfo* header);
    virtual bool IsSupported(const SVFrameInfo* frame) = 0;
    virtual int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) = 0;
    virtual int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) = 0;

protected:
    virtual int64_t Packet_Video_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    virtual int64_t Packet_Audio_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    // PAT, PMT and the video PES.
    virtual int64_t Packet_Key_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    // The video PES alone.
    virtual int64_t Packet_Other_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    virtual int64_t Packet_TSPack_PAT(uint8_t* dst, size_t dstLen);
    virtual int64_t Packet_TSPack_PMT(uint8_t* dst, size_t dstLen);
    // Cuts a whole PES into packets, read from its pieces in order.
    virtual int64_t Packet_TSPack_PES(uint8_t* dst, size_t dstLen, PesPieces& pes, bool video);
    virtual int64_t Packet_Video_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    virtual int64_t Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    virtual bool Init_Encode_Type(const SVFrameInfo* frame);
    virtual void Init_Video_Parameters(const SVFrameInfo* frame);
    virtual void Init_Audio_Parameters(const SVFrameInfo* frame);
    virtual void Update_Video_Timestamp(const SVFrameInfo* frame);
    virtual void Update_Audio_Timestamp(const SVFrameInfo* frame);
    virtual uint8_t Video_Stream_Type(int32_t encodetype);
    virtual uint8_t Audio_Stream_Type(int32_t encodetype);
    // The time stamp that a step is measured to: a stamp below the last one of
    // its stream is replaced by the last one plus one frame.
    virtual uint32_t Corrected_Timestamp(const SVFrameInfo* frame);

    // Helpers shared by the packages.
    // The checks of Packet_One_Frame, then the video or audio frame packed and
    // counted. A refused frame (-1) leaves the packet state as it was.
    int64_t PackCountedFrame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);
    // Audio frame: encode type, parameters, time line, then the program tables
    // when asked for, then the PES.
    int64_t PackAudioFrame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, bool withTables);
    // The program tables when asked for, then the frame's video or audio PES.
    int64_t PackTablesAndPes(uint8_t* dst, size_t dstLen, bool withTables, const SVFrameInfo* frame);
    // First PTS of a stream: one whose time stamp lies within ten seconds of
    // the other stream's last one keeps that distance from the other's PTS, so
    // the two keep the offset the source gives them (next to a stamp of 0,
    // which may be no time, within 128 ms); one further away (a clock of its
    // own) or one on resync starts at the base time. Clears resync pending.
    uint64_t AnchoredPts(uint32_t timestamp, uint32_t otherFrameCount, uint32_t otherLastTimestamp,
                         uint64_t otherPts);
    // A packed stream's next PTS: the step of its time stamp, or without one
    // the sequence step (video) or the last frame's duration (audio).
    void AdvanceVideoPts(const SVFrameInfo* frame);
    // The frame's presentation minus decoding time (ms) that the video clock
    // honours: 0 when the decoding time would come before 0.
    static uint32_t CompositionOffsetOf(const SVFrameInfo& frame);
    void AdvanceAudioPts(const SVFrameInfo* frame);
    static bool IsKeySubType(int32_t subType);
    static bool IsDependentSubType(int32_t subType);
    // Adaptation-field PCR (6 bytes) with the base modulo 2^33 and an extension.
    static void WritePcrField(uint8_t* p, uint64_t base, uint32_t extension);
    // Writes a PES header and cuts it, with the frame behind it, into packets.
    int64_t PackPes(uint8_t* dst, size_t dstLen, uint8_t streamId, uint8_t flags6, bool video,
                    const SVFrameInfo* frame, bool accessUnitDelimiter);
    // PAT then PMT; -1 when either fails.
    int64_t PackProgramTables(uint8_t* dst, size_t dstLen);
    // Steps the PMT version when the declared pair of stream types changed.
    void UpdatePmtVersion();
    // The PMT packet: the video entry when a video type is set, the audio entry
    // when audioType is not 0.
    void WritePmtPacket(uint8_t* packet, uint16_t pcrPid, uint8_t audioType);
    // The PID for a stream whose codec changed: the next one above both
    // streams' PIDs that the writer does not use.
    uint16_t NextFreePid() const;
    // Whether the writer's packets use the PID (a package with a PID of its
    // own for the clock adds that one).
    virtual bool PidInUse(uint16_t pid) const;
    // Checks before a packet is written, each logging its refusal: `need`
    // bytes of room for a table packet; a PES that is there and not empty;
    // room for the `packets` transport packets of a PES of pesLen bytes.
    static bool RoomForTablePacket(size_t need, size_t dstLen);
    static bool PesPresent(const PesPieces& pes);
    static bool PesFits(size_t pesLen, size_t packets, size_t dstLen);
    // The 4-byte transport packet header.
    static void WriteTsHeader(uint8_t* packet, bool unitStart, uint16_t pid, uint8_t control);
    // A PES packet of n payload bytes (at most 182) read from pes, behind an
    // adaptation field of flags only that takes the rest as stuffing.
    static void WriteStuffedPacket(uint8_t* packet, bool unitStart, uint16_t pid, uint8_t& counter, PesPieces& pes,
                                   size_t n);
    // Appends the PSI CRC and 0xFF fill to a packet whose section ends at `end`.
    static void FinishSectionPacket(uint8_t* packet, size_t sectionStart, size_t end);
    static uint8_t NextCounter(uint8_t& counter);
    // The PCR runs this far (90 kHz ticks) ahead of the decoding times.
    static constexpr uint64_t kPcrLeadTicks = 900;
    uint64_t PcrFromPts(uint64_t pts) const { return (pts - kPcrLeadTicks) & kTsClockMask; }
    // The first frame's decoding time (ms) starts the time line, kept where
    // its PCR does not fall below the clock's wrap; sets the clock's 0 below it.
    void StartTimeLine(uint32_t decodingMs);
    // The PCR to write for a wanted value: the program clock only runs
    // forward, so a value behind the last one written repeats that one.
    // `jumps`: whether it lies further on than the clock is bridged.
    uint64_t ForwardPcr(uint64_t pcr, bool* jumps);
    // The adaptation field flags of a packet with a PCR.
    static uint8_t PcrFlags(bool jumps);
    // A packet of the PCR PID without payload whose adaptation field carries
    // the PCR `pcr` (moved forward): the clock for a program whose PCR PID's
    // stream sends nothing yet, or nothing for a while.
    int64_t PackPcrPacket(uint8_t* dst, size_t dstLen, uint64_t pcr);
    // Before a frame's packets: where the PCR PID has carried no PCR for
    // more than 0.1 s of the frame's clock (its pictures paused while the
    // sound goes on, or a gap in both), packets without payload carry PCRs
    // 0.1 s apart up to it. The bytes written (0 for none), -1 without room.
    int64_t PackClockBridge(uint8_t* dst, size_t dstLen);
    // Whether an audio frame brings a packet of its own for the PCR: the PCR
    // PID is the video PID and no picture has been packed.
    bool AudioCarriesPcrPacket() const;

    // Time line. Values are kept unwrapped (64-bit) and written modulo 2^33,
    // so that a recording longer than 26.5 hours keeps counting forwards.
    uint64_t m_pcr = 0;
    uint64_t m_videoPts = 0;
    uint64_t m_videoDts = 0;
    uint64_t m_audioPts = 0;
    uint8_t m_ccVideo = 0;
    uint8_t m_ccAudio = 0;
    uint8_t m_ccPat = 0;
    uint8_t m_ccPmt = 0;
    uint16_t m_videoPid = 0x0012;
    uint16_t m_audioPid = 0x0013;
    uint16_t m_pmtPid = 0x0010;
    // The PCR_PID of the last PMT written: only its packets carry PCRs.
    uint16_t m_pcrPid = 0x1FFF;
    uint64_t m_lastPcr = 0;  // the last PCR written, modulo 2^33
    bool m_pcrWritten = false;
    uint8_t m_pmtVersion = 0;
    uint32_t m_frameRate = 0;
    uint8_t m_videoStreamType = 0;
    uint8_t m_audioStreamType = 0;
    uint8_t m_lastVideoStreamType = 0;
    uint8_t m_lastAudioStreamType = 0;
    uint32_t m_videoFrameCount = 0;
    uint32_t m_audioFrameCount = 0;
    uint32_t m_audioFrameDuration = 0;  // 90 kHz ticks of the last packed audio frame
    bool m_keyFrameSeen = false;
    // Pictures refused before the first key picture: the first is logged,
    // the count once the key picture comes (or the writer ends without one).
    Utils::NoteCounter m_refusedBeforeKey;
    void LogRefusedBeforeKey() const;
    int32_t m_prevSequence = 0;
    int32_t m_curSequence = 0;
    int64_t m_baseTime = 0;  // milliseconds
    // The unwrapped tick count where the written clock reads 0 at the start
    // of the time line: a stream anchored before it would wrap.
    uint64_t m_clockZero = 0;
    bool m_resyncPending = false;
    uint32_t m_lastVideoTimestamp = 0;
    uint32_t m_lastAudioTimestamp = 0;
    uint8_t m_gapState = 0;  // 0 none, 1 audio discontinuity seen, 2 re-anchor the next audio frame
    float m_fractionalCarry = 0.0f;

    // What a refused frame must not change: counters and table versions.
    struct PacketState {
        uint8_t ccVideo, ccAudio, ccPat, ccPmt, pmtVersion, lastVideoType, lastAudioType;
        uint16_t pcrPid;
        uint64_t lastPcr;
        bool pcrWritten;
    };
    PacketState SaveState() const;
    void RestoreState(const PacketState& state);
    // Lets a package carry extra packet state through a refused frame.
    virtual void SaveExtraState() {}
    virtual void RestoreExtraState() {}
};

}  // namespace Sorvane
}  // namespace Tavemo
