// MPEG-2 transport stream parser (ISO/IEC 13818-1: 188-byte packets, PAT,
// PMT, PES): one frame record per video frame and one per audio PES packet,
// for every elementary stream of every program. It finds and checks packet
// sync, tracks continuity per PID for resynchronisation, reads the PAT and
// the PMTs and keeps one CTsChnStream per elementary PID.
//
// The input from the first packet of the frame being gathered is held (it
// makes the frame's container span), at most kMpeg2MaxHeldBytes of it.
//
// A capture may begin between a program's PMT and its streams' packets:
// until the PAT and every PMT it names have been read (or kMpeg2MaxHeldBytes
// of packets have come before them), the packets of the elementary streams
// are kept and then handled in their order, so that a picture begun before
// its PMT is not lost.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2ArrivalClock.h"
#include "FrameRateEstimator.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/MPEG-2/CTsChnStream.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2ArrivalClock.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "Utils/NoteCounter.h"

namespace Tavemo {
namespace Lindqual {

class CTSStream : public CStreamParseBase, public IFrameCallBack {
public:
    struct ProgramInfo {
        uint16_t pmtPid;
        uint16_t programNumber;
        int videoCount;
        int audioCount;
        // The streams its latest map lists.
        std::vector<uint16_t> pids;
    };

    CTSStream() = default;
    ~CTSStream() override;
    CTSStream(const CTSStream&) = delete;
    CTSStream& operator=(const CTSStream&) = delete;

    // 6 for a null input or sink; otherwise the input's SetIndex answer.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_TS; }
    std::shared_ptr<const uint8_t> ShareFrameBytes(const uint8_t* data, size_t length) const override
    {
        return m_copies.Share(data, length);
    }
    // Handles the last packet and delivers every channel's last frame; 0.
    // A frame that the end of the stream cut goes out with
    // kTruncatedFrameValidity.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;
    // The program handed on (the chosen one, or the one that would be
    // chosen now): its map's first video stream and first audio track.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

    // Frames from the channels: program fields, container span, sequence and
    // frame rate, then the caller's sink. 0; 1 without a sink or body; 6
    // before any input.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    // Frame type and encode type of a PMT stream_type: 0, or 6 for a
    // stream_type that carries no audio or video.
    static int GetEncodeType(int streamType, int* frameType, int* encodeType);

protected:
    bool IsFrameHead(uint32_t code) override { return (code >> 24) == 0x47; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return true; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override { return (code >> 24) == 0x47; }
    // Packets (stream type 12) go to the PAT, a PMT or their channel.
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override { m_copies.Clear(); }

private:
    // A PAT or PMT section gathered over the packets of its PID.
    struct SectionBuffer {
        std::vector<uint8_t> bytes;
        uint8_t counter = 0;
        int taken = 0;  // bytes the last AddSectionBytes took
    };
    struct SectionSeen {
        uint8_t version;
        uint32_t crc;
    };
    // CRC-32 of MPEG-2 systems over `length` bytes; 0 over a sound section.
    static uint32_t SectionCrc(const uint8_t* data, int length);
    // A packet of the PAT or a PMT: its sections are assembled (across
    // packets, at most 1024 bytes each), checked by CRC and read when new.
    int TakePsiPacket(uint16_t pid, const uint8_t* packet);
    int AddSectionBytes(uint16_t pid, SectionBuffer& buffer, const uint8_t* data, int length);
    int TakeSection(uint16_t pid, const uint8_t* section, int length);
    // A whole section of `total` bytes (table_id to CRC_32).
    int ParsePAT(const uint8_t* section, int total);
    int ParsePMT(uint16_t pid, const uint8_t* section, int total);
    int AddStream(int program, int pid, int frameType, int encodeType, int streamIndex);
    // A new map of `program` lists `listed`: the streams its map listed
    // before and this one does not have ended there. Each hands on the frame
    // it was gathering at once, ahead of the frames of the streams that take
    // their place (a recorder that moves its video to another PID), and
    // goes; packets of its PID after the map are not read.
    void EndDroppedStreams(uint16_t program, const std::vector<uint16_t>& listed);
    int ClearStreamMap();
    int SetIndexInLogicData(int scanPos);
    // The frame span's positions for a packet read at pos, of a PID the
    // parser reads.
    void NotePosition(int pos);
    // Takes the in-step packets of `bytes` (the whole input, `size` bytes)
    // from `from` on and passes over what is out of step; the first
    // position not decided on.
    int WalkPackets(const uint8_t* bytes, int size, int from);
    void Accept(int pos, const uint8_t* packet);
    // A packet to the PAT or a PMT, to the packets kept before the tables,
    // or to its channel; the PID's role is known already in RoutePacket.
    int DeliverPacket(const uint8_t* packet);
    int RoutePacket(const uint8_t* packet, uint16_t pid, bool psi, CTsChnStream* channel);
    bool IsPsiPid(uint16_t pid) const;
    CTsChnStream* ChannelOf(uint16_t pid) const;
    // The packet's continuity counter skips from `lastCounter`: packets of
    // its PID were lost, or (`meant`: its discontinuity_indicator is set)
    // the muxer broke the count on purpose.
    static bool CounterSkips(const uint8_t* packet, uint8_t lastCounter, bool* meant);
    // The stream ended inside a packet that starts at or after `from` of
    // `bytes`: its bytes go to their channel, which marks its frame cut.
    void TakeCutPacket(const uint8_t* bytes, int size, int from);

    // Only one program is handed on: the first of the PAT with video. False
    // for a frame of another program (logged once per program), whose mark
    // (FRAME_LEFT_OUT_MARK) goes on in its place.
    bool InChosenProgram(int programNumber);
    // The tables are complete: the PAT and the PMT of every program it names.
    bool TablesComplete() const;
    // Hands the packets kept before the tables were complete to their
    // channels, in their order.
    void ReleaseEarlyPackets();

    // A program whose PMT lists several video streams or several audio
    // tracks: targets that carry one of a kind keep number 0, the first the
    // PMT lists, whichever sends first. Frames of the later ones wait until
    // that one's first frame has gone, or for kTrackWaitMs of their own time
    // (or the end of the stream); where it has sent nothing by then (a
    // stream the map lists but the multiplex never carries), the first
    // listed of those that have takes number 0 and gives it its own number.
    enum TrackKind { kVideoKind, kAudioKind, kTrackKinds };
    void SendFrame(FrameRecord* frame, uint16_t pid, TrackKind kind);
    void HandOn(FrameRecord* frame, uint16_t pid, TrackKind kind);
    // The wait is over: `keepListed` is the listed number that goes out as 0.
    void ReleaseHeld(TrackKind kind, int keepListed);
    // The number a frame of listed number `listed` goes out with.
    uint8_t HandedOnNumber(TrackKind kind, uint8_t listed) const;
    struct HeldFrame {
        FrameRecord record;
        uint16_t pid;
        std::vector<uint8_t> body;
    };
    struct TrackWait {
        std::deque<HeldFrame> held;
        bool decided = false;
        int kept = 0;  // listed number handed on as 0
    };
    std::array<TrackWait, kTrackKinds> m_waits{};

    // A frame of a program that is not handed on: a mark of it goes on in
    // its place, naming its program, stream and codec frames.
    void MarkLeftOut(const FrameRecord& frame);

    bool m_patSeen = false;
    std::vector<uint16_t> m_patOrder;  // program numbers (not 0) in PAT order
    int m_chosenProgram = -1;
    std::set<uint16_t> m_ignoredPrograms;
    std::map<uint16_t, uint16_t> m_patMap;
    std::map<uint16_t, SectionBuffer> m_sections;
    std::map<uint32_t, SectionSeen> m_sectionSeen;  // PID << 8 | section_number
    std::map<uint16_t, ProgramInfo> m_programs;
    std::map<uint16_t, std::unique_ptr<CTsChnStream>> m_streams;
    // The role of the PID of the last packet taken; not valid once the PAT
    // or the streams change.
    struct PidRoute {
        bool valid = false;
        uint16_t pid = 0;
        bool psi = false;
        CTsChnStream* channel = nullptr;
    };
    PidRoute m_route;
    // Each program's clock, counted on across its wraps; its streams share it.
    std::map<uint16_t, Mpeg2ClockLine> m_clockLines;
    // The program clock at each packet, for sound that carries no stamp.
    Mpeg2TsArrivalClock m_arrival;
    // Packets of the elementary streams that begin a unit, all streams
    // together.
    uint64_t m_pesStarts = 0;
    Mpeg2DateTime m_date{};
    FrameRateEstimator m_rateEstimator;
    FrameCopyList m_copies;
    // The last continuity counter of each PID, or'ed with kCounterKnown; 0
    // for a PID not seen yet.
    static constexpr uint8_t kCounterKnown = 0x10;
    std::array<uint8_t, 0x2000> m_continuity{};
    // The counter of each PID's first packet, or'ed with kCounterKnown: the
    // value its muxer starts it with (ffmpeg 0, GStreamer's mpegtsmux 1), to
    // which it returns where the muxer began another file (see Accept).
    std::array<uint8_t, 0x2000> m_firstCounter{};
    uint16_t m_currentPid = 0;
    // Bytes were passed over since the last packet taken (sync lost, a
    // packet cut short or spoiled): whose packets they held is not known.
    bool m_passedOver = false;
    // PIDs whose first packet since the PAT's counter started over has
    // not come yet: where theirs start over too, another recording was
    // joined on (see Accept).
    std::bitset<0x2000> m_restartAwaited;
    // Places where packets were out of step, by what was found there: the
    // first of each kind is logged, the count when the parser ends (a
    // damaged stretch would otherwise log a line for each byte).
    enum ResyncNote { kPacketNotFull, kUnknownPid, kNotContinued, kResyncNotes };
    std::array<Utils::NoteCounter, kResyncNotes> m_resyncNotes{};
    // True for the first note of its kind.
    bool NoteResync(ResyncNote note) { return m_resyncNotes[note].Note(); }
    CLogicData* m_input = nullptr;
    int m_firstPos = -1;
    int m_lastPos = -1;
    int m_currentPos = -1;
    int64_t m_nextParsePos = 0;
    // Audio frames are counted per track (PID): a track a target leaves
    // out makes no gaps in the numbers of the one it keeps.
    std::map<uint16_t, uint64_t> m_audioSequences;
    uint64_t m_videoSequence = 0;
    // At the end of the stream nothing more will come: resynchronisation
    // decides with the bytes there are.
    bool m_final = false;
    // Packets of elementary streams that came before the tables were
    // complete; kept until then.
    bool m_keepingEarly = true;
    std::vector<uint8_t> m_earlyPackets;
    bool m_replaying = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
