#include "StreamAnalzyer/MPEG-2/CESPacketAssembler.h"

#include <algorithm>
#include <new>

#include "LQErrorCode.h"
#include "FramePackets.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// The tests never look further into a payload or a frame.
constexpr int kProbeLength = 1000;

bool ReadProbe(CLogicData* input, int position, int length, std::vector<uint8_t>* out)
{
    const int n = std::min(length, kProbeLength);
    if (n <= 0 || position < 0 || static_cast<int64_t>(position) + n > input->GetSize()) {
        return false;
    }
    // One copy of the range: byte by byte, every read would search the
    // input's packets.
    Memory::CPacket copy;
    if (input->GetPacket(position, n, &copy) != 0 || !copy.valid() || copy.size() < static_cast<size_t>(n)) {
        return false;
    }
    try {
        out->assign(copy.getBuffer(), copy.getBuffer() + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

CESPacketAssembler::~CESPacketAssembler() = default;

void CESPacketAssembler::SetInput(CLogicData* input, int position, int length, uint8_t marker, bool damaged,
                                  bool cut)
{
    m_input = input;
    m_payloadPos = position;
    m_payloadLength = length;
    m_marker = marker;
    m_damaged = damaged;
    m_cut = cut;
}

int CESPacketAssembler::SetType(int type)
{
    if (type != m_type) {
        m_pendingType = type;
        m_pendingChange = true;
    }
    return m_parser ? m_parser->GetEncodeType() : 0;
}

void CESPacketAssembler::TakeType(int type)
{
    if (SetType(type) == 0) {
        m_type = type;
        m_pendingChange = false;
    }
}

void CESPacketAssembler::Rebase(int dropped)
{
    if (dropped != 0 && m_frameStartPos >= 0) {
        m_frameStartPos = std::max(0, m_frameStartPos - dropped);
    }
}

int CESPacketAssembler::MovePieces(FrameRecord* record, std::deque<Memory::CPacket>* pieces)
{
    if (record == nullptr || pieces == nullptr) {
        return -1;
    }
    std::unique_ptr<Memory::CPacket[]> owned = MakePacketArray(pieces->size());
    if (!owned) {
        return -1;
    }
    Memory::CPacket* array = owned.release();
    record->packets = array;
    record->packetCount = 0;
    int64_t total = 0;
    for (const Memory::CPacket& piece : *pieces) {
        array[record->packetCount++] = piece;
        total += static_cast<int64_t>(piece.size());
    }
    record->bodyLength = static_cast<int32_t>(total);
    pieces->clear();
    return 0;
}

void CESPacketAssembler::Report(FrameRecord* r, bool keepPieces)
{
    r->frameType = FRAME_TYPE_VIDEO;
    r->streamType = kAssembledFrameStreamType;
    std::deque<Memory::CPacket> kept;
    if (keepPieces) {
        try {
            kept = m_pieces;
        } catch (const std::bad_alloc&) {
            keepPieces = false;
        }
    }
    const int moved = MovePieces(r, &m_pieces);
    if (keepPieces) {
        m_pieces.swap(kept);
    }
    if (moved != 0) {
        return;
    }
    if (m_frameDamaged) {
        r->markFlag = 1;
    }
    if (m_frameCut) {
        // Whatever else is wrong with it, the frame lacks its end.
        r->validity = kTruncatedFrameValidity;
    }
    if (m_sink != nullptr && r->bodyLength > 0) {
        m_sink->OnFrame(r, nullptr);
    } else {
        ReleasePackets(*r);
    }
}

void CESPacketAssembler::ResetFrame()
{
    m_pieces.clear();
    m_frameProbe.clear();
    m_frameBytes = 0;
    m_hasPicture = false;
    m_fieldBits = 0;
    m_reported = false;
    m_frameDamaged = false;
    m_frameCut = false;
    m_frameStartPos = -1;
}

void CESPacketAssembler::ApplyPendingType()
{
    if (!m_pendingChange) {
        return;
    }
    m_type = m_pendingType;
    m_parser.reset();
    m_parser = CreateESParserForType(m_type);
    m_pendingChange = false;
}

int CESPacketAssembler::Append(std::deque<Memory::CPacket>* pieces, const std::vector<uint8_t>& probe, int length)
{
    if (m_frameBytes + length > kMpeg2MaxPictureBytes) {
        MPEG2_WARN("[%s:%d] tid:%d, Video frame above %d bytes without an end, %d bytes dropped.\n",
                   kMpeg2MaxPictureBytes, static_cast<int>(m_frameBytes));
        ResetFrame();
    }
    try {
        if (m_frameProbe.size() < static_cast<size_t>(kProbeLength)) {
            const size_t take = std::min(probe.size(), static_cast<size_t>(kProbeLength) - m_frameProbe.size());
            m_frameProbe.insert(m_frameProbe.end(), probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(take));
        }
        m_pieces.insert(m_pieces.end(), pieces->begin(), pieces->end());
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (m_frameStartPos < 0) {
        m_frameStartPos = m_payloadPos;
    }
    m_frameBytes += length;
    m_frameDamaged = m_frameDamaged || m_damaged;
    m_frameCut = m_frameCut || m_cut;
    return LQ_SUCCESS;
}

int CESPacketAssembler::Step()
{
    if (m_input == nullptr || m_payloadLength <= 0) {
        return LQ_SUCCESS;
    }
    std::deque<Memory::CPacket> pieces;
    if (m_input->GetPacketList(m_payloadPos, m_payloadLength, &pieces) != LQ_SUCCESS || pieces.empty()) {
        return LQ_SUCCESS;
    }
    std::vector<uint8_t> probe;
    if (!ReadProbe(m_input, m_payloadPos, m_payloadLength, &probe)) {
        return LQ_SUCCESS;
    }
    if (m_type > kMaxParsedEncodeType) {
        if (m_marker & kPesMarkerPresent) {
            if (!(m_marker & kPesMarkerContinues)) {
                ResetFrame();
            }
            if (Append(&pieces, probe, m_payloadLength) != LQ_SUCCESS) {
                return LQ_OUT_OF_MEMORY;
            }
            m_reported = false;
            if (!(m_marker & kPesMarkerToBeContinued) && !m_pieces.empty()) {
                // The pieces stay until the next frame begins, as the buffer
                // of byte input does: a payload that claims to continue the
                // frame reports it again with its own bytes added.
                FrameRecord r{};
                r.encodeType = m_type;
                Report(&r, true);
                m_reported = true;
            }
        }
        ApplyPendingType();
        return LQ_SUCCESS;
    }
    if (m_parser) {
        const uint32_t probed = static_cast<uint32_t>(m_frameProbe.size());
        if (!m_hasPicture && probed > 0) {
            m_hasPicture = m_parser->IsValidFrame(m_frameProbe.data(), probed);
        }
        const FrameStartResult start = TestFrameStart(m_parser.get(), m_type, probe.data(),
                                                      static_cast<int>(probe.size()), H264DelimiterRule::Starts);
        if (m_hasPicture && (start.start || m_pendingChange) && !m_pieces.empty()) {
            FrameRecord r{};
            if (ReadAssembledPicture(m_parser.get(), m_type, m_frameProbe.data(), probed, start.parameterSets,
                                     &m_fieldBits, &r)) {
                Report(&r, false);
                ResetFrame();
            }
        }
    } else {
        if (m_type == 0) {
            ApplyPendingType();
            return LQ_SUCCESS;
        }
        m_parser = CreateESParserForType(m_type);
        if (!m_parser) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    if (Append(&pieces, probe, m_payloadLength) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    ApplyPendingType();
    return LQ_SUCCESS;
}

int CESPacketAssembler::Flush()
{
    const bool alreadyOut = m_type > kMaxParsedEncodeType && m_reported;
    if (!m_pieces.empty() && m_input != nullptr && !alreadyOut) {
        FrameRecord r =
            LastPictureRecord(m_parser.get(), m_type, m_frameProbe.data(), static_cast<uint32_t>(m_frameProbe.size()));
        Report(&r, false);
    }
    ResetFrame();
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
