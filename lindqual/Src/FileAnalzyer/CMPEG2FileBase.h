// Shared logic of the program stream and transport stream file front ends.
//
// The stream parser of the type (CPSStream, CTSStream, ...) is fed the file
// in chunks as by every plain front end and decides what a frame is. Beside
// it this class walks the container itself, pack by pack and PES by PES
// (program stream) or packet by packet (transport stream), reading each
// unit's length and payload as the parser reads it, damaged lengths
// included, and keeps for every elementary stream its payload bytes with
// the file positions they came from. A frame the parser hands over is found
// in its stream's payload by its body bytes; the file ranges of those bytes,
// and of the PES packets or TS packets that hold them, are kept under the
// frame's index number (a program stream frame's first unit from the start
// of its pack; a transport stream frame's ranges with the PAT and PMT
// packets read since the frame before). Reading a frame back reads exactly
// those ranges, up to kMaxFrameBytes of each: the frame bytes are the
// container units, the body the payload bytes. A body the parser changed (an
// MPEG-2 picture whose damaged header it mended) is found and read back
// through the same change.
//
// The statistics count the frames indexed; the duration adds each picture's
// interval at its rate, whole milliseconds and their fraction apart, so that
// a rate whose interval is no whole number of milliseconds (30, 30000/1001)
// does not lose a part of each; the largest frame is the largest body.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "CFileParseBase.h"
#include "CLQMutex.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

class CMPEG2FileBase : public CFileParseBase {
public:
    enum class Container { ProgramStream, TransportStream };

    CMPEG2FileBase(Container container, int32_t streamType);
    ~CMPEG2FileBase() override;

    // 11 for a file that is not open.
    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    // As ParseFile; a slice ends before a pack or packet that crosses its end.
    int ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length) override;
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

    // Frames whose body was not found in the payload kept; they are indexed
    // without ranges and cannot be read back.
    int64_t UnlocatedFrames() const { return m_unlocated; }
    // The pictures' time so far, in milliseconds with their fraction (the
    // parse-end report gives whole seconds).
    double DurationMilliseconds() const { return double(m_durationMs) + m_durationFraction; }

    // The payload of transport stream packets read back (a frame's packets
    // with the PAT and PMT packets among them): every packet in step, but
    // the tables and packets marked as damaged, gives its payload, a packet
    // that begins a PES only what follows the PES header. A packet out of
    // step on both sides stands when it repeats the counter of the packet
    // before. 0, or 13 when memory fails.
    int ParseBuffer(const uint8_t* data, int64_t length, std::vector<uint8_t>* payload) const;

    // The payload of program stream units read back: pack headers and
    // stream maps stepped over, the payload of every video PES (up to
    // kMaxFrameBytes), or of the first audio PES alone. 0, or 13 when
    // memory fails.
    static int ParsePsBuffer(const uint8_t* data, int64_t length, std::vector<uint8_t>* payload);

    static constexpr int kTsPacket = 188;
    // What a frame read back may hold, of its units and of its payload.
    static constexpr int64_t kMaxFrameBytes = kMpeg2MaxPictureBytes;

protected:
    void OnParseStart() override;
    void OnChunk(const uint8_t* data, int64_t length, int64_t filePos) override;
    void OnChunksEnd() override;
    void OnIndexed(const LQIndexEntry& entry, const FrameRecord& frame) override;

    // The length of the slice [offset, offset + length) without a unit that
    // crosses its end; the length itself when that cannot be told.
    int64_t WholeUnitsIn(IFileManipulate& file, int64_t offset, int64_t length);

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
        // The body is the whole payload of the units: read back, the units
        // give it by themselves unless one of them was damaged.
        bool wholeUnits = false;
        // The parser mended the picture header at the body's start.
        bool mended = false;
    };

    // Walks the complete units of the carried bytes; `atEnd`: no more bytes
    // come, a unit cut by the end of the file is taken as it stands.
    void Walk(bool atEnd);
    size_t WalkProgramStream(bool atEnd);
    // The end of the pack whose units begin at `from` (SIZE_MAX: more bytes
    // are needed); `cut`: the pack was cut for its length and goes on there.
    size_t PackEnd(size_t from, size_t start, bool atEnd, bool* cut);
    // Bytes a system header, map or PES packet at `q` takes (0: more bytes
    // are needed).
    size_t SkipUnit(size_t q, bool header, bool atEnd) const;
    // The PES packets and stream maps of a pack's bytes [from, end).
    void ProcessPack(size_t from, size_t end);
    // Steps over a stream map as the parser does, keeping its stream types
    // in `types` when given.
    static int ReadStreamMap(const uint8_t* data, int length, std::map<uint8_t, uint8_t>* types);
    // FRAME_TYPE_AUDIO, FRAME_TYPE_VIDEO or 0 for a stream id.
    int ClassifyPsStream(uint8_t id) const;
    size_t WalkTransportStream(bool atEnd);
    // `packetLength` is 188 but for a packet cut by the end of the file.
    void TsPacket(const uint8_t* p, int64_t packetLength, int64_t filePos);
    // Where a packet's payload begins; false without one.
    static bool TsPayloadOffset(const uint8_t* p, int64_t packetLength, int64_t* offset);
    void AddPayload(int key, bool video, const uint8_t* data, int64_t length, int64_t filePos,
                    int64_t unitFirst, int64_t unitLength);
    bool Locate(const FrameRecord& frame, Located* out);
    // `mendable`: the body may be an MPEG-2 picture whose header the parser
    // mended.
    bool LocateIn(EsStream& stream, const uint8_t* body, int64_t length, bool mendable, Located* out);
    // Counts an indexed frame in the statistics.
    void CountIndexed(const FrameRecord& frame);
    static void Append(std::vector<Range>& ranges, int64_t first, int64_t length);
    int ReadRanges(const std::vector<Range>& ranges, std::vector<uint8_t>* out);
    // Reads a transport stream frame's packets back into `units` and their
    // payload into `payload` (nothing for an empty list).
    int OnPacketFrame(const std::vector<Range>& ranges, std::vector<uint8_t>* units, std::vector<uint8_t>* payload);
    static void AddPacketPayload(const uint8_t* p, int64_t packetLength, std::vector<uint8_t>* payload);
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
    std::vector<uint16_t> m_readPmtPids;        // the same for reading back, under the lock
    std::vector<Range> m_psiRanges;             // PAT and PMT packets since the last frame
    int64_t m_savedPackStart = -1;              // a pack whose first PES has not come yet
    bool m_psContinues = false;                 // the bytes go on with a pack cut for its length
    std::map<uint8_t, uint8_t> m_psMap;         // stream id -> stream type of the stream maps
    Located m_pending;                          // ranges of the frame being indexed
    bool m_pendingValid = false;
    std::map<int64_t, Located> m_located;       // index number -> ranges
    int64_t m_unlocated = 0;
    int64_t m_durationMs = 0;
    double m_durationFraction = 0;  // below one millisecond
    mutable CLQMutex m_lock;  // the kept ranges: indexing thread and read-back
};

}  // namespace Lindqual
}  // namespace Tavemo
