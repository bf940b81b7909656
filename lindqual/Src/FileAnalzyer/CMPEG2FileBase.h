// Shared logic of the program stream and transport stream file front ends.
//
// The stream parser of the type (CPSStream, CTSStream, ...) is fed the file
// in chunks as by every plain front end and decides what a frame is. Beside
// it this class walks the container itself, PES by PES (program stream) or
// packet by packet (transport stream), and keeps for every elementary stream
// its payload bytes with the file positions they came from. A frame the
// parser hands over is found in its stream's payload by its body bytes; the
// file ranges of those bytes, and of the PES packets or TS packets that hold
// them, are kept under the frame's index number (a program stream frame's
// first unit from the start of its pack; a transport stream frame's ranges
// with the PAT and PMT packets read since the frame before). Reading a frame
// back reads exactly those ranges, up to kMaxFrameBytes of each: the frame
// bytes are the container units, the body the payload bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "CFileParseBase.h"
#include "CLQMutex.h"

namespace Tavemo {
namespace Lindqual {

class CMPEG2FileBase : public CFileParseBase {
public:
    enum class Container { ProgramStream, TransportStream };

    CMPEG2FileBase(Container container, int32_t streamType);
    ~CMPEG2FileBase() override;

    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

    // Frames whose body was not found in the payload (parsers that rewrite
    // bodies); they are indexed without ranges.
    int64_t UnlocatedFrames() const { return m_unlocated; }

    static constexpr int kTsPacket = 188;
    // What a frame read back may hold, of its units and of its payload.
    static constexpr int64_t kMaxFrameBytes = 0x500000;

protected:
    void OnParseStart() override;
    void OnChunk(const uint8_t* data, int64_t length, int64_t filePos) override;
    void OnChunksEnd() override;
    void OnIndexed(const LQIndexEntry& entry) override;

private:
    struct Range {
        int64_t first;   // file position of the first byte
        int64_t length;
    };
    // A run of payload bytes of one stream.
    struct Segment {
        int64_t esPos;     // position in the stream's payload
        int64_t filePos;   // where the run lies in the file
        int64_t length;
        int64_t unitFirst;  // the PES packet or TS packet that holds it
        int64_t unitLength;
    };
    struct EsStream {
        bool video = false;
        std::vector<uint8_t> bytes;  // payload from esPos `bytesStart` on
        int64_t bytesStart = 0;
        int64_t expected = 0;        // where the next frame should begin
        std::deque<Segment> segments;
    };
    struct Located {
        std::vector<Range> units;  // merged
        std::vector<Range> body;   // merged
    };

    // Walks the complete units of the carried bytes; `atEnd`: no more bytes
    // come, a unit cut by the end of the file is taken as it stands.
    void Walk(bool atEnd);
    size_t WalkProgramStream(bool atEnd);
    size_t WalkTransportStream(bool atEnd);
    // `packetLength` is 188 but for a packet cut by the end of the file.
    void TsPacket(const uint8_t* p, int64_t packetLength, int64_t filePos);
    void AddPayload(int key, uint8_t streamId, const uint8_t* data, int64_t length, int64_t filePos,
                    int64_t unitFirst, int64_t unitLength);
    bool Locate(const FrameRecord& frame, Located* out);
    bool LocateIn(EsStream& stream, const uint8_t* body, int64_t length, Located* out);
    static void Append(std::vector<Range>& ranges, int64_t first, int64_t length);
    int ReadRanges(const std::vector<Range>& ranges, std::vector<uint8_t>* out);
    // Reads a frame's kept ranges back: its container units into `units`,
    // its payload into `body`.
    int OnPacketFrame(const Located& located, std::vector<uint8_t>* units, std::vector<uint8_t>* body);
    // A transport stream's program tables: the PMT PIDs a PAT names.
    void ParsePat(const uint8_t* payload, int64_t length);
    // The PAT and PMT packets waiting for the frame they go with join its
    // units, in file order.
    void TakePsiRanges(Located* located);

    Container m_container;
    std::vector<uint8_t> m_carry;
    int64_t m_carryPos = 0;  // file position of m_carry[0]
    std::map<int, EsStream> m_streams;
    std::map<uint16_t, uint8_t> m_continuity;  // PID -> last counter
    std::map<uint16_t, int> m_tsStream;         // PID -> key, once a PES started
    std::vector<uint16_t> m_pmtPids;
    std::vector<Range> m_psiRanges;             // PAT and PMT packets since the last frame
    int64_t m_savedPackStart = -1;              // a pack whose first PES has not come yet
    Located m_pending;                          // ranges of the frame being indexed
    bool m_pendingValid = false;
    std::map<int64_t, Located> m_located;       // index number -> ranges
    int64_t m_unlocated = 0;
    CLQMutex m_lock;  // the kept ranges: indexing thread and read-back
};

}  // namespace Lindqual
}  // namespace Tavemo
