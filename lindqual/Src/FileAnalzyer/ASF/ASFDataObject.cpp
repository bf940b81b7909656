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

bool CSinglePayloadParser::GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& r, const ASFPacketInfo& info,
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
        return false;
    }
    // A replicated data length of 1 marks compressed payloads, which are not
    // read; one below 8 holds no object size and time.
    if (p.replicatedLength == 1)
        return true;
    if (p.replicatedLength < 8)
        return false;
    uint32_t replicated[2] = {0, 0};
    if (!ReadReplicatedData(r, p.replicatedLength, replicated)) {
        r.NoteUnreadPayload();
        return false;
    }
    const int64_t length = static_cast<int64_t>(m_packetSize) - info.headerLength - info.paddingLength - m_correction -
                           p.replicatedLength - VarFieldSize(objectType) - VarFieldSize(offsetType) -
                           VarFieldSize(replicatedType) - 1;
    if (!TakePayloadData(r, length, &p))
        return false;
    p.presentationTime = replicated[1];
    p.objectSize = replicated[0];
    p.streamNumber = stream & 0x7F;
    p.keyFrame = (stream >> 7) & 1;
    out.push_back(p);
    return true;
}

bool CMultiPayloadParser::GetPayloads(std::vector<ASFPayloadInfo>& out, ASFPacketReader& r, const ASFPacketInfo& info,
                                      uint8_t propertyFlags)
{
    const int replicatedType = propertyFlags & 3;
    const int offsetType = (propertyFlags >> 2) & 3;
    const int objectType = (propertyFlags >> 4) & 3;
    uint8_t payloadFlags = 0;
    if (!r.Byte(&payloadFlags))
        return false;
    const int count = payloadFlags & 0x3F;
    const int lengthType = (payloadFlags >> 6) & 3;
    if (count == 0)
        return false;
    for (int i = 0; i < count; ++i) {
        uint8_t stream = 0;
        ASFPayloadInfo p{};
        if (!r.Byte(&stream) || !r.Var(objectType, &p.mediaObjectNumber) ||
            !r.Var(offsetType, &p.offsetIntoMediaObject) || !r.Var(replicatedType, &p.replicatedLength)) {
            r.NoteUnreadPayload();
            return false;
        }
        if (p.replicatedLength == 1) {
            FRONT_WARN("This is Muliti payload, compressed payload data！");
            return true;
        }
        if (p.replicatedLength < 8)
            return false;
        uint32_t replicated[2] = {0, 0};
        uint32_t length = 0;
        if (!ReadReplicatedData(r, p.replicatedLength, replicated) || !r.Var(lengthType, &length)) {
            r.NoteUnreadPayload();
            return false;
        }
        if (!TakePayloadData(r, length, &p))
            return false;
        p.presentationTime = replicated[1];
        p.objectSize = replicated[0];
        p.streamNumber = stream & 0x7F;
        p.keyFrame = (stream >> 7) & 1;
        out.push_back(p);
        if (p.cut)
            return true;
    }
    // The padding follows the last payload.
    return r.Left() >= static_cast<int64_t>(info.paddingLength);
}

void ReadDataPacket(const uint8_t* data, int64_t length, int64_t start, int64_t packetSize, bool cutByEnd,
                    ASFPacket* out)
{
    *out = ASFPacket{};
    out->start = start;
    if (length > 0)
        out->leadByte = data[0];
    ASFPacketReader r(data, length, start, cutByEnd);
    const int correction = ReadErrorCorrection(r);
    if (correction < 0 || !ReadPayloadParsingInfo(r, &out->info, &out->propertyFlags)) {
        // The end of the file cuts the packet's own header.
        out->unreadPayload = cutByEnd;
        return;
    }
    out->headerRead = true;
    if (out->info.multiplePayloads) {
        CMultiPayloadParser parser;
        out->consistent = parser.GetPayloads(out->payloads, r, out->info, out->propertyFlags);
    } else {
        CSinglePayloadParser parser(static_cast<int>(packetSize), correction);
        out->consistent = parser.GetPayloads(out->payloads, r, out->info, out->propertyFlags);
    }
    out->unreadPayload = r.UnreadPayload();
}

namespace {

// Send times of packets in order may step back by a little (a writer that
// stamps a packet by its earliest payload); a packet found after a loss
// whose successor is sent a minute after it is taken for other bytes.
constexpr int64_t kSendTimeSlackMs = 1000;
constexpr int64_t kLongestSendStepMs = 60000;
// Bytes searched for a packet at a time.
constexpr int64_t kSearchStep = 1 << 16;

// The top-level objects that follow the Data Object: the Simple Index and
// the Index Object.
const uint8_t kAsfSimpleIndexGuid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                         0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
const uint8_t kAsfIndexGuid[16] = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                                   0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};

bool BeginsIndexObject(const uint8_t* data, int64_t length)
{
    return length >= 16 && (std::memcmp(data, kAsfSimpleIndexGuid, 16) == 0 || std::memcmp(data, kAsfIndexGuid, 16) == 0);
}

// Up to `length` bytes at `position`: the count read.
int64_t ReadAt(IFileManipulate* file, int64_t position, uint8_t* out, int64_t length)
{
    int64_t got = 0;
    if (length <= 0 || !file->Seek(position, 0))
        return 0;
    while (got < length) {
        const int64_t r = file->Read(out + got, length - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

}  // namespace

bool ASFDataObjectReader::BeginsAsPacket(const uint8_t* data, int64_t length) const
{
    if (length <= 0)
        return false;
    if (!m_haveLead)
        return true;
    // Writers give every packet the same error correction data.
    return (m_lead & 0x80) != 0 ? data[0] == m_lead : (data[0] & 0x80) == 0;
}

bool ASFDataObjectReader::Fits(const ASFPacket& packet, int64_t packetSize) const
{
    if (!packet.headerRead || !packet.consistent || !BeginsAsPacket(&packet.leadByte, 1))
        return false;
    const ASFPacketInfo& info = packet.info;
    if (info.paddingLength > packetSize || info.packetLength > packetSize)
        return false;
    // Consistent and without payloads: its first payload is compressed,
    // which is not read further.
    if (packet.payloads.empty())
        return true;
    for (const ASFPayloadInfo& p : packet.payloads) {
        if (p.streamNumber == 0)
            return false;
        if (p.objectSize != 0 && static_cast<uint64_t>(p.offsetIntoMediaObject) + p.payloadLength > p.objectSize)
            return false;
    }
    return true;
}

bool ASFDataObjectReader::FitsFound(const ASFPacket& packet, int64_t packetSize, int64_t after) const
{
    if (!Fits(packet, packetSize) || packet.payloads.empty())
        return false;
    const int64_t sent = packet.info.sendTime;
    if (after >= 0 && sent + kSendTimeSlackMs < after)
        return false;
    if (m_sendTimeLimit != 0 && static_cast<uint64_t>(sent) > m_sendTimeLimit + kSendTimeSlackMs)
        return false;
    if (m_streams.none())
        return true;
    for (const ASFPayloadInfo& p : packet.payloads)
        if (m_streams.test(p.streamNumber))
            return true;
    return false;
}

int64_t ASFDataObjectReader::FindPacket(IFileManipulate* file, int64_t from, int64_t end, int64_t packetSize,
                                        int64_t fileLength, int64_t after) const
{
    std::vector<uint8_t> window;
    try {
        window.resize(static_cast<size_t>(kSearchStep + 2 * packetSize));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int64_t base = from; base < end && !m_stop; base += kSearchStep) {
        const int64_t got = ReadAt(file, base, window.data(), std::min<int64_t>(end - base, int64_t(window.size())));
        if (got <= 0)
            return -1;
        for (int64_t o = 0; o < std::min(got, kSearchStep); ++o) {
            const uint8_t* at = window.data() + o;
            if (!BeginsAsPacket(at, got - o))
                continue;
            const int64_t held = std::min(packetSize, got - o);
            ASFPacket candidate;
            ReadDataPacket(at, held, base + o, packetSize, held < packetSize && base + o + held >= fileLength,
                           &candidate);
            if (!FitsFound(candidate, packetSize, after))
                continue;
            // A packet the end of the file cuts has no successor to agree with.
            if (held < packetSize)
                return base + o;
            const int64_t next = o + packetSize;
            const int64_t nextHeld = std::min(packetSize, got - next);
            if (nextHeld <= 0 || BeginsIndexObject(at + packetSize, nextHeld))
                return base + o;
            ASFPacket successor;
            ReadDataPacket(at + packetSize, nextHeld, base + next, packetSize,
                           nextHeld < packetSize && base + next + nextHeld >= fileLength, &successor);
            if (FitsFound(successor, packetSize, candidate.info.sendTime) &&
                int64_t(successor.info.sendTime) <= int64_t(candidate.info.sendTime) + kLongestSendStepMs)
                return base + o;
        }
    }
    return -1;
}

size_t ASFDataObjectReader::GoingOn(const ASFPacket& packet, Places* places) const
{
    for (size_t i = 0; i < packet.payloads.size(); ++i) {
        const ASFPayloadInfo& p = packet.payloads[i];
        StreamPlace& place = (*places)[p.streamNumber];
        const uint8_t object = static_cast<uint8_t>(p.mediaObjectNumber & 0xFF);
        const bool goesOn = place.known && object == place.object
                                ? p.offsetIntoMediaObject == place.reached
                                : p.offsetIntoMediaObject == 0 &&
                                      (!place.known || object == static_cast<uint8_t>(place.object + 1));
        if (!goesOn || (m_streams.any() && !m_streams.test(p.streamNumber)))
            return i;
        place = {true, object, uint64_t(p.offsetIntoMediaObject) + p.payloadLength};
    }
    return packet.payloads.size();
}

int64_t ASFDataObjectReader::StoodBeforeLoss(const ASFPacket& packet, const std::vector<uint8_t>& bytes,
                                             int64_t bound) const
{
    const std::vector<ASFPayloadInfo>& payloads = packet.payloads;
    Places places = m_places;
    const size_t goingOn = GoingOn(packet, &places);
    size_t kept = goingOn;
    if (goingOn < payloads.size()) {
        kept = goingOn == 0 ? 0 : goingOn - 1;
    } else if (kept > 0) {
        const int64_t padding = packet.info.paddingLength;
        const bool zeros = padding > 0 && padding <= int64_t(bytes.size()) &&
                           std::all_of(bytes.end() - padding, bytes.end(), [](uint8_t b) { return b == 0; });
        if (!packet.consistent || !zeros)
            --kept;
    }
    int64_t stood = bound;
    if (kept > 0) {
        const ASFPayloadInfo& last = payloads[kept - 1];
        stood = std::max(stood, last.position + static_cast<int64_t>(last.payloadLength));
    }
    return stood;
}

void ASFDataObjectReader::Deliver(const ASFPacket& packet, int64_t trustedEnd)
{
    m_unreadPayload = m_unreadPayload || packet.unreadPayload;
    for (const ASFPayloadInfo& p : packet.payloads) {
        if (p.position + static_cast<int64_t>(p.payloadLength) > trustedEnd)
            break;
        m_places[p.streamNumber] = {true, static_cast<uint8_t>(p.mediaObjectNumber & 0xFF),
                                    uint64_t(p.offsetIntoMediaObject) + p.payloadLength};
        if (m_listener != nullptr)
            m_listener->OnPayload(&p);
    }
}

int ASFDataObjectReader::ParseDataObject(IFileManipulate* file, int64_t objectStart, int64_t packetSize,
                                         int64_t fileLength)
{
    uint8_t head[50];
    if (file == nullptr || ReadAt(file, objectStart, head, 50) < 50)
        return -1;
    if (std::memcmp(head, kAsfDataObjectGuid, 16) != 0)
        return LQ_BAD_FORMAT;
    // A packet size of 0 cannot step through the packets.
    if (packetSize <= 0 || packetSize > kMaxPacketSize)
        return -1;
    // The walk ends at the Data Object's end, or at the file's when the
    // object's size is not known yet (a writer that could not go back to
    // patch it leaves 0 or the bare header size) or claims more than the file
    // holds (a file still being written, or cut).
    const uint64_t objectSize = AsfLe64(head + 16);
    int64_t end = fileLength;
    if (objectSize > 50 && objectSize <= static_cast<uint64_t>(fileLength - objectStart))
        end = objectStart + static_cast<int64_t>(objectSize);
    const uint64_t totalPackets = AsfLe64(head + 40);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(packetSize));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Each packet's payloads are told once the next packet stands where it
    // should: where none does, the last one may end in bytes of after a loss.
    ASFPacket held;
    std::vector<uint8_t> heldBytes;
    bool holding = false;
    int64_t start = objectStart + 50;
    // Packets read as packets, which the Data Object counts.
    uint64_t n = 0;
    // The packet read is held, its bytes with it; the one held before is told.
    auto hold = [&](ASFPacket& packet) {
        if (holding)
            Deliver(held);
        held = std::move(packet);
        heldBytes.swap(bytes);
        bytes.resize(static_cast<size_t>(packetSize));
        holding = true;
        ++n;
    };
    while (!m_stop) {
        if (totalPackets != 0 && n >= totalPackets)
            break;
        if (start >= end)
            break;
        const int64_t got = ReadAt(file, start, bytes.data(), std::min<int64_t>(packetSize, end - start));
        if (got <= 0)
            break;
        const bool cutByEnd = got < packetSize && start + got >= fileLength;
        ASFPacket packet;
        ReadDataPacket(bytes.data(), got, start, packetSize, cutByEnd, &packet);
        if (got == packetSize && Fits(packet, packetSize)) {
            if (!m_haveLead) {
                m_haveLead = true;
                m_lead = packet.leadByte;
            }
            hold(packet);
            start += packetSize;
            continue;
        }
        if (got < packetSize) {
            // The end (of the file, or of the Data Object) falls inside
            // what stands here: a packet it cuts, where the bytes begin as
            // this file's packets do; else other bytes (an index object
            // behind the packets of a file cut before).
            if (holding)
                Deliver(held);
            holding = false;
            if (BeginsAsPacket(bytes.data(), got))
                Deliver(packet);
            break;
        }
        // No packet stands here. Where its beginning reads as a packet
        // whose payloads go on from those before, the loss begins inside
        // it, and the packet before it is whole; else the loss may begin
        // inside that one. The walk goes on at the next packet found after
        // the last one that read as a packet, of which only the payloads
        // that stood before the loss are told.
        bool heldFits = true;
        if (got == packetSize && packet.headerRead && BeginsAsPacket(&packet.leadByte, 1)) {
            Places places = m_places;
            if (holding)
                GoingOn(held, &places);
            if (GoingOn(packet, &places) > 0) {
                hold(packet);
                heldFits = false;
            }
        }
        const int64_t after = holding ? int64_t(held.info.sendTime) : -1;
        const int64_t found = FindPacket(file, holding ? held.start + 1 : start + 1, end, packetSize, fileLength, after);
        if (found < 0) {
            // No packet follows: the bytes here are no loss but what
            // follows the packets (an index object, say), or there is no
            // packet after the loss to tell it by.
            if (holding)
                Deliver(held, heldFits ? INT64_MAX : StoodBeforeLoss(held, heldBytes, INT64_MIN));
            holding = false;
            break;
        }
        if (holding)
            Deliver(held, StoodBeforeLoss(held, heldBytes, found - packetSize));
        holding = false;
        if (m_listener != nullptr)
            m_listener->OnLoss();
        start = found;
    }
    if (holding)
        Deliver(held);
    file->Seek(0, 2);
    return 0;
}

int ASFDataObjectReader::ParseDataPacket(const uint8_t* data, int64_t length, int64_t start, int64_t packetSize,
                                         bool cutByEnd)
{
    ASFPacket packet;
    ReadDataPacket(data, length, start, packetSize, cutByEnd, &packet);
    if (!packet.headerRead) {
        m_unreadPayload = m_unreadPayload || packet.unreadPayload;
        return -1;
    }
    Deliver(packet);
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
