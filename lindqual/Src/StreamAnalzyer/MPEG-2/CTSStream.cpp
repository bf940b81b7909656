#include "StreamAnalzyer/MPEG-2/CTSStream.h"

#include <algorithm>
#include <new>

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
// section_length of the smallest PAT (no program) and PMT (no stream): the
// fields after the length and the CRC_32.
constexpr int kMinPatSection = 9;
constexpr int kMinPmtSection = 13;
constexpr uint8_t kPmtTableId = 2;
constexpr uint8_t kDateDescriptorTag = 0xFF;

struct TsStreamTypeRow {
    int streamType;
    int frameType;
    int encodeType;
};
const TsStreamTypeRow kTsStreamTypes[] = {
    {0x02, FRAME_TYPE_VIDEO, 9},  {0x03, FRAME_TYPE_AUDIO, 31}, {0x04, FRAME_TYPE_AUDIO, 31},
    {0x0F, FRAME_TYPE_AUDIO, 26}, {0x10, FRAME_TYPE_VIDEO, 1},  {0x1B, FRAME_TYPE_VIDEO, 4},
    {0x20, FRAME_TYPE_VIDEO, 4},  {0x21, FRAME_TYPE_VIDEO, 6},  {0x24, FRAME_TYPE_VIDEO, 12},
    {0x90, FRAME_TYPE_AUDIO, 14}, {0x91, FRAME_TYPE_AUDIO, 22}, {0x92, FRAME_TYPE_AUDIO, 34},
};

uint16_t PidOf(const uint8_t* packet)
{
    return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

}  // namespace

CTSStream::~CTSStream()
{
    ClearStreamMap();
}

int CTSStream::GetEncodeType(int streamType, int* frameType, int* encodeType)
{
    for (const TsStreamTypeRow& row : kTsStreamTypes) {
        if (row.streamType == streamType) {
            *frameType = row.frameType;
            *encodeType = row.encodeType;
            return LQ_SUCCESS;
        }
    }
    MPEG2_WARN("[%s:%d] tid:%d, Ts StreamType %d is invailed\n", streamType);
    if ((streamType >= 0x80 && streamType <= 0x8F) || (streamType >= 0x93 && streamType <= 0xFE)) {
        *frameType = FRAME_TYPE_AUDIO;
        *encodeType = 0;
        return LQ_SUCCESS;
    }
    return LQ_BAD_PARAMETER;
}

int CTSStream::ClearStreamMap()
{
    m_streams.clear();
    return LQ_SUCCESS;
}

int CTSStream::AddStream(int program, int pid, int frameType, int encodeType, int streamIndex)
{
    const uint16_t key = static_cast<uint16_t>(pid);
    auto found = m_streams.find(key);
    if (found != m_streams.end()) {
        found->second->Update(frameType, encodeType);
        return LQ_SUCCESS;
    }
    MPEG2_LOG(Baskel::LOG_DEBUG, "[%s:%d] tid:%d, New CTsChnStream, Program %d, PID %d, Stream %d, FrameType %d\n",
              program, pid, streamIndex, frameType);
    std::unique_ptr<CTsChnStream> channel(new (std::nothrow) CTsChnStream(program, pid, streamIndex));
    if (!channel) {
        return LQ_OUT_OF_MEMORY;
    }
    channel->Setup(frameType, encodeType, this);
    try {
        m_streams.emplace(key, std::move(channel));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

bool CTSStream::LocateSection(const uint8_t* packet, int minSectionLength, int* start, int* sectionLength)
{
    const int control = (packet[3] >> 4) & 3;
    if (control != 1 && control != 3) {
        return false;
    }
    int offset = 4;
    if (control == 3) {
        offset += packet[4] + 1;
    }
    if (packet[1] & 0x40) {
        if (offset >= kPacketSize) {
            return false;
        }
        // pointer_field + 1, modulo 256.
        offset += (packet[offset] + 1) & 0xFF;
    }
    // table_id and the two bytes of section_length must lie in the packet,
    // and so must the whole section they announce.
    if (offset + 3 > kPacketSize) {
        return false;
    }
    const int length = ((packet[offset + 1] & 0x0F) << 8) | packet[offset + 2];
    if (length < minSectionLength || offset + 3 + length > kPacketSize) {
        return false;
    }
    *start = offset;
    *sectionLength = length;
    return true;
}

int CTSStream::ParsePAT(const uint8_t* packet)
{
    int s = 0;
    int length = 0;
    if (!LocateSection(packet, kMinPatSection, &s, &length)) {
        return LQ_INDEX_OUT_OF_RANGE;
    }
    const int entries = (length - kMinPatSection) / 4;
    for (int k = 0; k < entries; ++k) {
        const uint8_t* e = packet + s + 8 + 4 * k;
        const uint16_t program = Mpeg2BE16(e);
        const uint16_t pid = static_cast<uint16_t>(((e[2] & 0x1F) << 8) | e[3]);
        try {
            m_patMap[pid] = program;
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    m_patSeen = true;
    return LQ_SUCCESS;
}

int CTSStream::ParsePMT(uint16_t pid, const uint8_t* packet)
{
    if (!m_patSeen) {
        return LQ_BAD_FORMAT;
    }
    int s = 0;
    int length = 0;
    if (!LocateSection(packet, kMinPmtSection, &s, &length) || packet[s] != kPmtTableId) {
        return LQ_BAD_FORMAT;
    }
    const uint16_t program = Mpeg2BE16(packet + s + 3);
    const int infoLength = Mpeg2BE16(packet + s + 10) & 0x0FFF;
    if (infoLength + kMinPmtSection > length) {
        return LQ_BAD_FORMAT;
    }
    const uint8_t* info = packet + s + 12;
    if (infoLength >= 8 && info[0] == kDateDescriptorTag && info[1] == 6) {
        m_date = Mpeg2DateTime{info[2] + 2000, info[3], info[4], info[5], info[6], info[7], 0};
    }
    const uint8_t* area = info + infoLength;
    const int areaLength = length - infoLength - kMinPmtSection;
    int videoCount = 0;
    int audioCount = 0;
    for (int e = 0; e + 5 <= areaLength;) {
        const uint8_t* entry = area + e;
        const int esPid = ((entry[1] & 0x1F) << 8) | entry[2];
        const int esInfoLength = ((entry[3] & 0x0F) << 8) | entry[4];
        int frameType = 0;
        int encodeType = 0;
        if (GetEncodeType(entry[0], &frameType, &encodeType) == LQ_SUCCESS) {
            if (frameType == FRAME_TYPE_VIDEO) {
                AddStream(program, esPid, frameType, encodeType, videoCount++);
            } else {
                AddStream(program, esPid, frameType, encodeType, audioCount++);
            }
        }
        e += esInfoLength + 5;
    }
    try {
        m_programs[program] = ProgramInfo{pid, program, videoCount, audioCount};
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CTSStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame == nullptr || frame->validity != 0 || frame->frame == nullptr) {
        return -1;
    }
    const uint8_t* packet = frame->frame;
    const uint16_t pid = PidOf(packet);
    m_currentPid = pid;
    if (pid == 0) {
        return ParsePAT(packet);
    }
    if (m_patMap.find(pid) != m_patMap.end()) {
        return ParsePMT(pid, packet);
    }
    auto channel = m_streams.find(pid);
    if (channel != m_streams.end()) {
        return channel->second->InputPacket(pid, packet, kPacketSize, m_date);
    }
    return LQ_SUCCESS;
}

void CTSStream::NotePosition(int pos, uint16_t pid)
{
    // Only packets that the parser reads belong to a frame's span; packets
    // of other PIDs must not hold the input back.
    const bool handled = pid == 0 || m_patMap.find(pid) != m_patMap.end() || m_streams.find(pid) != m_streams.end();
    if (handled) {
        if (m_firstPos < 0) {
            m_firstPos = pos;
        } else {
            m_lastPos = pos - 1;
        }
        m_currentPos = pos;
    }
}

void CTSStream::Accept(int pos, uint8_t* packet)
{
    const uint16_t pid = PidOf(packet);
    try {
        m_continuity[pid] = static_cast<uint8_t>(packet[3] & 0x0F);
    } catch (const std::bad_alloc&) {
        // Without the entry this PID is judged as unknown when sync is lost.
    }
    NotePosition(pos, pid);
    FrameRecord fr{};
    fr.streamType = STREAM_TYPE_TS;
    fr.frame = packet;
    fr.body = packet;
    fr.frameLength = kPacketSize;
    fr.bodyLength = kPacketSize;
    DeliverFrame(&fr, nullptr);
}

int CTSStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_input = input;
    m_pSink = sink;
    BeginParse();
    const int size = input->GetSize();
    int i = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(m_nextParsePos, size)));
    // A packet is taken when the byte after it is a sync byte too, so the
    // last packet of the input waits for more data. At the end of the
    // stream the end itself confirms a packet that reaches it.
    auto syncAt = [&](int pos) {
        return (m_final && pos == size) || (pos < size && input->GetByte(pos) == kSyncByte);
    };
    const int lastStart = m_final ? size - kPacketSize : size - kPacketSize - 1;
    while (i <= lastStart) {
        if (input->GetByte(i) != kSyncByte) {
            ++i;
            continue;
        }
        uint8_t* packet = input->GetData(i, kPacketSize);
        if (packet == nullptr) {
            MPEG2_WARN("[%s:%d] tid:%d, Insufficient Data of Ts Packet\n");
            if (m_firstPos < 0) {
                m_firstPos = i;
            }
            break;
        }
        if (syncAt(i + kPacketSize)) {
            Accept(i, packet);
            i += kPacketSize;
            continue;
        }
        // Out of step: a sync byte 188 bytes before another one further on
        // is where packets resume. Every candidate must be readable, else
        // the answer would depend on where the input was cut.
        if (!m_final && i + 2 * kPacketSize - 1 >= size) {
            break;
        }
        int resync = 0;
        for (int j = 1; j < kPacketSize; ++j) {
            if (input->GetByte(i + j) == kSyncByte && syncAt(i + j + kPacketSize)) {
                resync = j;
                break;
            }
        }
        if (resync != 0) {
            MPEG2_WARN("[%s:%d] tid:%d, Ts Packet is not full %d \n", resync);
            i += resync;
            continue;
        }
        const uint16_t pid = PidOf(packet);
        auto known = m_continuity.find(pid);
        if (known == m_continuity.end()) {
            MPEG2_WARN("[%s:%d] tid:%d, Ts Packet Unknown PID:%d\n", pid);
            ++i;
            continue;
        }
        if ((packet[3] & 0x0F) != ((known->second + 1) & 0x0F)) {
            MPEG2_WARN("[%s:%d] tid:%d, Ts Packet Not continue\n");
            ++i;
            continue;
        }
        Accept(i, packet);
        i += kPacketSize;
    }
    if (m_final && i < size && i > lastStart) {
        TakeCutPacket(i);
        i = size;
    }
    EndParse();
    return SetIndexInLogicData(i);
}

void CTSStream::TakeCutPacket(int from)
{
    const int size = m_input->GetSize();
    for (int p = from; p < size; ++p) {
        if (m_input->GetByte(p) != kSyncByte) {
            continue;
        }
        const int length = size - p;
        // Without its four header bytes the packet cannot be put to a
        // stream, and a later sync byte has even fewer after it.
        if (length < 4) {
            return;
        }
        uint8_t* packet = m_input->GetData(p, length);
        if (packet == nullptr) {
            return;
        }
        // No sync byte confirms it: it stands by its continuity counter, as
        // a packet does when sync is lost.
        const uint16_t pid = PidOf(packet);
        auto known = m_continuity.find(pid);
        if (known == m_continuity.end() || (packet[3] & 0x0F) != ((known->second + 1) & 0x0F)) {
            continue;
        }
        auto channel = m_streams.find(pid);
        if (channel == m_streams.end()) {
            return;
        }
        NotePosition(p, pid);
        m_currentPid = pid;
        channel->second->InputCutPacket(pid, packet, length, m_date);
        return;
    }
}

int CTSStream::SetIndexInLogicData(int scanPos)
{
    if (m_input == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int size = m_input->GetSize();
    // Every byte before the scan position has been decided on.
    m_nextParsePos = scanPos;
    if (m_firstPos < 0) {
        // No frame is being gathered: only the undecided bytes stay.
        const int result = m_input->SetIndex(scanPos);
        if (result == LQ_SUCCESS) {
            m_nextParsePos = 0;
        }
        return result;
    }
    if (size - m_firstPos <= kMpeg2MaxHeldBytes) {
        const int keep = m_firstPos;
        const int result = m_input->SetIndex(keep);
        if (result != LQ_SUCCESS) {
            return result;
        }
        if (m_lastPos >= 0) {
            m_lastPos = std::max(0, m_lastPos - keep);
        }
        if (m_currentPos >= 0) {
            m_currentPos = std::max(0, m_currentPos - keep);
        }
        m_nextParsePos = std::max<int64_t>(0, m_nextParsePos - keep);
        m_firstPos = 0;
        return LQ_SUCCESS;
    }
    const int result = m_input->SetIndex(scanPos);
    if (result == LQ_SUCCESS) {
        m_firstPos = -1;
        m_lastPos = -1;
        m_currentPos = -1;
        m_nextParsePos = 0;
    }
    MPEG2_WARN("[%s:%d] tid:%d, LogicData Length is more than 5M.\n");
    return result;
}

int CTSStream::OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_input == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (frame == nullptr) {
        return 1;
    }
    frame->programcount = static_cast<uint16_t>(m_patMap.size());
    frame->streamType = STREAM_TYPE_TS;
    // A program without an entry counts no streams.
    ProgramInfo program{};
    auto known = m_programs.find(frame->programnumber);
    if (known != m_programs.end()) {
        program = known->second;
    }
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->matotalchannels = static_cast<uint8_t>(program.videoCount);
        if (frame->encodeType == ES_ENCODE_MPEG2) {
            auto channel = m_streams.find(m_currentPid);
            if (channel != m_streams.end()) {
                frame->timestamp = static_cast<int32_t>(channel->second->GetCurrentPts() / 90);
                frame->programnumber = static_cast<uint16_t>(channel->second->GetProgramNumber());
            }
        }
    } else {
        frame->matotalchannels = static_cast<uint8_t>(program.audioCount);
    }
    if (frame->bodyLength > 0) {
        uint8_t* copy = m_copies.Copy(frame->body, frame->bodyLength);
        if (copy != nullptr) {
            frame->body = copy;
            frame->frame = copy;
        }
    }
    if (m_firstPos >= 0 && m_lastPos >= m_firstPos && m_lastPos < m_input->GetSize()) {
        uint8_t* span = m_input->GetData(m_firstPos, m_lastPos - m_firstPos + 1);
        if (span != nullptr) {
            frame->frame = span;
            frame->frameLength = m_lastPos - m_firstPos + 1;
        }
        m_firstPos = m_currentPos;
    }
    if (m_pSink == nullptr || frame->bodyLength <= 0) {
        MPEG2_WARN("[%s:%d] tid:%d, frameCallBack is empty\n");
        return 1;
    }
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->sequence = static_cast<int32_t>(++m_videoSequence);
        const float rate = m_rateEstimator.Update(*frame);
        frame->rate = rate > 0 ? static_cast<int32_t>(rate) : 25;
    } else {
        frame->sequence = static_cast<int32_t>(++m_audioSequence);
    }
    m_pSink->OnFrame(frame, nullptr);
    return LQ_SUCCESS;
}

int CTSStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // The end of the data confirms the last packet; a packet it cuts is
    // taken as far as it goes and never made whole with bytes of our own.
    input->ApplyConsumed();
    m_final = true;
    ParseData(input, sink);
    m_final = false;
    for (auto& entry : m_streams) {
        m_currentPid = entry.first;
        entry.second->Flush(m_date);
    }
    // The stream has ended: nothing held is needed any more.
    m_firstPos = -1;
    m_lastPos = -1;
    m_currentPos = -1;
    m_nextParsePos = 0;
    input->SetIndex(input->GetSize());
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
