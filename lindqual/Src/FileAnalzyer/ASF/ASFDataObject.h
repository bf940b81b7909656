// The Data Object of an ASF file walked packet by packet: every payload is
// reported to a listener by its file position, length, stream, key flag,
// media object number, offset and presentation time, without reading the
// payload data. Packets are read from their own start (the last packet's
// start + the packet size), so that one damaged packet cannot put the
// following ones out of step, and the walk ends at the Data Object's end.
// Where no packet stands at its place (a stretch of the file cut out, or
// bytes that are no packet), the walk goes on at the next place where two
// packets follow each other as packets do, and tells the listener of the
// loss.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

#include "IFileManipulate.h"

namespace Tavemo {
namespace Lindqual {

struct ASFPacketInfo {
    uint32_t packetLength;
    uint32_t sequence;
    uint32_t paddingLength;
    uint32_t sendTime;
    uint32_t duration;
    uint32_t multiplePayloads;
    uint32_t headerLength;  // flags bytes, send time, duration and the variable fields
};

struct ASFPayloadInfo {
    int64_t position;
    uint32_t presentationTime;
    uint32_t mediaObjectNumber;
    uint32_t offsetIntoMediaObject;
    uint32_t replicatedLength;
    uint32_t payloadLength;
    uint32_t objectSize;  // media object size from the replicated data
    uint8_t streamNumber;
    uint8_t keyFrame;
    // The file ends inside the payload: payloadLength counts the bytes it
    // holds of it.
    uint8_t cut;
};

class IASFDataObjectListener {
public:
    virtual ~IASFDataObjectListener() = default;
    virtual int OnPayload(const ASFPayloadInfo* payload) = 0;
    // Data was lost before the next payload told: packets that could not be
    // read, and the payloads of the packet before them that may hold bytes
    // of after the loss.
    virtual void OnLoss() {}
};

// Reads of one packet held in memory: never past the packet's end.
class ASFPacketReader {
public:
    // `cutByEnd`: the file ends inside the packet, after `length` bytes.
    ASFPacketReader(const uint8_t* data, int64_t length, int64_t filePosition, bool cutByEnd = false)
        : m_data(data), m_length(length), m_base(filePosition), m_cutByEnd(cutByEnd) {}
    bool Byte(uint8_t* out);
    bool Peek(uint8_t* out) const;
    bool Le(int bytes, uint32_t* out);
    // A variable-size field by its 2-bit length type.
    bool Var(int lengthType, uint32_t* out);
    bool Skip(int64_t bytes);
    // File position of the next byte.
    int64_t Position() const { return m_base + m_pos; }
    int64_t Left() const { return m_length - m_pos; }
    bool CutByEnd() const { return m_cutByEnd; }
    // A read failed at the end of a packet the file ends inside: the
    // payload there cannot be told (its header, or the packet's, is cut).
    void NoteUnreadPayload()
    {
        if (m_cutByEnd)
            m_unreadPayload = true;
    }
    bool UnreadPayload() const { return m_unreadPayload; }

private:
    const uint8_t* m_data;
    int64_t m_length;
    int64_t m_base;
    int64_t m_pos = 0;
    bool m_cutByEnd = false;
    bool m_unreadPayload = false;
};

int VarFieldSize(int lengthType);

// One data packet as read: its parsing information and payloads.
struct ASFPacket {
    int64_t start = 0;
    bool headerRead = false;  // its error correction data and parsing information
    // Every payload's header and data lie inside the packet where its
    // fields put them.
    bool consistent = false;
    bool unreadPayload = false;
    uint8_t leadByte = 0;  // the error correction flags, or the length type flags where those are absent
    uint8_t propertyFlags = 0;
    ASFPacketInfo info{};
    std::vector<ASFPayloadInfo> payloads;
};

// The packet of `length` bytes at `data`, which stands at file position
// `start`; `cutByEnd`: the file ends after those bytes, inside the packet.
void ReadDataPacket(const uint8_t* data, int64_t length, int64_t start, int64_t packetSize, bool cutByEnd,
                    ASFPacket* out);

class CDataPacketsParserBase {
public:
    virtual ~CDataPacketsParserBase() = default;
    // False where the packet's fields do not agree with each other or with
    // its size.
    virtual bool GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                             uint8_t propertyFlags) = 0;
};

class CSinglePayloadParser : public CDataPacketsParserBase {
public:
    CSinglePayloadParser(int packetSize, int correctionBytes) : m_packetSize(packetSize), m_correction(correctionBytes) {}
    bool GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                     uint8_t propertyFlags) override;

private:
    int m_packetSize;
    int m_correction;
};

class CMultiPayloadParser : public CDataPacketsParserBase {
public:
    bool GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                     uint8_t propertyFlags) override;
};

class ASFDataObjectReader {
public:
    void SetListener(IASFDataObjectListener* listener) { m_listener = listener; }
    void Stop() { m_stop = true; }
    // What a packet found after a loss must agree with: the streams the
    // header declares (none: any) and the latest send time a packet can
    // carry (0: not known).
    void SetExpectations(const std::bitset<128>& streams, uint64_t lastSendTimeMs)
    {
        m_streams = streams;
        m_sendTimeLimit = lastSendTimeMs;
    }
    // The Data Object starts at objectStart. 0; -1 when its header cannot be
    // read or the packet size is 0 (or beyond kMaxPacketSize); 9 when it is
    // not a Data Object.
    // A payload the end of the file cuts goes to the listener marked `cut`.
    int ParseDataObject(IFileManipulate* file, int64_t objectStart, int64_t packetSize, int64_t fileLength);
    // One packet: its bytes and the file position of the first; `cutByEnd`:
    // the file ends after those bytes, inside the packet.
    int ParseDataPacket(const uint8_t* packet, int64_t length, int64_t start, int64_t packetSize,
                        bool cutByEnd = false);
    // The file ends inside a packet, inside a payload whose header (or the
    // packet's) it cuts: a payload no listener was told of.
    bool EndsInUnreadPayload() const { return m_unreadPayload; }

    // Packets larger than this are not read.
    static constexpr int64_t kMaxPacketSize = 16 << 20;

private:
    // A packet that stands where one is expected: its fields agree with
    // each other and with the packets before.
    bool Fits(const ASFPacket& packet, int64_t packetSize) const;
    // A packet found where none was expected must also carry declared
    // streams and a send time in order with `after` (the packet before the
    // loss; -1 for none).
    bool FitsFound(const ASFPacket& packet, int64_t packetSize, int64_t after) const;
    // The bytes at `data` begin as this file's packets do.
    bool BeginsAsPacket(const uint8_t* data, int64_t length) const;
    // The start of the first packet in [from, end) that is followed by a
    // packet (or by the end, or an index object), -1 when there is none.
    int64_t FindPacket(IFileManipulate* file, int64_t from, int64_t end, int64_t packetSize, int64_t fileLength,
                       int64_t after) const;
    // Where the payloads of a packet next to a loss that stood before it
    // end: the packet (its bytes `bytes`) may end in bytes of after the
    // loss, which begin after `bound`. Payloads that do not go on from
    // their stream's last one are such bytes, and the one before them may
    // end in them; so may the last payload of a packet whose payloads do
    // not fill it as its fields say, or whose padding is not zeros.
    int64_t StoodBeforeLoss(const ASFPacket& packet, const std::vector<uint8_t>& bytes, int64_t bound) const;
    void Deliver(const ASFPacket& packet, int64_t trustedEnd = INT64_MAX);

    // Where each stream's payloads stand: the object of its last payload
    // told and how far into it that payload reached.
    struct StreamPlace {
        bool known = false;
        uint8_t object = 0;
        uint64_t reached = 0;
    };
    using Places = std::array<StreamPlace, 128>;
    // How many of the packet's first payloads go on from their streams'
    // places (and are of declared streams); `places` follow them.
    size_t GoingOn(const ASFPacket& packet, Places* places) const;
    Places m_places;

    std::atomic<bool> m_stop{false};
    IASFDataObjectListener* m_listener = nullptr;
    bool m_unreadPayload = false;
    bool m_haveLead = false;  // the first packet's lead byte is known
    uint8_t m_lead = 0;
    std::bitset<128> m_streams;
    uint64_t m_sendTimeLimit = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
