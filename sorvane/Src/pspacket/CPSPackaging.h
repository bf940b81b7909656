// One MPEG-2 program stream (ISO/IEC 13818-1) being written: pack headers, the
// system header and the program stream map in front of key frames, PES
// packets, and the 90 kHz time line built from the frames' millisecond time
// stamps. The packages of the packager kinds derive from it and change the
// map, the codec table or, for one platform, the whole packet layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CSVBuffer.h"
#include "SVRecords.h"
#include "WriterCodecs.h"

namespace Tavemo {
namespace Sorvane {

// SCR, PTS and DTS count 90 kHz ticks modulo 2^33.
constexpr uint64_t kPsClockMask = (uint64_t(1) << 33) - 1;
// The least mux rate a pack header declares, in bytes per second (6150 x 50);
// a pack whose bytes need more to arrive in time declares what they need.
constexpr uint32_t kPsMuxRate = 307500;
// The most a pack declares: the rate bound of the system header, in units of
// 50 bytes per second (about 55 MB/s).
constexpr uint32_t kPsRateBoundUnits = 0x10CD64;
// Largest elementary-stream chunk one video PES carries.
constexpr uint32_t kPsMaxVideoChunk = 61440;
// Audio frames between two program stream maps.
constexpr uint32_t kPsAudioMapInterval = 25;

// The stream ids of video and of MPEG audio streams.
constexpr uint8_t kFirstVideoStreamId = 0xE0;
constexpr uint8_t kLastVideoStreamId = 0xEF;
constexpr uint8_t kFirstAudioStreamId = 0xC0;
constexpr uint8_t kLastAudioStreamId = 0xDF;

// Results of the packing operations besides a byte count.
constexpr int64_t kPsRefused = -1;   // the frame is refused, nothing to emit
constexpr int64_t kPsNoMemory = -4;  // the output buffer could not grow

class CPSPackaging {
public:
    explicit CPSPackaging(const WriterCodecs& codecs);
    virtual ~CPSPackaging();
    CPSPackaging(const CPSPackaging&) = delete;
    CPSPackaging& operator=(const CPSPackaging&) = delete;

    // Appends the packs of one frame to `out`: the byte count, 0 for a video
    // frame held back until the first key frame, kPsRefused or kPsNoMemory.
    int64_t Packet_One_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info);
    // The streams the stream map is to list from its first writing: the
    // codecs of those the header says are present (codecs the writer
    // refuses are left out). The first frames of a stream set its type anew.
    void SetHeader(const SVHeaderInfo* header);
    virtual bool IsSupported(const SVFrameInfo* frame);
    virtual int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count);
    virtual int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count);

protected:
    // Pack header, system header, map and the frame's PES packets.
    virtual int64_t Packet_Key_Frame(const SVFrameInfo* frame, CSVBuffer& out);
    // Pack header and the frame's PES packets.
    virtual int64_t Packet_Other_Frame(const SVFrameInfo* frame, CSVBuffer& out);
    virtual int64_t Packet_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info);
    virtual int64_t Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info);
    virtual int64_t Packet_PS_Header(const SVFrameInfo* frame, CSVBuffer& out, bool video, bool withStuffing);
    virtual int64_t Packet_PS_MAP(const SVFrameInfo* frame, CSVBuffer& out);
    // The system header of the streams written: video and audio once a
    // picture's type is known, else the audio stream alone.
    virtual int64_t Packet_System_Header(const SVFrameInfo* frame, CSVBuffer& out);
    virtual int64_t Packet_Video_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamps);
    // One audio PES; only the first PES of a frame carries the PTS.
    virtual int64_t Packet_Audio_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamp);
    virtual int64_t Generate_PES_From_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out);
    virtual void Init_Parameter(const SVFrameInfo* frame);
    virtual void Update_Video_Timestamp(const SVFrameInfo* frame);
    virtual void Update_Audio_Timestamp(const SVFrameInfo* frame);
    // The time stamp a step is measured to: one below the last of its stream
    // becomes the last plus one frame.
    uint32_t Corrected_Timestamp(const SVFrameInfo* frame) const;
    // Where a stream's first frame starts, in the milliseconds of the base
    // time: at its own stamp when that lies on the time line's clock (within
    // ten seconds; next to a stamp of 0, which may be no time, within 128 ms),
    // else at the base time.
    int64_t AnchoredMs(uint32_t timestamp) const;
    // Whether a stamp lies on the clock of a reference stamp by the rule above.
    static bool OnClockOf(uint32_t timestamp, int64_t reference);
    // How far (ms) a stamp lies after a reference (negative: before it), on
    // the millisecond clock that wraps at 2^32.
    static int64_t ApartMs(uint32_t timestamp, int64_t reference);

    // Helpers shared by the packages.
    static bool IsKeySubType(int32_t subType);
    static bool IsDependentSubType(int32_t subType);
    // Appends raw bytes: their count, or kPsNoMemory.
    static int64_t Append(CSVBuffer& out, const uint8_t* data, size_t length);
    // Appends a PES: its header, then the payload; the bytes, or kPsNoMemory.
    static int64_t AppendPes(CSVBuffer& out, const uint8_t* header, size_t headerLength, const uint8_t* payload,
                             uint32_t length);
    // The 9-byte PES header without time stamps in front of `length` payload
    // bytes; answers its length.
    static size_t WritePlainPesHeader(uint8_t* h, uint8_t streamId, uint32_t length);
    // The 14-byte pack header with the current SCR (extension 0); with
    // stuffing 16 bytes, the last two 0xFF.
    int64_t WritePackHeader(CSVBuffer& out, bool withStuffing);
    // Steps the map version when the (video, audio) stream-type pair changed
    // and the last written pair was not (0, 0); remembers the pair.
    void UpdateMapVersion(uint8_t modulus);
    // Takes a frame's stream type as its stream's (`current`); where frames
    // of another type were packed (`packed` frames) the stream goes on under
    // the next id of its range, firstId..lastId, round.
    static void TakeStreamType(uint8_t type, uint32_t packed, uint8_t& current, uint8_t& streamId, uint8_t firstId,
                               uint8_t lastId);
    // Writes the real CRC-32 of a finished map (its last 4 bytes) over all
    // bytes in front of it, from the start code on.
    static void FinishMapCrc(uint8_t* map, size_t length);
    // Cuts an H.264/H.265 payload at start codes (3- and 4-byte, or 4-byte
    // only) and puts each unit into PES packets of at most kPsMaxVideoChunk
    // bytes; any other codec is one unit. Only the first PES of the frame
    // carries time stamps. Logs `missingPrefixFormat` when no start code is found.
    int64_t PackVideoUnits(const SVFrameInfo* frame, CSVBuffer& out, bool fourByteStartCodesOnly,
                           const char* missingPrefixFormat);
    // A time value as it is written: modulo 2^33.
    static uint64_t Ticks33(int64_t ticks) { return static_cast<uint64_t>(ticks) & kPsClockMask; }
    // Writes SCR (extension 0) and program_mux_rate (units of 50 bytes/s)
    // into bytes 4..12 of a pack header.
    static void WritePackClock(uint8_t* h, uint64_t scr, uint32_t rateUnits);
    // Whether the pack headers are clocked by PacePack; a package that keeps a
    // clock of its own answers false.
    virtual bool PacesPacks() const { return true; }
    // Sets the SCR and mux rate of the pack header that starts the `length`
    // bytes just packed at `start` of `out` (one frame's pack), whose first
    // PES is decoded at `decodeAt`: the clock never goes back, runs on from
    // where the bytes of the packs before it have arrived at their declared
    // rates, and lets this pack's bytes arrive before `decodeAt`.
    void PacePack(CSVBuffer& out, uint32_t start, int64_t length, int64_t decodeAt);

    const WriterCodecs& m_codecs;
    // Largest audio payload one PES with a PTS carries: PES_packet_length is
    // 16 bits and counts 8 header bytes (more where a package pads).
    uint32_t m_maxAudioPayload = 0xFFFF - 8;

    // Time line in 90 kHz ticks, kept unwrapped so that a recording longer
    // than 26.5 hours keeps counting forwards; written modulo 2^33.
    int64_t m_scr = 0;
    // Where the bytes of the packs written so far have all arrived at the
    // rates they declared; -1 before the first pack.
    int64_t m_packClockEnd = -1;
    int64_t m_videoPts = 0;
    int64_t m_videoDts = 0;
    int64_t m_videoOffsetTicks = 0;  // presentation minus decoding time of the last picture
    int64_t m_audioPts = 0;
    uint32_t m_lastVideoTimestamp = 0;  // ms
    uint32_t m_lastAudioTimestamp = 0;  // ms
    uint32_t m_frameRate = 0;           // 0 until known
    uint8_t m_videoStreamType = 0;
    // Readers keep the codec a stream id began with, whatever a later map
    // says of it: frames of another codec, pictures or sound, go out under
    // the next id, which the map lists in place of the old.
    uint8_t m_videoStreamId = kFirstVideoStreamId;
    uint8_t m_audioStreamType = 0;
    uint8_t m_audioStreamId = kFirstAudioStreamId;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_videoFrameCount = 0;
    uint32_t m_audioFrameCount = 0;
    uint32_t m_audioFrameDuration = 0;  // ticks of the last audio frame
    bool m_keyFrameSeen = false;
    // ms: how far the time line runs after the source's times. One second,
    // more where the first pack's clock would otherwise fall just below the
    // wrap (StartClearOfWrap).
    int64_t m_leadMs;
    int64_t m_baseTime = 0;      // ms: PTS / 90 - m_leadMs of the last packed frame
    int64_t m_lastSequence = 0;  // `sequence` of the last video frame
    int32_t m_gapState = 0;      // 0 none, 1 audio discontinuity seen, 2 re-anchor the next audio frame
    uint8_t m_mapVersion = 0;
    uint8_t m_lastMapVideoType = 0;
    uint8_t m_lastMapAudioType = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
