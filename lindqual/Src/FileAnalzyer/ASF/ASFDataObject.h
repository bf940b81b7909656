// The Data Object of an ASF file walked packet by packet: every payload is
// reported to a listener by its file position, length, stream, key flag,
// media object number, offset and presentation time, without reading the
// payload data. Packets are read from their own start (data start + n x the
// packet size), so that one damaged packet cannot put the following ones out
// of step, and the walk ends at the Data Object's end.
#pragma once

#include <atomic>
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

class CDataPacketsParserBase {
public:
    virtual ~CDataPacketsParserBase() = default;
    virtual void GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                             uint8_t propertyFlags) = 0;
};

class CSinglePayloadParser : public CDataPacketsParserBase {
public:
    CSinglePayloadParser(int packetSize, int correctionBytes) : m_packetSize(packetSize), m_correction(correctionBytes) {}
    void GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                     uint8_t propertyFlags) override;

private:
    int m_packetSize;
    int m_correction;
};

class CMultiPayloadParser : public CDataPacketsParserBase {
public:
    void GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& reader, const ASFPacketInfo& info,
                     uint8_t propertyFlags) override;
};

class ASFDataObjectReader {
public:
    void SetListener(IASFDataObjectListener* listener) { m_listener = listener; }
    void Stop() { m_stop = true; }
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
    std::atomic<bool> m_stop{false};
    IASFDataObjectListener* m_listener = nullptr;
    bool m_unreadPayload = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
