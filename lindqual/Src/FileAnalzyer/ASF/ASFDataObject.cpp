#include "FileAnalzyer/ASF/ASFDataObject.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FileAnalzyer/ASF/ASFHeader.h"
#include "FileAnalzyer/FrontEndLog.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

int VarFieldSize(int lengthType)
{
    static const int kSizes[4] = {0, 1, 2, 4};
    return kSizes[lengthType & 3];
}

bool ASFPacketReader::Byte(uint8_t* out)
{
    if (m_pos >= m_length)
        return false;
    *out = m_data[m_pos++];
    return true;
}

bool ASFPacketReader::Peek(uint8_t* out) const
{
    if (m_pos >= m_length)
        return false;
    *out = m_data[m_pos];
    return true;
}

bool ASFPacketReader::Le(int bytes, uint32_t* out)
{
    if (bytes < 0 || bytes > 4 || m_length - m_pos < bytes)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += bytes;
    *out = v;
    return true;
}

bool ASFPacketReader::Var(int lengthType, uint32_t* out)
{
    return Le(VarFieldSize(lengthType), out);
}

bool ASFPacketReader::Skip(int64_t bytes)
{
    if (bytes < 0 || m_length - m_pos < bytes)
        return false;
    m_pos += bytes;
    return true;
}

namespace {

// Replicated data: media object size and presentation time, the rest
// skipped. The caller checked that it holds those 8 bytes.
bool ReadReplicatedData(ASFPacketReader& r, uint32_t length, uint32_t out[2])
{
    return r.Le(4, &out[0]) && r.Le(4, &out[1]) && r.Skip(length - 8);
}

// The payload data of `length` bytes at the reader's position is stepped
// over; in a packet the file ends inside, a payload it cuts keeps the bytes
// there, marked cut. False when the payload cannot be had.
bool TakePayloadData(ASFPacketReader& r, int64_t length, ASFPayloadInfo* p)
{
    if (length < 0)
        return false;
    if (!r.Skip(length)) {
        if (!r.CutByEnd())
            return false;
        length = r.Left();
        r.Skip(length);
        p->cut = 1;
    }
    p->payloadLength = static_cast<uint32_t>(length);
    p->position = r.Position() - length;
    return true;
}

// Error correction data: the bytes consumed (flags byte included), 0 when
// absent, -1 when the packet ends first.
int ReadErrorCorrection(ASFPacketReader& r)
{
    uint8_t flags = 0;
    if (!r.Peek(&flags))
        return -1;
    // Without error correction data the byte belongs to the parsing information.
    if ((flags & 0x80) == 0)
        return 0;
    r.Skip(1);
    const int lengthType = (flags >> 5) & 3;
    const int length = flags & 0x0F;
    if (lengthType != 0 || length == 0)
        return 1;
    return r.Skip(length) ? length + 1 : -1;
}

bool ReadPayloadParsingInfo(ASFPacketReader& r, ASFPacketInfo* info, uint8_t* propertyFlags)
{
    uint8_t flags = 0;
    if (!r.Byte(&flags) || !r.Byte(propertyFlags))
        return false;
    info->multiplePayloads = flags & 1;
    const int packetLengthType = (flags >> 5) & 3;
    const int sequenceType = (flags >> 1) & 3;
    const int paddingType = (flags >> 3) & 3;
    if (!r.Var(packetLengthType, &info->packetLength) || !r.Var(sequenceType, &info->sequence) ||
        !r.Var(paddingType, &info->paddingLength) || !r.Le(4, &info->sendTime) || !r.Le(2, &info->duration))
        return false;
    info->headerLength = static_cast<uint32_t>(8 + VarFieldSize(packetLengthType) + VarFieldSize(sequenceType) +
                                               VarFieldSize(paddingType));
    return true;
}

}  // namespace

void CSinglePayloadParser::GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& r, const ASFPacketInfo& info,
                                       uint8_t propertyFlags)
{
    const int replicatedType = propertyFlags & 3;
    const int offsetType = (propertyFlags >> 2) & 3;
    const int objectType = (propertyFlags >> 4) & 3;
    uint8_t stream = 0;
    ASFPayloadInfo p{};
    if (!r.Byte(&stream) || !r.Var(objectType, &p.mediaObjectNumber) || !r.Var(offsetType, &p.offsetIntoMediaObject) ||
        !r.Var(replicatedType, &p.replicatedLength)) {
        r.NoteUnreadPayload();
        return;
    }
    // A replicated data length of 1 marks compressed payloads, which are not
    // read; one below 8 holds no object size and time.
    if (p.replicatedLength < 8)
        return;
    uint32_t replicated[2] = {0, 0};
    if (!ReadReplicatedData(r, p.replicatedLength, replicated)) {
        r.NoteUnreadPayload();
        return;
    }
    const int64_t length = static_cast<int64_t>(m_packetSize) - info.headerLength - info.paddingLength - m_correction -
                           p.replicatedLength - VarFieldSize(objectType) - VarFieldSize(offsetType) -
                           VarFieldSize(replicatedType) - 1;
    if (!TakePayloadData(r, length, &p))
        return;
    p.presentationTime = replicated[1];
    p.objectSize = replicated[0];
    p.streamNumber = stream & 0x7F;
    p.keyFrame = (stream >> 7) & 1;
    out.push_back(p);
}

void CMultiPayloadParser::GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& r, const ASFPacketInfo&,
                                      uint8_t propertyFlags)
{
    const int replicatedType = propertyFlags & 3;
    const int offsetType = (propertyFlags >> 2) & 3;
    const int objectType = (propertyFlags >> 4) & 3;
    uint8_t payloadFlags = 0;
    if (!r.Byte(&payloadFlags))
        return;
    const int count = payloadFlags & 0x3F;
    const int lengthType = (payloadFlags >> 6) & 3;
    for (int i = 0; i < count; ++i) {
        uint8_t stream = 0;
        ASFPayloadInfo p{};
        if (!r.Byte(&stream) || !r.Var(objectType, &p.mediaObjectNumber) ||
            !r.Var(offsetType, &p.offsetIntoMediaObject) || !r.Var(replicatedType, &p.replicatedLength)) {
            r.NoteUnreadPayload();
            return;
        }
        if (p.replicatedLength == 1) {
            FRONT_WARN("This is Muliti payload, compressed payload data！");
            return;
        }
        if (p.replicatedLength < 8)
            return;
        uint32_t replicated[2] = {0, 0};
        uint32_t length = 0;
        if (!ReadReplicatedData(r, p.replicatedLength, replicated) || !r.Var(lengthType, &length)) {
            r.NoteUnreadPayload();
            return;
        }
        if (!TakePayloadData(r, length, &p))
            return;
        p.presentationTime = replicated[1];
        p.objectSize = replicated[0];
        p.streamNumber = stream & 0x7F;
        p.keyFrame = (stream >> 7) & 1;
        out.push_back(p);
        if (p.cut)
            return;
    }
}

int ASFDataObjectReader::ParseDataObject(IFileManipulate* file, int64_t objectStart, int64_t packetSize,
                                         int64_t fileLength)
{
    uint8_t head[50];
    int64_t got = 0;
    if (file == nullptr || !file->Seek(objectStart, 0))
        return -1;
    while (got < 50) {
        const int64_t r = file->Read(head + got, 50 - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < 50)
        return -1;
    if (std::memcmp(head, kAsfDataObjectGuid, 16) != 0)
        return LQ_BAD_FORMAT;
    // A packet size of 0 cannot step through the packets.
    if (packetSize <= 0 || packetSize > kMaxPacketSize)
        return -1;
    // The walk ends at the Data Object's end, or at the file's when the
    // object's size is not known yet (a writer that could not go back to
    // patch it leaves 0 or the bare header size) or claims more than the file
    // holds (a file still being written).
    const uint64_t objectSize = AsfLe64(head + 16);
    int64_t end = fileLength;
    if (objectSize > 50 && objectSize <= static_cast<uint64_t>(fileLength - objectStart))
        end = objectStart + static_cast<int64_t>(objectSize);
    const uint64_t totalPackets = AsfLe64(head + 40);
    std::vector<uint8_t> packet;
    try {
        packet.resize(static_cast<size_t>(packetSize));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (uint64_t n = 0; !m_stop; ++n) {
        if (totalPackets != 0 && n >= totalPackets)
            break;
        const int64_t start = objectStart + 50 + static_cast<int64_t>(n) * packetSize;
        if (start >= end)
            break;
        // Each packet is read from its own start: one damaged packet cannot
        // put the following ones out of step.
        const int64_t want = std::min<int64_t>(packetSize, end - start);
        got = 0;
        if (file->Seek(start, 0)) {
            while (got < want) {
                const int64_t r = file->Read(packet.data() + got, want - got);
                if (r <= 0)
                    break;
                got += r;
            }
        }
        if (got <= 0)
            break;
        ParseDataPacket(packet.data(), got, start, packetSize, got < packetSize && start + got >= fileLength);
    }
    file->Seek(0, 2);
    return 0;
}

int ASFDataObjectReader::ParseDataPacket(const uint8_t* data, int64_t length, int64_t start, int64_t packetSize,
                                         bool cutByEnd)
{
    ASFPacketReader r(data, length, start, cutByEnd);
    const int correction = ReadErrorCorrection(r);
    ASFPacketInfo info{};
    uint8_t propertyFlags = 0;
    if (correction < 0 || !ReadPayloadParsingInfo(r, &info, &propertyFlags)) {
        // The end of the file cuts the packet's own header.
        m_unreadPayload = m_unreadPayload || cutByEnd;
        return -1;
    }
    std::vector<ASFPayloadInfo> payloads;
    if (info.multiplePayloads) {
        CMultiPayloadParser parser;
        parser.GetPayloads(payloads, r, info, propertyFlags);
    } else {
        CSinglePayloadParser parser(static_cast<int>(packetSize), correction);
        parser.GetPayloads(payloads, r, info, propertyFlags);
    }
    m_unreadPayload = m_unreadPayload || r.UnreadPayload();
    for (const ASFPayloadInfo& p : payloads) {
        if (m_listener != nullptr)
            m_listener->OnPayload(&p);
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
