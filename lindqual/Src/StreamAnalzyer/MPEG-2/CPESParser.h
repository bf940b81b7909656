// Reading one PES packet (ISO/IEC 13818-1): its PTS, where its payload lies,
// the classes of stream ids, and the header summary the transport stream
// channels work from. Functions without state; "pes" points at the packet's
// first byte (00) and "len" counts the bytes available from there.
#pragma once

#include <cstdint>

#include "DataSpan.h"
#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

// One PES payload as the frame assemblers take it.
struct PESPayload {
    uint8_t* data;
    int length;
    // 0 when absent, else 0x80 | the last header byte's two low bits: bit 1
    // set continues the frame before, bit 0 set continues in the next payload.
    uint8_t marker;
    uint8_t priority;  // PES_priority bit
    uint8_t damaged;   // the packet's lengths did not agree with the data
    // The stream ended inside the packet: the payload lost its end. Set by
    // the stream parser, which alone knows that no more data comes.
    uint8_t cut;
};

// Marker byte bits.
constexpr uint8_t kPesMarkerPresent = 0x80;
constexpr uint8_t kPesMarkerContinues = 0x02;   // continues the frame before
constexpr uint8_t kPesMarkerToBeContinued = 0x01;

// The fields the transport stream channels need from a PES header.
struct PESHeaderSummary {
    uint32_t startCode;      // 00 00 01 and the stream id
    uint32_t totalLength;    // PES_packet_length + 6; 0 for an unbounded packet
    uint32_t payloadLength;  // PES_packet_length - PES_header_data_length - 3; 0 unbounded
    uint32_t payloadOffset;  // PES_header_data_length + 9
    uint32_t pts;            // low 32 bits of the 33-bit PTS; 0 without one
    uint32_t ptsHigh;        // bit 32 of the PTS (a clock past 2^32 ticks); above it
                             // the turns of a clock counted on across its wraps
    int32_t ptsMinusDts;     // 90 kHz ticks; 0 without a DTS (see PtsMinusDts)
    bool hasPts;             // the header holds a PTS (pts 0 is a time too)
    bool hasDts;             // and a DTS
    bool badDts;             // it holds a DTS that PtsMinusDts cannot believe
};

// The whole PTS of a summary: 33 bits as read, more once counted on across
// the wraps of the clock.
inline uint64_t FullPts(const PESHeaderSummary& summary)
{
    return (static_cast<uint64_t>(summary.ptsHigh) << 32) | summary.pts;
}

inline void SetFullPts(PESHeaderSummary* summary, uint64_t pts)
{
    summary->pts = static_cast<uint32_t>(pts);
    summary->ptsHigh = static_cast<uint32_t>(pts >> 32);
}

class CPESParser {
public:
    // The 33-bit PTS as {low 32 bits, bit 32}; false without one.
    static bool GetPTS(const uint8_t* pes, int len, uint32_t pts[2]);
    // Fills the payload record and its offset from the packet start; answers
    // the bytes the packet takes (4 when the header is unusable). A length
    // field reaching past the data is replaced by the distance to the next
    // stream id (within the first 200 bytes in packet input) and marks the
    // payload damaged.
    static int GetPayloadWithParse(const uint8_t* pes, int len, PESPayload* out, int* payloadOffset,
                                   bool packetInput);
    // PTS minus DTS in 90 kHz ticks when the header carries both (the
    // shorter way round the clock, so a clock that wraps between them counts
    // right); 0
    // without a DTS, or when the difference is not a plausible reorder
    // delay or pause of a recorder (negative or over ten minutes).
    static int32_t PtsMinusDts(const uint8_t* pes, int len);
    // The header states a DTS beside its PTS (whether PtsMinusDts believes
    // it or not).
    static bool StatesDts(const uint8_t* pes, int len);
    // The payload when the packet is exactly the `len` bytes given.
    static bool GetPayloadForOnePES(const uint8_t* pes, int len, DataSpan* out);
    // PES_packet_length + 6 when it fits in len (len > 5), else 4.
    static int GetPESLength(const uint8_t* pes, int len);
    // PES_packet_length + 6 for a packet of more than 5 bytes, else 0.
    static int GetDeclaredPESLength(const uint8_t* pes, int len);

    static bool IsAudioStream(uint32_t startCode) { return startCode >= 0x1C0 && startCode <= 0x1DF; }
    static bool IsVideoStream(uint32_t startCode) { return startCode >= 0x1E0 && startCode <= 0x1EF; }
    static bool IsStreamId(uint32_t startCode) { return startCode >= 0x1BC && startCode <= 0x1FF; }
    static bool IsPrivateStream1(uint32_t startCode) { return startCode == 0x1BD; }
    // Private stream 1 carries sub-streams: the first payload byte names one
    // (0x80 to 0x87 AC-3), and an AC-3 one has a frame count byte and a
    // 16-bit first-access-unit pointer after it, before its sync frames.
    static constexpr int kAc3SubStreamHeader = 4;
    static bool IsAc3SubStream(int subStream) { return subStream >= 0x80 && subStream <= 0x87; }
    // An LPCM one (0xA0 to 0xA7, as DVDs carry it) has a frame count byte, a
    // first-access-unit pointer and three bytes of audio format (emphasis
    // and frame number; sample size, rate and channels; dynamic range).
    static constexpr int kLpcmSubStreamHeader = 7;
    static bool IsLpcmSubStream(int subStream) { return subStream >= 0xA0 && subStream <= 0xA7; }
    // The sub-stream id of the private stream 1 packet at `pes` (`len` bytes
    // readable; MPEG-1 or MPEG-2 header), or -1 when it holds none.
    static int PrivateSubStreamId(const uint8_t* pes, int len);

    // Offset of the first start code 00 00 01 BC..FF at or after `from`, or
    // len when there is none.
    static int NextStreamId(const uint8_t* pes, int len, int from);

    // 0; 16 for null arguments; 6 when the bytes do not begin 00 00 01 or do
    // not hold the header fields read (9 bytes, 14 with a PTS).
    static int GetHeaderSummary(const uint8_t* pes, int len, PESHeaderSummary* out);

    // Payload from PES_header_data_length + 9, cut to `available`; answers
    // PES_packet_length + 6. A length above 0x10000 becomes 0.
    static int GetPayloadSpan(const uint8_t* pes, int available, DataSpan* out);

    // Sample rate and channels of an ADTS header into the record: 0; 16 for
    // null arguments; 6 when fewer than 7 bytes.
    static int GetADTSInfo(const uint8_t* header, int size, FrameRecord* frame);

    // Offset of the start code of the first parameter-set unit of the codec
    // (H.264 4: SPS, PPS or delimiter; SVAC 11: 7 or 8; H.265 12: VPS to
    // delimiter), one byte earlier for a four-byte start code; -1 when none.
    static int FindParameterSetUnit(const uint8_t* data, int len, int encodeType);
};

}  // namespace Lindqual
}  // namespace Tavemo
